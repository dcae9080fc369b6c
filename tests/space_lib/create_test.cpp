// Space: creation of spaces from drives and allocation of volumes in pools, against the
// simulated NAS: what the unit holds afterwards, the storage lock 256, the progress record, and
// the refusals.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "space_input.h"
#include "space_lib/space_lib.h"
#include "support/creation_input.h"
#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "zelo/buildfile.h"
#include "zelo/fs.h"
#include "zelo/sim.h"
#include "zelo/storage_core.h"

using ZELO::QMX::STORAGE_MANAGER::CREATE_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::CreateProgressUpdate;
using ZELO::QMX::STORAGE_MANAGER::gpProgress;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using zelo::test::MakeTextList;
using zelo::test::SimNas;
using zelo::test::SpaceRecord;
using zelo::test::TextList;
using zelo::test::VolumeEntry;

namespace {

// Creation inputs and Allocate take sizes in MiB while the records hold bytes: 1024 MiB is 1024 *
// 1048576 = 1073741824 bytes.
constexpr unsigned long long kMiB = 1ULL << 20;

class CreateTest : public ::testing::Test {
 protected:
  // A creation input for the drives, as the request validator leaves it.
  CREATE_SPACE_INPUT Input(_space_reference_type_ type, _tag_raid_type_ level, const std::vector<std::string>& drives) {
    // The input only gets a raw pointer, so the fixture owns the list until the test ends. A
    // second call adds another list and leaves earlier inputs valid.
    lists_.push_back(MakeTextList(zelo::test::DrivePaths(drives)));
    return zelo::test::CreationInput(type, level, lists_.back().get());
  }

  // Storage lock 256 is not held by anyone (a lock never taken has no file yet).
  static bool AllocateLockFree() {
    _storage_lock_state_ state{};
    // Error 3 is the one failure that counts as free. Any other error makes the check false, so a
    // broken query can't pass for a released lock.
    if (ZELOStorageLockGet("/run/space/lock/storage_256", &state) != 0) return ZELOStorageErrGet() == 3;
    return state.unlocked == 1;
  }

  size_t SpaceCount() const { return nas.World()["spaces"].size(); }

  // The calls of the traced names, in order.
  std::vector<std::string> Traced(const std::vector<std::string>& names) const {
    std::vector<std::string> calls;
    for (const Json::Value& call : nas.Calls()) {
      for (const std::string& name : names) {
        if (call["call"].asString() == name) calls.push_back(name);
      }
    }
    return calls;
  }

