// Space: every direct space operation's platform call failing through the fault table, and a
// process that dies in the middle of one, against the simulated NAS.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "space_input.h"
#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "support/sim_nas.h"
#include "zelo/buildfile.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::EXPAND_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::EXPAND_UNALLOC_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::gpProgress;
using ZELO::QMX::STORAGE_MANAGER::MIGRATE_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::REPAIR_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::REPLACE_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;

namespace zelo::test {
namespace {

using Operation = std::function<bool()>;

// Lays out the unit for one operation and gives the operation, which reports into a progress
// record as a web-API module's would.
struct Scenario {
  // The same name selects the fault, the call counter and the event log, so it must match the
  // platform function exactly.
  const char* call;
  // Laying out the unit is kept apart from running the operation, so that the test can take its
  // snapshot and set the fault in between.
  std::function<Operation(SimNas&, StorageUtil&)> prepare;
  const char* log = "[0x0500 sim:1]";  // the platform's error in the operation's line
};

// Every scenario works on /dev/vg1, the path of the first pool in a new simulated NAS. The record
// belongs to util, which therefore has to outlive the operation that reports into it.
_space_build_obj_* Begin(StorageUtil& util, _space_building_task_ task) {
  util.ProgressBegin(task, SPACE_STEP_WAITING, SPACE_REF_STORAGE_POOL, "/dev/vg1", nullptr, 0, "", "", nullptr,
                     nullptr);
  return util.GetProgressRecord();
}

Operation ExpandRun(SimNas& nas, StorageUtil& util) {
  nas.AddRaidPool(3, RAID_TYPE_5);
  // std::function needs a closure that can be copied, and the list must live through two runs;
  // shared ownership gives both.
  auto drives = std::make_shared<TextList>(MakeDriveList({nas.AddDrive()}));
  _space_build_obj_* record = Begin(util, SPACE_TASK_EXPAND_BY_DISK);
  return [drives, record] {
    EXPAND_SPACE_INPUT input{};
    input.spacePath = "/dev/vg1";
    input.disks = drives->get();
    input.progress = record;
    return Space(SPACE_REF_STORAGE_POOL, "/dev/vg1").Expand(input);
  };
}

Operation ExpandUnallocRun(SimNas& nas, StorageUtil& util) {
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  // 108 GiB are the 8 GiB outside the pool partition plus the 100 GiB left unused, which makes a
  // member 4000787030016 - 115964116992 = 3884822913024 bytes.
  const unsigned long long member = 4000787030016ULL - (108ULL << 30);  // 100 GiB of each drive unused
  nas.Mutate([&](Json::Value& w) {
    // Index 2 is the pool partition. Shrinking it on each drive creates the room that the
    // operation is to take.
    for (Json::Value& d : w["drives"]) d["partitions"][2]["size"] = static_cast<Json::UInt64>(member);
  });
  Json::Value size;
  // The pool's size has to be lowered along with its members, two of three counting, or the state
  // would contradict itself.
  size["size"] = static_cast<Json::UInt64>(2 * member);
  nas.SetSpace(pool.path, size);
  _space_build_obj_* record = Begin(util, SPACE_TASK_EXPAND_UNALLOC);
  return [record] {
    EXPAND_UNALLOC_SPACE_INPUT input{};
    input.spacePath = "/dev/vg1";
    input.progress = record;
    return Space(SPACE_REF_STORAGE_POOL, "/dev/vg1").ExpandUnalloc(input);
  };
}

Operation ExpandUnfinishedRun(SimNas& nas, StorageUtil& util) {
  BuiltSpace pool = nas.AddHybridPool(3);
  Json::Value unfinished;
  unfinished["unfinished_size"] = static_cast<Json::UInt64>(1ULL << 30);
  nas.SetSpace(pool.path, unfinished);
  _space_build_obj_* record = Begin(util, SPACE_TASK_EXPAND_UNFINISHED_ZQV);
  return [record] {
    return Space(SPACE_REF_STORAGE_POOL, "/dev/vg1").ExpandUnfinishedZQV(SPACE_ZQV_ACTION_ADD_DISK, nullptr, record);
  };
}

Operation RepairRun(SimNas& nas, StorageUtil& util) {
  nas.AddRaidPool(3, RAID_TYPE_5);
  // A repair needs a missing member; on a healthy pool it would be refused before the fault could
  // show.
  nas.SetMemberState("md2", "/dev/sdb5", RAID_DISK_FAILED);
  auto drives = std::make_shared<TextList>(MakeDriveList({nas.AddDrive()}));
  _space_build_obj_* record = Begin(util, SPACE_TASK_REPAIR);
  return [drives, record] {
    REPAIR_SPACE_INPUT input{};
    input.spacePath = "/dev/vg1";
    input.disks = drives->get();
    input.progress = record;
    return Space(SPACE_REF_STORAGE_POOL, "/dev/vg1").Repair(input);
  };
}

Operation MigrateRun(SimNas& nas, StorageUtil& util) {
  nas.AddRaidPool(3, RAID_TYPE_5);
  auto drives = std::make_shared<TextList>(MakeDriveList({nas.AddDrive()}));
  // Migration 10 takes a RAID 5 pool and one more drive to RAID 6. The record and the input below
  // must carry the same number.
  _space_build_obj_* record = Begin(util, static_cast<_space_building_task_>(10));
  return [drives, record] {
    MIGRATE_SPACE_INPUT input{};
    input.spacePath = "/dev/vg1";
    input.disks = drives->get();
    input.migration = static_cast<_space_building_task_>(10);
    input.progress = record;
    return Space(SPACE_REF_STORAGE_POOL, "/dev/vg1").Migrate(input);
  };
}

Operation ReplaceRun(SimNas& nas, StorageUtil& util) {
  nas.AddRaidPool(3, RAID_TYPE_5);
  const std::string fresh = nas.AddDrive();
  _space_build_obj_* record = Begin(util, SPACE_TASK_REPLACE);
  return [fresh, record] {
    REPLACE_SPACE_INPUT input{};
    input.spacePath = "/dev/vg1";
    input.replacements.push_back({"/dev/sdb", "/dev/" + fresh});
    input.progress = record;
    return Space(SPACE_REF_STORAGE_POOL, "/dev/vg1").Replace(input);
  };
}

// Each platform call fails through the fault table: the operation reports the platform's error,
// leaves the unit and the build file as they were and gpProgress null; without the fault the
// same operation succeeds.
TEST(DirectFaults, EveryPlatformCallFailsCleanlyThroughTheFaultTable) {
  // Migration has its own log text because its line is matched by the path and type, not by the
  // platform's error.
  const Scenario scenarios[] = {
      {"ZELOSpaceExpand", ExpandRun},
      {"ZELOSpaceExpandUnalloc", ExpandUnallocRun},
      {"ZELOSpaceExpandUnfinishedZQV", ExpandUnfinishedRun},
      {"ZELOSpaceRepair", RepairRun},
      {"ZELOSpaceMigrate", MigrateRun, "Failed to migrate space '/dev/vg1', migrateType: '10'"},
      {"ZELOSpaceDiskReplace", ReplaceRun},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.call);
    // A new NAS and record for each scenario, since the second run of an operation really changes
    // the unit.
    SimNas nas;
    StorageUtil util;
    Operation run = s.prepare(nas, util);
    const Json::Value before = nas.UnitState();
    // The first call of that name fails with 0x0500, the number the expected log lines contain.
    nas.FailCall(s.call, 1, 0x0500);
    zelo::sim::ResetCallCounts();
    EXPECT_FALSE(run());
    // Exactly one call: the operation does not try again after a failure.
    EXPECT_EQ(zelo::sim::CallCount(s.call), 1);
    EXPECT_TRUE(nas.LogContains(s.log));
    EXPECT_EQ(nas.UnitState(), before);
    EXPECT_EQ(nas.Events(s.call).size(), 0u);
    EXPECT_EQ(gpProgress, nullptr);
    EXPECT_EQ(QLIBCSzListCount(util.GetProgressRecord()->devices), 0) << "nothing reported into the record";
    nas.ClearFaults();
    // The same closure runs again with the same drives and record, which shows that the failed
    // attempt used up nothing.
    EXPECT_TRUE(run());
    EXPECT_EQ(nas.Events(s.call).size(), 1u);
    EXPECT_EQ(gpProgress, nullptr);
  }
}

// Power lost in the middle of a rebuild: the build file the operation committed and the space's
// building state outlive the process, and no other operation starts on the space meanwhile.
TEST(DirectFaults, ProcessThatDiesMidRebuildLeavesItsBuildBehind) {
  SimNas nas;
  StorageUtil util;
  Operation run = ExpandRun(nas, util);
  // The first sync poll passes and the second ends the process with status 9, so the rebuild is
  // caught between two steps.
  nas.ExitAt("RAIDSyncStatusGet", 2, 9);  // counted in the child, from its first call
  const pid_t child = fork();
  if (child == 0) {
    run();
    // _exit skips exit handlers and the destructors of the copied objects, so the child does not
    // tear down state the parent still reads. Status 0 would mean that the planned exit did not
    // happen, and the check for 9 would fail.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
  nas.ClearFaults();

  const Json::Value pool = nas.World()["spaces"][0];
  EXPECT_EQ(pool["task"].asInt(), SPACE_TASK_EXPAND_BY_DISK);
  // The building state names the dead child, not the test's own process.
  EXPECT_EQ(pool["pid"].asInt(), child);
  const Json::Value md2 = nas.Array("md2");
  EXPECT_EQ(md2["sync"]["action"].asString(), "reshape");
  // A full rebuild takes three steps. One was done before the second poll ended the process, so
  // two remain.
  EXPECT_EQ(md2["sync"]["steps_left"].asInt(), 2);
  _space_build_obj_* files = nullptr;
  ASSERT_EQ(ZELOSpaceBuildFileGet(&files), 1);
  EXPECT_EQ(files->building_task, SPACE_TASK_EXPAND_BY_DISK);
  ASSERT_EQ(QLIBCSzListCount(files->devices), 1);
  EXPECT_STREQ(QLIBCSzListGet(files->devices, 0), "/dev/md2");
  ZELOSpaceBuildFileObjFree(files);

  // A drive not used by any pool, so that the refusal can only come from the unfinished build.
  TextList more = MakeDriveList({nas.AddDrive()});
  EXPAND_SPACE_INPUT again{};
  again.spacePath = "/dev/vg1";
  again.disks = more.get();
  EXPECT_FALSE(Space(SPACE_REF_STORAGE_POOL, "/dev/vg1").Expand(again)) << "the pool is still being built";
  EXPECT_TRUE(nas.LogContains("failed to expand space: /dev/vg1 [0x0D00"));
}

}  // namespace
}  // namespace zelo::test
