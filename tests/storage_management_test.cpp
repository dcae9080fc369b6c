// The storage core's exported functions, called from C: a drive deactivated by its name or its
// path (and nothing else), hot-spare repair and replacement on their two roads, and the hooks
// around a volume unmount.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage_management_c.h"
#include "support/sim_nas.h"
#include "support/sim_volumes.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/space.h"
#include "zelo/space_raid.h"

using namespace zelo::test;

namespace {

using SzList = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;
using SpaceRecord = std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)>;

// The list goes to its owner only after the last push, because a push takes the address of the
// pointer and may change it.
SzList List(const std::vector<std::string>& texts) {
  QLIBSZLIST* list = QLIBCSzListAlloc(4);
  for (const std::string& text : texts) QLIBCSzListPush(&list, text.c_str());
  return SzList(list, &QLIBCSzListFree);
}

// The answers start zeroed and the C side writes only those of the calls it makes, so a repair or
// replacement that was not asked for also reads 0, the same as success.
CStgMgmtAnswers CallFromC(const CStgMgmtCalls& calls) {
  CStgMgmtAnswers answers{};
  CallStgMgmtFromC(&calls, &answers);
  return answers;
}

// Keeps the c_str() pointers and copies no text, so the names must live until the C call returns;
// a temporary vector inside the same full expression does. Takes at most kCStgMgmtMaxNames names,
// as the count is not checked here.
CStgMgmtCalls Deactivations(const std::vector<std::string>& names) {
  CStgMgmtCalls calls{};
  for (const std::string& name : names) calls.deactivate[calls.deactivateCount++] = name.c_str();
  return calls;
}

// Compares by prefix because an array's members are partitions: the drive "sda" is found through a
// member such as "/dev/sda5".
bool IsMemberOf(const SimNas& nas, const std::string& array, const std::string& drive) {
  const Json::Value record = nas.Array(array);  // kept: the loop reads into it
  for (const Json::Value& m : record["members"])
    if (m["dev"].asString().rfind("/dev/" + drive, 0) == 0) return true;
  return false;
}

TEST(ExportedDiskDeactivate, TakesADriveNamedByItsNameOrItsPathAndNothingElse) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  const std::string spare = nas.AddDrive();
  const std::string blank = nas.AddDrive();
  nas.AddHotSpare(spare, {pool.path});
  const Json::Value before = nas.UnitState();

  // Six near misses, which fit the eight slots: an unknown drive, an empty text, and the real
  // spare's name behind wrong prefixes or with a trailing "/..".
  const std::vector<std::string> refused = {"sdz", "", "../dev/" + spare, "dev/" + spare, "/tmp/" + spare,
                                            "/dev/" + spare + "/.."};
  const CStgMgmtAnswers no = CallFromC(Deactivations(refused));
  for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(no.deactivated[i], 0) << refused[i];
  EXPECT_TRUE(no.nullsRefused);
  // The whole unit state is compared, so a refused name or a null call may not leave even a
  // partial change.
  EXPECT_EQ(nas.UnitState(), before);

  // One drive goes in by bare name and the other by path, so both accepted forms are covered in
  // one call.
  const CStgMgmtAnswers yes = CallFromC(Deactivations({spare, "/dev/" + blank}));
  EXPECT_EQ(yes.deactivated[0], 1);
  EXPECT_EQ(yes.deactivated[1], 1);
  const Json::Value world = nas.World();
  for (const Json::Value& d : world["drives"]) {
    const std::string name = d["name"].asString();
    // Comparing two booleans checks both directions: the two named drives are deactivated, and no
    // other drive is.
    EXPECT_EQ(d["state"] == "deactivated", name == spare || name == blank) << name;
  }
  // The first of the two was the pool's hot spare, and deactivating it also ends that role.
  EXPECT_TRUE(world["hot_spares"].empty());
  EXPECT_EQ(nas.Events("log").size(), 2u);
}

// A degraded pool and a new drive, repaired or with its first member replaced through the
// exported functions: a hybrid-RAID pool goes through the journaled task where the unit runs
// the task queue, every other pool through the platform's own call.
TEST(ExportedHotspareFunctions, EachSpaceTakesItsRoad) {
  struct Case {
    const char* name;
    bool hybrid;
    bool taskQueue;
    bool runsTask;
  };
  // The fourth value is the expected road: only a hybrid pool on a unit with the task queue runs
  // the task, so the setting or the pool kind alone is not enough.
  for (const Case& c : {Case{"hybrid RAID with the task queue", true, true, true},
                        Case{"hybrid RAID without it", true, false, false}, Case{"RAID with the task queue", false, true, false}}) {
    for (const bool replace : {false, true}) {
      SimNas nas;
      const BuiltSpace pool = c.hybrid ? nas.AddHybridPool(4) : nas.AddRaidPool(4, RAID_TYPE_5);
      const std::string spare = nas.AddDrive();
      nas.Mutate([&](Json::Value& w) { w["support"]["support_stgmgmt_task_queue"] = c.taskQueue ? 1 : 0; });
      // A repair needs a missing member to fill; a replacement starts from a complete pool.
      if (!replace) nas.FailMembers(pool.path, 1);
      _space_info_* raw = nullptr;
      ASSERT_GT(ZELOSpaceInfoGet(pool.path.c_str(), &raw), 0);
      SpaceRecord space(raw, &ZELOSpaceInfoFree);
      SzList drives = List({"/dev/" + spare});
      // The input only borrows the space record and the drive list, so both owners are declared
      // before it and outlive the call.
      _space_add_disk_input_ input{};
      input.space = space.get();
      input.disks = drives.get();
      // Only a replacement names an outgoing drive, here the pool's drive at index 1; the same
      // drive is looked for again at the end.
      if (replace) std::snprintf(input.replaced_disk, sizeof(input.replaced_disk), "/dev/%s", pool.drives[1].c_str());
      CStgMgmtCalls calls{};
      (replace ? calls.replace : calls.repair) = &input;
      // The count is taken just before the call, so the difference below belongs to this call
      // whatever the setup did.
      const long platformCalls = zelo::sim::CallCount(replace ? "ZELOSpaceDiskReplace" : "ZELOSpaceRepair");

      const CStgMgmtAnswers answers = CallFromC(calls);

      const std::string what = std::string(c.name) + (replace ? ", replace" : ", repair");
      EXPECT_EQ(replace ? answers.replaced : answers.repaired, 0) << what;
      EXPECT_EQ(zelo::sim::CallCount(replace ? "ZELOSpaceDiskReplace" : "ZELOSpaceRepair") - platformCalls,
                c.runsTask ? 0 : 1)
          << what;
      // The task leaves two plugin events and the platform's own call none, which tells the roads
      // apart a second time.
      EXPECT_EQ(nas.Events("plugin_action").size(), c.runsTask ? 2u : 0u) << what;
      // Whichever road was taken, the result must be the same: the new drive is in the pool's
      // first array.
      EXPECT_TRUE(IsMemberOf(nas, pool.arrays[0], spare)) << what;
      if (replace) {
        EXPECT_FALSE(IsMemberOf(nas, pool.arrays[0], pool.drives[1])) << what;
      }
    }
  }
}

