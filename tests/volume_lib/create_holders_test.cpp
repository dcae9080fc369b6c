// What a volume creation holds while it runs (its mount path, the arrays' resync speed) is
// recorded in files written durably, and a process killed half-way leaves nothing for good:
// the update cycle of the space table gives it back, and does nothing when nothing is left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "missing_space/exports.h"
#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "volume_lib/volume_lib.h"
#include "zelo/json_ext.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::Volume;
using namespace zelo::test;

namespace {

constexpr const char* kRunDir = "/run/zelostorage";
constexpr const char* kReserversFile = "/run/zelostorage/volume_path_reservers";

// Runs work in a forked child; its exit status (-1 when it did not exit).
int InChild(const std::function<bool()>& work) {
  const pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The files of the run-time directory whose names hold text.
std::vector<std::string> RunFilesWith(const SimNas& nas, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(nas.Path(kRunDir))) {
    if (entry.path().filename().string().find(text) != std::string::npos) found.push_back(entry.path().filename());
  }
  return found;
}

bool AllocateVolume(const BuiltSpace& pool, const std::string& mount) {
  std::string made;
  return Space::Allocate(pool.path, 1024, mount, SPACE_REF_VOLUME, FS_TYPE_BTRFS, made);
}

std::vector<std::string> ReleasedPaths(const SimNas& nas) {
  std::vector<std::string> released;
  for (const Json::Value& event : nas.Events("resource_release")) released.push_back(event["key"].asString());
  return released;
}

class CreationHolders : public ::testing::Test {
 protected:
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3, 1);  // /volume1
};

// A writer of the reservers file killed between its write and its rename leaves its temporary;
// the next write removes it. Each write is synced before its rename.
TEST_F(CreationHolders, AReserversWriterKilledBeforeItsRenameLeavesNothingForGood) {
  ASSERT_TRUE(std::filesystem::create_directories(nas.Path(kRunDir)) || nas.Exists(kRunDir));
  nas.ExitAt("file:fsync", 1, 9);
  std::string path;
  ASSERT_EQ(InChild([&] { return Volume::AcquireUnusedPath(path); }), 9) << "no synced write of the reservers";
  nas.ClearFaults();
  EXPECT_EQ(RunFilesWith(nas, "volume_path_reservers.tmp.").size(), 1u);
  EXPECT_TRUE(nas.World()["reserved_volume_paths"].empty()) << "killed before it asked the platform";

  ASSERT_TRUE(Volume::AcquireUnusedPath(path));
  EXPECT_EQ(path, "/volume2");
  EXPECT_TRUE(RunFilesWith(nas, "volume_path_reservers.tmp.").empty());
  Json::Value reservers;
  ASSERT_TRUE(zelo::fromString(reservers, nas.ReadFile(kReserversFile)));
  EXPECT_EQ(reservers["/volume2"]["pid"].asInt(), getpid());
}

// The same for the marker of the resync speed's holder, which is written before the speed is
// lowered: a holder killed at its write leaves the speed as it was.
TEST_F(CreationHolders, ASpeedHolderKilledBeforeItsRenameLeavesNothingForGood) {
  const BuiltSpace roomy = nas.AddRaidPool(3, RAID_TYPE_5, 0);
  nas.Mutate([](Json::Value& w) {
    w["md_sync_speed"]["min"] = 1000;
    w["md_sync_speed"]["max"] = 200000;
  });
  nas.ExitAt("file:fsync", 1, 9);
  ASSERT_EQ(InChild([&] { return AllocateVolume(roomy, "/volume2"); }), 9) << "no synced write of the holder";
  nas.ClearFaults();
  EXPECT_EQ(RunFilesWith(nas, "resync_speed_holder.tmp.").size(), 1u);
  EXPECT_EQ(nas.World()["md_sync_speed"]["max"].asInt(), 200000);

  ASSERT_TRUE(AllocateVolume(roomy, "/volume2"));
  EXPECT_TRUE(RunFilesWith(nas, "resync_speed_holder").empty()) << "the marker goes with the speed given back";
  EXPECT_EQ(nas.World()["md_sync_speed"]["max"].asInt(), 200000);
}

