// The answers that decide a space's status come from its arrays and its build record: a pool is
// degraded because an array lost a member, crashed because it lost more than its level bears,
// acting because a building task or a progress record exists.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "support/run_tool.h"
#include "support/sim_nas.h"
#include "zelo/buildfile.h"
#include "zelo/space.h"
#include "zelo/space_condition.h"
#include "zelo/space_health.h"

using zelo::test::BuiltSpace;
using zelo::test::PlatformSpace;
using zelo::test::SimNas;

namespace {

// One reading of a space's condition: the platform's three yes/no answers, the crash reason, and
// the raw status flags of the same record, so a test compares values that belong together.
struct Health {
  int normal, degraded, crashed, reason;
  unsigned int flags;
};

// Asks the platform for the space anew on each call, so a test can change the world and call again
// with the same path. All five values come from that one fetched record.
Health HealthOf(const std::string& path) {
  auto space = PlatformSpace(path);
  // A path without a space gives -9 in each answer. No expectation here uses that value, so a
  // missing space shows up as a failed comparison instead of a null dereference.
  if (!space) return {-9, -9, -9, -9, 0};
  return {ZELOSpaceIsNormal(space.get()), ZELOSpaceIsDegrade(space.get()), ZELOSpaceIsCrashed(space.get()),
          ZELOSpaceRAIDCrashedReasonGet(space.get()), space->status.flags};
}

}  // namespace

TEST(SpaceHealth, PullingDrivesOneByOneDegradesThenCrashesEachLevel) {
  struct Case {
    const char* name;
    _tag_raid_type_ level;
    int drives;
    int bears;  // members it may lose
  };
  // A three-way mirror bears two losses, and RAID 0 bears none, so its first lost drive already
  // crashes it without a degraded stage. RAID 10 bears two here because of the order in which the
  // drives are pulled.
  for (const Case& c : {Case{"raid5", RAID_TYPE_5, 4, 1}, Case{"raid6", RAID_TYPE_6, 5, 2},
                        Case{"raid1", RAID_TYPE_1, 3, 2}, Case{"raid10 one of each pair first", RAID_TYPE_10, 4, 2},
                        Case{"raid0", RAID_TYPE_0, 3, 0}}) {
    SCOPED_TRACE(c.name);
    // Each level gets a NAS of its own, so the drives pulled for one case do not affect the next.
    SimNas nas;
    BuiltSpace pool = nas.AddRaidPool(c.drives, c.level);
    EXPECT_EQ(HealthOf(pool.path).normal, 1);
    // Stops one short of the drive count, so a member is still left at the last check.
    for (int pulled = 1; pulled < c.drives; ++pulled) {
      SCOPED_TRACE(pulled);
      // RAID 10 loses the first drive of each pair first, then a whole pair.
      const int index = c.level == RAID_TYPE_10 ? (pulled - 1) * 2 % c.drives + (pulled > 2 ? 1 : 0) : pulled - 1;
      // For RAID 10 on four drives the index runs 0, 2, 1: the first two pulls leave one drive in
      // each pair, and the third empties the pair of drives 0 and 1. The other levels simply lose
      // drives 0, 1, 2 in turn.
      nas.PullDrive(pool.drives[static_cast<size_t>(index)]);
      const Health h = HealthOf(pool.path);
      // With four drives in RAID 5, pull 1 is within the one loss it bears and gives degraded;
      // pulls 2 and 3 give crashed.
      const bool crashed = pulled > c.bears;
      EXPECT_EQ(h.normal, 0) << "never normal while a member is lost";
      // Degraded and crashed exclude each other: once the array is past its limit the degraded
      // answer goes back to 0.
      EXPECT_EQ(h.degraded, crashed ? 0 : 1);
      EXPECT_EQ(h.crashed, crashed ? 1 : 0);
      EXPECT_EQ(h.reason, crashed ? 1 : 0);
      // Compared for equality, not by bit, so the degraded flag has to be gone when the crashed
      // flag appears.
      EXPECT_EQ(h.flags, crashed ? SPACE_STATUS_CRASHED_LOST : SPACE_STATUS_DEGRADED);
    }
  }
}