// Drive groups without new drives pass the repair's own check; the task's runner then refuses
// them, where the platform's repair would decide.
TEST(ExportedHotspareFunctions, ARepairByDriveGroupsAloneIsLeftToTheRunner) {
  SimNas nas;
  const BuiltSpace pool = nas.AddHybridPool(4);
  nas.Mutate([](Json::Value& w) { w["support"]["support_stgmgmt_task_queue"] = 1; });
  nas.FailMembers(pool.path, 1);
  _space_info_* raw = nullptr;
  ASSERT_GT(ZELOSpaceInfoGet(pool.path.c_str(), &raw), 0);
  SpaceRecord space(raw, &ZELOSpaceInfoFree);
  SzList groupDrives = List({"/dev/sdz"});
  _space_multi_diskgroup_input_ group{};
  group.disks = groupDrives.get();
  _space_add_disk_input_ input{};
  input.space = space.get();
  // Only disk_groups is set and disks stays null, which is enough to get past the first check.
  input.disk_groups = &group;
  CStgMgmtCalls calls{};
  calls.repair = &input;
  const Json::Value before = nas.UnitState();

  EXPECT_EQ(CallFromC(calls).repaired, -1);

  // The log line shows that the refusal came from the runner and not from the earlier parameter
  // check, which logs "bad parameters".
  EXPECT_TRUE(nas.LogContains("invalid space repair runner"));
  EXPECT_EQ(nas.UnitState(), before);
}

// Each input lacks one half: the first has drives but no space, the second a space but neither
// drives nor drive groups. Both functions must refuse both.
TEST(ExportedHotspareFunctions, RefuseInputsWithoutSpaceOrDrives) {
  SimNas nas;
  const BuiltSpace pool = nas.AddHybridPool(4);
  _space_info_* raw = nullptr;
  ASSERT_GT(ZELOSpaceInfoGet(pool.path.c_str(), &raw), 0);
  SpaceRecord space(raw, &ZELOSpaceInfoFree);
  SzList drives = List({"/dev/sdz"});
  _space_add_disk_input_ noSpace{};
  noSpace.disks = drives.get();
  _space_add_disk_input_ noDrives{};
  noDrives.space = space.get();
  const Json::Value before = nas.UnitState();
  for (const _space_add_disk_input_* input : {&noSpace, &noDrives}) {
    CStgMgmtCalls calls{};
    calls.repair = input;
    calls.replace = input;
    const CStgMgmtAnswers answers = CallFromC(calls);
    EXPECT_EQ(answers.repaired, -1);
    EXPECT_EQ(answers.replaced, -1);
  }
  EXPECT_TRUE(nas.LogContains("bad parameters"));
  EXPECT_EQ(nas.UnitState(), before);
}

TEST(ExportedUnmountHooks, MoveTheDatabaseStoreOffTheVolumesAndBringItBack) {
  SimNas nas;
  // Three volumes are built and the list below names the first twice and the third, so /volume2 is
  // the only place left for the store.
  const BuiltSpace pool = nas.AddHybridPool(3, 3);
  PlaceDatabaseStore(nas, "/volume1", 1 << 20);
  SzList volumes = List({"/volume1", "/volume1", "/volume3"});
  CStgMgmtCalls calls{};
  calls.unmounting = volumes.get();

  EXPECT_EQ(CallFromC(calls).mayUnmount, 1);

  EXPECT_EQ(DatabaseStoreVolume(nas), "/volume2");
  // CallFromC has already run the post-unmount hook, so the database must be running again by now.
  EXPECT_TRUE(DatabaseUnitActive(nas));
  // An empty list is not a null one: both hooks still run, the unmount is allowed and the store
  // stays where it is.
  SzList none = List({});
  calls.unmounting = none.get();
  EXPECT_EQ(CallFromC(calls).mayUnmount, 1);
  EXPECT_EQ(DatabaseStoreVolume(nas), "/volume2");
}

}  // namespace