  SimNas nas;
  std::vector<TextList> lists_;
};

TEST_F(CreateTest, Raid5PoolOnBlankDrivesIsBuiltAndShowsThePoolTab) {
  const auto drives = nas.AddDrives(3);
  CREATE_SPACE_INPUT input = Input(SPACE_REF_STORAGE_POOL, RAID_TYPE_5, drives);
  StorageUtil util;
  // The record has to exist before the creation, since the build reports its steps into the record
  // that the input points to.
  util.ProgressBegin(SPACE_TASK_CREATE, SPACE_STEP_WAITING, SPACE_REF_STORAGE_POOL, "", input.disks, 0, "", "",
                     nullptr, nullptr);
  input.progress = util.GetProgressRecord();
  std::string path;
  ASSERT_TRUE(Space::Create(input, "", FS_TYPE_DEFAULT, path));
  EXPECT_EQ(path, "/dev/vg1");
  const Json::Value pool = SpaceRecord(nas, path);
  EXPECT_EQ(pool["ref_type"].asUInt(), SPACE_REF_STORAGE_POOL);
  EXPECT_EQ(pool["task"].asInt(), 0) << "the build is over";
  ASSERT_EQ(pool["arrays"].size(), 1u);
  Json::Value world = nas.World();
  // FindEntry returns a pointer into the world it is given, so the snapshot is a named variable
  // that lives as long as the pointer is used.
  const Json::Value* array = zelo::test::FindEntry(world, "arrays", "name", pool["arrays"][0].asString());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ((*array)["level"].asInt(), RAID_TYPE_5);
  EXPECT_EQ((*array)["members"].size(), 3u);
  EXPECT_EQ((*array)["sync"]["action"].asString(), "idle") << "the initial sync ran to its end";
  EXPECT_NE(nas.ReadFile("/etc/zeloinfo.conf").find("showpooltab=\"yes\""), std::string::npos);
  // The record followed the build: its devices are the new array, and creation commits nothing.
  EXPECT_STREQ(QLIBCSzListGet(util.GetProgressRecord()->devices, 0), ("/dev/" + pool["arrays"][0].asString()).c_str());
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceBuildFileCommit"), 0);
  EXPECT_EQ(gpProgress, nullptr) << "no later callback may write into the caller's record";
  EXPECT_TRUE(AllocateLockFree());
}

TEST_F(CreateTest, VolumeOnArraysOfItsOwnLeavesThePoolTabAlone) {
  CREATE_SPACE_INPUT input = Input(SPACE_REF_VOLUME, RAID_TYPE_1, nas.AddDrives(2));
  std::string path;
  ASSERT_TRUE(Space::Create(input, "/volume1", FS_TYPE_EXT4, path));
  EXPECT_EQ(SpaceRecord(nas, path)["ref_path"].asString(), "/volume1");
  EXPECT_EQ(VolumeEntry(nas, "/volume1")["fs"].asString(), "ext4");
  // The file isn't there at all: the creation of a plain volume must not even write the pool tab
  // setting with another value.
  EXPECT_FALSE(nas.Exists("/etc/zeloinfo.conf"));
}

TEST_F(CreateTest, PoolChildIsAllocatedUnderASecondHoldOfTheLock) {
  // Turns on the trace that nas.Calls() reads below. The result is kept and the variable removed
  // before the first assertion, as a fatal failure would otherwise leave the trace on for later
  // tests.
  setenv("ZELO_PLATFORM_TRACE", "1", 1);
  CREATE_SPACE_INPUT input = Input(SPACE_REF_VOLUME, RAID_TYPE_5, nas.AddDrives(3));
  // With this flag the drives become a storage pool first, and a volume of allocateSize MiB is
  // then allocated inside it. The returned path is that of the volume, not of the pool.
  input.poolChild = true;
  input.allocateSize = 1024;
  std::string path;
  const bool created = Space::Create(input, "/volume1", FS_TYPE_DEFAULT, path);
  unsetenv("ZELO_PLATFORM_TRACE");
  ASSERT_TRUE(created);
  EXPECT_EQ(path, "/dev/vg1/volume_1");
  EXPECT_EQ(SpaceRecord(nas, "/dev/vg1")["ref_type"].asUInt(), SPACE_REF_STORAGE_POOL);
  EXPECT_EQ(SpaceRecord(nas, path)["size"].asUInt64(), 1024 * kMiB);
  EXPECT_EQ(VolumeEntry(nas, "/volume1")["fs"].asString(), "btrfs") << "the default file system";
  // Each creation call under its own hold of the allocation lock (256), taken anew for the child.
  std::vector<std::string> allocationLocks;
  for (const Json::Value& call : nas.Calls()) {
    const std::string name = call["call"].asString();
    // Locks of other kinds are left out, so the sequence shows only the allocation lock and the
    // creations. One hold spanning both creations would give a single lock entry and fail the
    // comparison.
    if (name == "ZELOSpaceCreate" || (name == "ZELOStorageLock" && call["args"]["kind"].asInt() == 256))
      allocationLocks.push_back(name);
  }
  const std::vector<std::string> expected = {"ZELOStorageLock", "ZELOSpaceCreate", "ZELOStorageLock", "ZELOSpaceCreate"};
  EXPECT_EQ(allocationLocks, expected);
  EXPECT_TRUE(AllocateLockFree());
}

TEST_F(CreateTest, ChildThatCannotBeAllocatedIsReportedWithThePoolThatStays) {
  CREATE_SPACE_INPUT input = Input(SPACE_REF_VOLUME, RAID_TYPE_5, nas.AddDrives(3));
  input.poolChild = true;
  input.allocateSize = 1024;
  // The first ZELOSpaceCreate makes the pool and the second its volume, so this fault hits only
  // the volume.
  nas.FailCall("ZELOSpaceCreate", 2, 0x0D00);
  std::string path;
  EXPECT_FALSE(Space::Create(input, "/volume1", FS_TYPE_DEFAULT, path));
  EXPECT_EQ(path, "/dev/vg1") << "the caller learns what exists";
  EXPECT_EQ(SpaceRecord(nas, "/dev/vg1")["ref_type"].asUInt(), SPACE_REF_STORAGE_POOL);
  EXPECT_TRUE(nas.LogContains("storage pool /dev/vg1 was created, but its volume /volume1 could not be allocated"));
  EXPECT_TRUE(AllocateLockFree());
}

// Every refusal and failure of a creation: false with its line, nothing made, the lock free,
// and no progress pointer left behind.
TEST_F(CreateTest, RefusalsLeaveTheUnitUnchangedAndTheLockFree) {
  struct Case {
    const char* name;
    // Changes the input or the simulated unit just before the creation. It gets the input by
    // reference, so a case may also replace it as a whole.
    std::function<void(CREATE_SPACE_INPUT&)> arrange;
    std::string log;
    // Tells refusals made before the platform is asked from failures reported by ZELOSpaceCreate
    // itself.
    bool platformCalled;
  };
  // The overflow case asks for 2^60 MiB, which is 2^80 bytes. In 64 bits that product wraps to 0
  // and would pass a plain comparison with the limit, so it has to be caught before or during the
  // conversion. In the last case RAID 6 needs at least four drives and gets three, which the
  // platform finds out, not the check before it.
  const std::vector<Case> cases = {
      {"a drive of another space", [&](CREATE_SPACE_INPUT& in) { in = Input(SPACE_REF_STORAGE_POOL, RAID_TYPE_1, nas.AddRaidPool(2, RAID_TYPE_1, 0).drives); },
       "Create space failed. Disk is already used.", false},
      {"past the allocatable size",
       [&](CREATE_SPACE_INPUT& in) {
         // The limit is 1024 MiB in bytes, and the request below it is for 2048 MiB.
         nas.Mutate([](Json::Value& w) { w["unit"]["allocatable_size"] = static_cast<Json::UInt64>(1024 * kMiB); });
         in.allocateSize = 2048;
       },
       "Reach space size limit, abort creating volume", false},
      {"a size whose bytes overflow", [](CREATE_SPACE_INPUT& in) { in.allocateSize = 1ULL << 60; },
       "Reach space size limit, abort creating volume", false},
      {"the lock cannot be had", [&](CREATE_SPACE_INPUT&) { nas.FailCall("ZELOStorageLock", 1, 0x2E00); },
       "failed to lock space allocate, zeloerr=[0x2E00", false},
      {"the platform fails", [&](CREATE_SPACE_INPUT&) { nas.FailCall("ZELOSpaceCreate", 1, 0x0500); },
       "failed to create space: /volume7", true},
      {"too few drives for the level", [&](CREATE_SPACE_INPUT& in) { in.raidType = RAID_TYPE_6; },
       "failed to create space: /volume7", true},
  };
  for (const Case& c : cases) {
    nas.ClearFaults();
    nas.ClearLogs();
    // A limit left over from an earlier case would refuse the later ones before they reach the
    // failure they are meant to show.
    nas.Mutate([](Json::Value& w) { w["unit"].removeMember("allocatable_size"); });
    CREATE_SPACE_INPUT input = Input(SPACE_REF_STORAGE_POOL, RAID_TYPE_5, nas.AddDrives(3));
    c.arrange(input);
    // Taken after arrange, because the first case adds a pool of its own that must not count as
    // made by the creation. The call counts are reset here for the same reason.
    const size_t spaces = SpaceCount();
    zelo::sim::ResetCallCounts();
    std::string path;
    EXPECT_FALSE(Space::Create(input, "/volume7", FS_TYPE_DEFAULT, path)) << c.name;
    EXPECT_TRUE(nas.LogContains(c.log)) << c.name;
    EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceCreate") > 0, c.platformCalled) << c.name;
    EXPECT_EQ(SpaceCount(), spaces) << c.name;
    EXPECT_TRUE(AllocateLockFree()) << c.name;
    EXPECT_EQ(gpProgress, nullptr) << c.name;
  }
}

TEST_F(CreateTest, VirtualEditionCreationRunsOnlyThere) {
  CREATE_SPACE_INPUT input = Input(SPACE_REF_STORAGE_POOL, RAID_TYPE_1, nas.AddDrives(2));
  zelo::sim::ResetCallCounts();
  // The same input is used on both sides of the switch, so only the unit's virtual setting decides
  // whether the platform is called.
  EXPECT_FALSE(Space::CreateForVTMQ(input, ""));
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceCreateForVTMQ"), 0);
  EXPECT_TRUE(nas.Logs().empty()) << "outside the virtual edition there is nothing to say";
  nas.Mutate([](Json::Value& w) { w["unit"]["virtual"] = true; });
  EXPECT_TRUE(Space::CreateForVTMQ(input, ""));
  EXPECT_EQ(SpaceRecord(nas, "/dev/vg1")["ref_type"].asUInt(), SPACE_REF_STORAGE_POOL);
  nas.FailCall("ZELOSpaceCreateForVTMQ", 1, 0x0500);
  EXPECT_FALSE(Space::CreateForVTMQ(input, "/volume3"));
  EXPECT_TRUE(nas.LogContains("Failed to create space for vTMQ: [/volume3]."));
}

TEST_F(CreateTest, ProgressCallbackNeedsAReportAndARecord) {
  // A complete report, so that the second -1 comes from the missing record and not from the
  // argument.
  _space_create_progress_ report{SPACE_STEP_END, nullptr};
  EXPECT_EQ(CreateProgressUpdate(nullptr), -1);
  EXPECT_EQ(CreateProgressUpdate(&report), -1) << "no operation follows a record";
}

class AllocateTest : public CreateTest {
 protected:
  void SetUp() override {
    pool = nas.AddRaidPool(3, RAID_TYPE_5, 0);
    // Known limits to compare with later: a changed maximum, or a held_max that remains, shows
    // that the resync is still held low.
    nas.Mutate([](Json::Value& w) {
      w["md_sync_speed"]["min"] = 1000;
      w["md_sync_speed"]["max"] = 200000;
    });
  }
  // Bytes taken from the pool's volume group. The pool starts without volumes, so anything above 0
  // was allocated by the test.
  unsigned long long Used() const { return SpaceRecord(nas, pool.path)["vg"]["used"].asUInt64(); }
  // The md resync runs at its full ceiling again.
  bool ResyncRestored() const {
    const Json::Value speed = nas.World()["md_sync_speed"];
    return speed["max"].asInt() == 200000 && !speed.isMember("held_max");
  }