// A process killed once the platform reserved its path, before it recorded the path: the
// update cycle gives that path back, but never the path of a missing pool's volume, which the
// platform keeps for the pool's return.
TEST_F(CreationHolders, TheCycleGivesBackAnUnrecordedPathButNotAMissingPoolsOne) {
  const BuiltSpace away = nas.AddHybridPool(3, 1);  // /volume2
  MissingSpace::DoUpdateAll();
  nas.PullDrives(away);
  MissingSpace::DoUpdateAll();
  ASSERT_TRUE(MissingSpace::IsVolumeMissing("/volume2"));
  nas.AddFault({"ZELOStgCoreResourceAcquire", 1, Json::Value(), true, 0, 9});
  std::string path;
  ASSERT_EQ(InChild([&] { return Volume::AcquireUnusedPath(path); }), 9);
  nas.ClearFaults();
  ASSERT_EQ(nas.World()["reserved_volume_paths"].size(), 1u);
  ASSERT_EQ(nas.World()["reserved_volume_paths"][0], "/volume3");

  ZELOSpaceTableUpdateAll();
  EXPECT_TRUE(nas.World()["reserved_volume_paths"].empty());
  EXPECT_EQ(ReleasedPaths(nas), (std::vector<std::string>{"/volume3", "/volume4"}))
      << "the dead process's path, then the one the search took";
  EXPECT_TRUE(nas.LogContains("gave back the volume path [/volume3], which a process reserved and died before recording"));
  ASSERT_TRUE(Volume::AcquireUnusedPath(path));
  EXPECT_EQ(path, "/volume3");
}

// Damaged records are read as none: a creation and the cycle go on, and throw nothing.
TEST_F(CreationHolders, DamagedRecordsAreReadAsNone) {
  for (const char* text : {"{", "[1]", "{\"/volume2\": 5, \"/volume3\": {\"pid\": \"x\"}, \"acquiring\": \"x\"}"}) {
    SCOPED_TRACE(text);
    nas.WriteFile(kReserversFile, text);
    nas.WriteFile("/run/zelostorage/resync_speed_holder", text);
    ZELOSpaceTableUpdateAll();
    std::string path;
    ASSERT_TRUE(Volume::AcquireUnusedPath(path));
    Volume::ReleaseUnusedPath(path);
  }
}

// With no dead holder, the cycle reads the records and takes no lock, reserves and releases
// nothing and writes no file: it stays as cheap as the listing that runs it.
TEST_F(CreationHolders, TheCycleWithNothingToHealTouchesNothing) {
  std::string path;
  ASSERT_TRUE(Volume::AcquireUnusedPath(path));  // a live reserver: this process
  struct stat before {};
  ASSERT_EQ(stat(nas.Path(kReserversFile).c_str(), &before), 0);
  const std::string text = nas.ReadFile(kReserversFile);
  setenv("ZELO_PLATFORM_TRACE", "1", 1);
  ZELOSpaceTableUpdateAll();
  unsetenv("ZELO_PLATFORM_TRACE");
  for (const Json::Value& call : nas.Calls()) {
    const std::string name = call["call"].asString();
    EXPECT_NE(name.rfind("ZELOStgCoreResource", 0), 0u) << name;
    EXPECT_NE(name, "ZELORAIDResyncSpeedUpdate");
    EXPECT_EQ(zelo::toString(call["args"]).find("volume_path_reservers"), std::string::npos) << call;
    if (name == "ZELOStorageLock") {
      EXPECT_NE(call["args"]["kind"].asInt(), 256) << call;
    }
  }
  struct stat after {};
  ASSERT_EQ(stat(nas.Path(kReserversFile).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten";
  EXPECT_EQ(nas.ReadFile(kReserversFile), text);
}

}  // namespace