// Two failed members are more than this hybrid pool bears. The volume has no members of its own,
// so its crash and its reason 1 can come only from the arrays below its pool.
TEST(SpaceHealth, VolumesReadTheHealthOfTheirPoolsArrays) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  nas.FailMembers(pool.path, 2);
  // The volume is asked for by its device path below the pool, such as /dev/vg1/volume_1. If the
  // builder laid out no volume, the pool itself is asked.
  const Health h = HealthOf(pool.volumes.empty() ? pool.path : pool.path + "/volume_1");
  EXPECT_EQ(h.crashed, 1);
  EXPECT_EQ(h.reason, 1);
}

TEST(SpaceHealth, AnArrayMdMarkedCrashedStaysCrashedWithItsReason) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  // No drive is pulled, so all three members are present and the crash rests on the stored array
  // status alone. That is why the flag is SPACE_STATUS_CRASHED and not the one for lost members.
  nas.Mutate([](Json::Value& w) { w["arrays"][0]["status"] = 4; });
  Health h = HealthOf(pool.path);
  EXPECT_EQ(h.crashed, 1);
  EXPECT_EQ(h.reason, 0);
  EXPECT_EQ(h.flags, SPACE_STATUS_CRASHED);
  // The status set above stays 4; this adds a reason beside it. The answer stays crashed, but the
  // reason is now 2 and the flags drop to 0, so code that looks only at the flags would miss this
  // crash.
  nas.Mutate([](Json::Value& w) { w["arrays"][0]["crashed_reason"] = 2; });
  h = HealthOf(pool.path);
  EXPECT_EQ(h.reason, 2);
  EXPECT_EQ(h.flags, 0u) << "an array error is a reason of its own, not a crash flag";
}

TEST(SpaceHealth, ARebuildingMemberDoesNotYetMakeTheArrayWhole) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  // The array member is a partition, not the drive, hence the 5 after the drive name. While it
  // rebuilds, RAID 5 has just two whole members out of three and still counts as degraded.
  nas.SetMemberState(pool.arrays[0], "/dev/" + pool.drives[1] + "5", RAID_DISK_REBUILD);
  EXPECT_EQ(HealthOf(pool.path).degraded, 1);
  // Changing this one member's state is enough to make the space normal again; no other field
  // needs resetting.
  nas.SetMemberState(pool.arrays[0], "/dev/" + pool.drives[1] + "5", RAID_DISK_NORMAL);
  EXPECT_EQ(HealthOf(pool.path).normal, 1);
}

// The status of every process of the unit follows the progress records, whichever process
// writes them: a reader that already answered from a record sees the next change at once.
TEST(SpaceStatusRecord, FollowsProgressRecordsThatAnotherProcessWrites) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // Applies one change to the build records in a separate process and gives 0 if it succeeded.
  // Every child fills a new object with the same path, so an update or a removal has to find the
  // stored record from that object, not from memory kept by an earlier call.
  const auto inChild = [](const std::function<int(_space_build_obj_*)>& change, const std::string& path) {
    std::string out;
    return zelo::test::RunCaptured(
        [&] {
          _space_build_obj_* record = ZELOSpaceBuildFileObjAlloc();
          record->building_task = SPACE_TASK_EXPAND_BY_DISK;
          record->total_steps = 3;
          std::snprintf(record->path, sizeof(record->path), "%s", path.c_str());
          const int result = change(record);
          ZELOSpaceBuildFileObjFree(record);
          // Leaves without unwinding, so the child runs neither the destructor of its copy of nas
          // nor the exit handlers inherited from the test program.
          _exit(result == 0 ? 0 : 1);
        },
        out, true);
  };
  // Counts the records this process can see. The pointer starts as null so that the free is given
  // a defined value even when there are no records.
  const auto listed = [] {
    _space_build_obj_* records = nullptr;
    const int count = ZELOSpaceBuildFileGet(&records);
    ZELOSpaceBuildFileObjFree(records);
    return count;
  };
  // Both questions are asked before any child writes, so this process has already answered "idle"
  // once and would fail below if it held on to that answer.
  EXPECT_EQ(PlatformSpace(pool.path)->status.build_type, SPACE_BUILD_IDLE);
  EXPECT_EQ(listed(), 0);

  ASSERT_EQ(inChild(ZELOSpaceBuildFileSet, pool.path), 0);
  EXPECT_EQ(PlatformSpace(pool.path)->status.build_type, SPACE_BUILD_FOREGROUND);
  EXPECT_EQ(listed(), 1);
  // Reaching the end step changes the record but does not take it away; the space goes back to
  // idle only after the removal below.
  ASSERT_EQ(inChild([](_space_build_obj_* r) { return ZELOSpaceBuildFileUpdate(SPACE_STEP_END, nullptr, r); },
                    pool.path),
            0);
  EXPECT_EQ(PlatformSpace(pool.path)->status.building_step, static_cast<unsigned int>(SPACE_STEP_END));
  ASSERT_EQ(inChild(ZELOSpaceBuildFileRemove, pool.path), 0);
  EXPECT_EQ(PlatformSpace(pool.path)->status.build_type, SPACE_BUILD_IDLE);
  EXPECT_EQ(listed(), 0);
}

