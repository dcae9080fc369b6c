// The missing-pool action file: its two marks per space, what a writer keeps, its lock, and a
// crash at every file operation of a write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "missing_space/fixture.h"
#include "zelo/storage_core.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using zelo::test::BuiltSpace;
using zelo::test::Cycle;
using zelo::test::SimNas;
using zelo::test::WaitFor;

namespace {

// Goes through the sandboxed path of the simulated NAS and ignores whether the parse worked, so
// callers judge the result by its keys.
Json::Value ActionFile(const SimNas& nas) {
  Json::Value actions;
  zelo::fromFile(actions, nas.Path(MissingSpace::kActionFile));
  return actions;
}

// The members are built in the order they are declared, so nas has to stay first: both pools are
// added through it. The constructor body runs one cycle after that, so the table knows both pools
// before a test looks them up by UUID.
struct TwoPools {
  SimNas nas;
  BuiltSpace first = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace second = nas.AddRaidPool(2, RAID_TYPE_1);
  TwoPools() { Cycle(nas); }
};

}  // namespace

TEST(MissingPoolActions, MarksStandPerSpaceAndKeepEveryOtherKey) {
  TwoPools world;
  MissingSpace first(world.first.uuid);
  MissingSpace second(world.second.uuid);
  EXPECT_FALSE(first.IsAssembledFail());
  EXPECT_FALSE(first.IsSkipOnAssemble());
  // Pins the process mask so the mode check below does not depend on the shell that started the
  // tests: 0666 less 022 gives 0644. The mask belongs to the whole process, so it is put back
  // right after the write.
  mode_t old = umask(022);
  first.SetAssembledFail();
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(world.nas.Path(MissingSpace::kActionFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(first.IsAssembledFail());
  first.SetSkipOnAssemble(true);
  second.SetSkipOnAssemble(false);
  Json::Value actions = ActionFile(world.nas);
  EXPECT_EQ(actions[world.first.uuid]["status"].asString(), "assemble_fail");
  EXPECT_TRUE(actions[world.first.uuid]["skip_assemble"].asBool());
  // An absent key would also read as false through asBool, so the type is checked to tell a stored
  // false from no mark at all.
  ASSERT_TRUE(actions[world.second.uuid]["skip_assemble"].isBool()) << "an explicit false";
  EXPECT_FALSE(second.IsSkipOnAssemble());
  EXPECT_FALSE(second.IsAssembledFail());
  EXPECT_TRUE(first.IsSkipOnAssemble());
}

TEST(MissingPoolActions, ValuesOfAnotherKindReadAsFalse) {
  TwoPools world;
  const std::string key = "\"" + world.first.uuid + "\"";
  // The four files go wrong one level further out each time: values of the wrong type, an entry
  // that is no object, a root that is an array, and text that does not parse. JsonCpp refuses a
  // string key on a number or an array, so the reader has to check kinds before it indexes.
  for (const std::string& file : {"{" + key + ": {\"skip_assemble\": \"yes\", \"status\": 1}}", "{" + key + ": 5}",
                                  std::string("[1]"), std::string("{bad")}) {
    world.nas.WriteFile(MissingSpace::kActionFile, file);
    MissingSpace entry(world.first.uuid);
    EXPECT_FALSE(entry.IsSkipOnAssemble()) << file;
    EXPECT_FALSE(entry.IsAssembledFail()) << file;
  }
  MissingSpace(world.first.uuid).SetAssembledFail();  // over a damaged file, which is kept aside
  EXPECT_TRUE(MissingSpace(world.first.uuid).IsAssembledFail());
  EXPECT_TRUE(world.nas.LogContains("[/run/zelostorage/missing_pools.action] is unreadable, kept as ["));
}

TEST(MissingPoolActions, WriterWithoutTheLockWritesNothing) {
  TwoPools world;
  // The fault is set after the fixture's own cycle, so the setup still got its locks and the
  // writer below is the one that fails.
  world.nas.FailEvery("ZELOStorageLock", 0x2E00);
  MissingSpace(world.first.uuid).SetAssembledFail();
  EXPECT_FALSE(world.nas.Exists(MissingSpace::kActionFile));
  EXPECT_TRUE(world.nas.LogContains("Failed to lock LOCK_POOL_ASSEMBLE_CONF_ACTION"));
}

TEST(MissingPoolActions, TwoProcessesWritingAtOnceKeepBothKeys) {
  TwoPools world;
  // The parent takes the lock before either fork, so neither child can write early. A writer that
  // loaded the file before it got the lock would later write back a copy without the other child's
  // key.
  const int lock = ZELOStorageLock(32, 10);
  ASSERT_GE(lock, 0);
  pid_t skip = fork();
  if (skip == 0) {
    MissingSpace(world.first.uuid).SetSkipOnAssemble(true);
    // Leaves without running destructors or the test runner's exit work, because the forked copy
    // of world stands for a simulation the parent still uses.
    _exit(0);
  }
  pid_t fail = fork();
  if (fail == 0) {
    MissingSpace(world.second.uuid).SetAssembledFail();
    _exit(0);
  }
  // This is a time allowance, not a handshake. A child slower than 300 ms still passes, but then
  // the two writers may not have met at the lock.
  usleep(300 * 1000);  // both wait on the lock
  ZELOStorageUnLock(lock);
  EXPECT_EQ(WaitFor(skip), 0);
  EXPECT_EQ(WaitFor(fail), 0);
  EXPECT_TRUE(MissingSpace(world.first.uuid).IsSkipOnAssemble());
  EXPECT_TRUE(MissingSpace(world.second.uuid).IsAssembledFail());
}

TEST(MissingPoolActions, DeathAtEveryFileOperationLeavesTheOldOrTheNewFile) {
  TwoPools world;
  MissingSpace first(world.first.uuid);
  for (const char* operation : {"file:open", "file:write", "file:fsync", "file:rename", "file:fsyncdir"}) {
    SCOPED_TRACE(operation);
    // Each round starts from a stored false, written before the fault is armed, so a true found
    // later can have come from the dying child alone.
    first.SetSkipOnAssemble(false);
    const Json::Value before = ActionFile(world.nas);
    // The exit status 9 differs from the 0 of a child that finishes, so the check on WaitFor
    // proves that the write really reached this operation.
    world.nas.ExitAt(operation, 1, 9);
    pid_t pid = fork();
    if (pid == 0) {
      MissingSpace(world.first.uuid).SetSkipOnAssemble(true);
      _exit(0);
    }
    EXPECT_EQ(WaitFor(pid), 9);
    world.nas.ClearFaults();
    Json::Value after;
    ASSERT_TRUE(zelo::fromFile(after, world.nas.Path(MissingSpace::kActionFile)));
    // Once the rename is done the new content is in place, so a death at the directory sync leaves
    // true. A death at open, write, fsync or rename leaves the earlier false.
    const bool renamed = std::string(operation) == "file:fsyncdir";
    EXPECT_EQ(after[world.first.uuid]["skip_assemble"].asBool(), renamed);
    EXPECT_EQ(after.size(), before.size());
  }
  // One undisturbed write follows the five deaths, and after it no temporary file of a dead writer
  // may remain in the directory.
  first.SetSkipOnAssemble(true);
  for (const auto& entry : std::filesystem::directory_iterator(world.nas.Path("/run/zelostorage"))) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
  }
}