  zelo::test::BuiltSpace pool;
};

TEST_F(AllocateTest, VolumeIsAllocatedWithTheResyncHeldLowMeanwhile) {
  std::string path;
  // The volume's number comes from its mount point: /volume4 becomes volume_4, although it is the
  // first volume of this pool.
  ASSERT_TRUE(Space::Allocate(pool.path, 2048, "/volume4", SPACE_REF_VOLUME, FS_TYPE_EXT4, path));
  EXPECT_EQ(path, pool.path + "/volume_4");
  EXPECT_EQ(Used(), 2048 * kMiB);
  EXPECT_EQ(VolumeEntry(nas, "/volume4")["device"].asString(), path);
  EXPECT_EQ(zelo::sim::CallCount("ZELORAIDResyncSpeedMinimize"), 1);
  EXPECT_TRUE(ResyncRestored());
  EXPECT_TRUE(AllocateLockFree());
}

TEST_F(AllocateTest, FailuresRestoreTheResyncAndReleaseTheLock) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    unsigned long long sizeMiB;
    std::string log;
  };
  // The division rounds down, so this value plus one is above the pool's size even when that isn't
  // a whole number of MiB: 10240.5 MiB gives 10240, and 10241 is asked for.
  const unsigned long long poolMiB = SpaceRecord(nas, pool.path)["size"].asUInt64() / kMiB;
  // The last case also asks for more than the pool holds, so the allocation fails even if the
  // failed slowdown alone doesn't end it.
  const std::vector<Case> cases = {
      {"past the pool's room", [] {}, poolMiB + 1, "failed to alloc lv for /volume4 on " + pool.path},
      {"past the allocatable size",
       [&] { nas.Mutate([](Json::Value& w) { w["unit"]["allocatable_size"] = static_cast<Json::UInt64>(kMiB); }); },
       2, "Reach space size limit, abort creating volume"},
      {"the lock cannot be had", [&] { nas.FailCall("ZELOStorageLock", 1, 0x2E00); }, 2,
       "failed to lock space allocate"},
      {"the resync cannot be held low", [&] { nas.FailCall("ZELORAIDResyncSpeedMinimize", 1, 0x0500); }, poolMiB + 1,
       "Failed to minimize md resync speed"},
  };
  for (const Case& c : cases) {
    nas.ClearFaults();
    nas.ClearLogs();
    nas.Mutate([](Json::Value& w) { w["unit"].removeMember("allocatable_size"); });
    c.arrange();
    zelo::sim::ResetCallCounts();
    // A marker value: a failed allocation must not touch the caller's path. This differs from
    // Create, which hands back the pool's path when only the volume in it failed.
    std::string path = "unchanged";
    EXPECT_FALSE(Space::Allocate(pool.path, c.sizeMiB, "/volume4", SPACE_REF_VOLUME, FS_TYPE_EXT4, path)) << c.name;
    EXPECT_EQ(path, "unchanged") << c.name;
    EXPECT_TRUE(nas.LogContains(c.log)) << c.name;
    // Expected in every case, including the one that never got the lock: the resync speed is
    // restored once on each way out.
    EXPECT_EQ(zelo::sim::CallCount("ZELORAIDResyncSpeedUpdate"), 1) << c.name;
    EXPECT_TRUE(ResyncRestored()) << c.name;
    EXPECT_TRUE(AllocateLockFree()) << c.name;
    EXPECT_EQ(Used(), 0u) << c.name;
  }
}