TEST(SpaceStatusRecord, ActingWhileATaskOrAProgressRecordExists) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // Kept on purpose until after the record is written: it is handed to the raw status call later,
  // when its own status is out of date.
  auto idle = PlatformSpace(pool.path);
  EXPECT_EQ(idle->status.build_type, SPACE_BUILD_IDLE);
  EXPECT_EQ(ZELOSpaceIsActing(idle.get(), nullptr), 0);

  _space_build_obj_* record = ZELOSpaceBuildFileObjAlloc();
  record->building_task = SPACE_TASK_EXPAND_BY_DISK;
  record->building_step = SPACE_STEP_WAITING;
  record->finished_steps = 1;
  record->total_steps = 3;
  std::snprintf(record->path, sizeof(record->path), "%s", pool.path.c_str());
  // From here on the record exists, and a newly fetched space shows its task and its 1 of 3 steps.
  // The same build type also appears in the space's state field.
  ASSERT_EQ(ZELOSpaceBuildFileSet(record), 0);
  auto acting = PlatformSpace(pool.path);
  EXPECT_EQ(acting->status.build_type, SPACE_BUILD_FOREGROUND);
  EXPECT_EQ(acting->status.building_task, static_cast<unsigned int>(SPACE_TASK_EXPAND_BY_DISK));
  EXPECT_EQ(acting->status.cur_step, 1u);
  EXPECT_EQ(acting->status.total_steps, 3u);
  EXPECT_EQ(acting->state, static_cast<int>(SPACE_BUILD_FOREGROUND));
  // Starts as no task, so the expected value can come only from the call. The argument is
  // optional: the other calls pass null when they need just the answer.
  _space_building_task_ task = SPACE_TASK_NONE;
  EXPECT_EQ(ZELOSpaceIsActing(acting.get(), &task), 1);
  EXPECT_EQ(task, SPACE_TASK_EXPAND_BY_DISK);
  _space_status_ raw{};
  ASSERT_EQ(ZELOSpaceInfoRawStatusGet(idle.get(), &raw), 0) << "a fresh read, not the record's copy";
  EXPECT_EQ(raw.build_type, SPACE_BUILD_FOREGROUND);

  // Removing the record leaves the object with the caller, which still has to free it.
  ASSERT_EQ(ZELOSpaceBuildFileRemove(record), 0);
  ZELOSpaceBuildFileObjFree(record);
  EXPECT_EQ(ZELOSpaceIsActing(PlatformSpace(pool.path).get(), nullptr), 0);
  EXPECT_EQ(ZELOSpaceInfoRawStatusGet(nullptr, &raw), -1);
}

TEST(SpaceStatusRecord, AnArraysBackgroundWorkCountsItsSteps) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  // Three of four steps are left, so one is done: current is 4 - 3 = 1 and total is 4. The
  // remaining time of 180 belongs to those three steps.
  nas.Mutate([](Json::Value& w) {
    w["arrays"][0]["sync"]["action"] = "check";
    w["arrays"][0]["sync"]["steps"] = 4;
    w["arrays"][0]["sync"]["steps_left"] = 3;
  });
  auto space = PlatformSpace(pool.path);
  EXPECT_EQ(space->status.build_type, SPACE_BUILD_BACKGROUND);
  EXPECT_EQ(space->status.building_task, 14u);
  EXPECT_EQ(space->status.current, 1u);
  EXPECT_EQ(space->status.total, 4u);
  EXPECT_EQ(space->status.remaining_time, 180u);
  // The status carries a building task number here too, so that field alone does not tell whether
  // a space is acting; the build type has to be looked at as well.
  EXPECT_EQ(ZELOSpaceIsActing(space.get(), nullptr), 0) << "a background run is no building task";
}