// A RAID 5 array that lost two of its four members holds no data to put a volume on, nor
// room to grow one into, whatever its recorded status still says; one lost member is
// within what RAID 5 tolerates.
TEST_F(CreateTest, APoolPastItsRedundancyTakesNoNewVolumeAndGrowsNone) {
  const zelo::test::BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5, 1);
  // 10 GiB of free room, so the refusals below can't be explained by a lack of space. The allowed
  // volume takes 1 GiB of it.
  zelo::test::AddPoolRoom(nas, pool.path, 10ULL << 30);
  const std::string child = pool.path + "/volume_1";
  const unsigned long long size = SpaceRecord(nas, child)["size"].asUInt64();
  // The array's member is the drive's fifth partition, so the state is set on that path and not on
  // the whole drive.
  nas.SetMemberState(pool.arrays[0], "/dev/" + pool.drives[0] + "5", RAID_DISK_FAILED);
  std::string path;
  ASSERT_TRUE(Space::Allocate(pool.path, 1024, "/volume7", SPACE_REF_VOLUME, FS_TYPE_EXT4, path)) << "degraded";
  nas.SetMemberState(pool.arrays[0], "/dev/" + pool.drives[1] + "5", RAID_DISK_FAILED);
  // Taken after /volume7 was allocated and the second member failed. Any difference later can
  // therefore only come from the two refused calls.
  const Json::Value before = nas.UnitState();
  path = "unchanged";
  EXPECT_FALSE(Space::Allocate(pool.path, 1024, "/volume8", SPACE_REF_VOLUME, FS_TYPE_EXT4, path));
  EXPECT_EQ(path, "unchanged");
  // ExpandPoolChild takes the new total size in bytes, not the growth and not MiB: here the
  // present size plus 1 GiB.
  EXPECT_FALSE(Space(child).ExpandPoolChild(size + (1ULL << 30)));
  EXPECT_EQ(nas.UnitState(), before);
  EXPECT_EQ(SpaceRecord(nas, child)["size"].asUInt64(), size);
}

}  // namespace
