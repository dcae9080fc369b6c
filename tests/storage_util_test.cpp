// StorageUtil: the progress record and its build file, and the shared helpers.
#include "storage_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/sim_nas.h"
#include "zelo/buildfile.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using zelo::test::SimNas;

namespace {

using ListPtr = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;
using RecordPtr = std::unique_ptr<_space_build_obj_, decltype(&ZELOSpaceBuildFileObjFree)>;

ListPtr MakeList(std::initializer_list<const char*> items) {
  ListPtr list(QLIBCSzListAlloc(4), QLIBCSzListFree);
  QLIBSZLIST* raw = list.get();
  for (const char* item : items) QLIBCSzListPush(&raw, item);
  return list;
}

// Copying matters where the list belongs to a temporary, as in Items(BuildFiles()->devices): the
// files are released at the end of that expression and the strings live on.
std::vector<std::string> Items(const QLIBSZLIST* list) {
  std::vector<std::string> items;
  for (int i = 0; i < QLIBCSzListCount(list); ++i) items.emplace_back(QLIBCSzListGet(list, i));
  return items;
}

// Every build file on the NAS, as the platform's readers see them.
RecordPtr BuildFiles(int* count = nullptr) {
  // The head stays null when there are no build files, and the smart pointer then skips its
  // deleter. Callers that read through the result must first know that a file exists.
  _space_build_obj_* head = nullptr;
  int n = ZELOSpaceBuildFileGet(&head);
  if (count) *count = n;
  return RecordPtr(head, ZELOSpaceBuildFileObjFree);
}

// The second form, as the task runners call it.
void BeginTask(StorageUtil& util, const std::string& path, QLIBSZLIST* drives, int value = 0,
               const std::string& reuseId = "reuse_1", QLIBSZLIST* devices = nullptr) {
  // The default reuse id is not empty, so tests that use this helper do not trigger the lookup of
  // a pool id. The value becomes the record's status.
  util.ProgressBegin(SPACE_TASK_REPAIR, SPACE_STEP_WAITING, SPACE_REF_STORAGE_POOL, path, drives, value, reuseId, "",
                     devices, nullptr);
}

// Adds up the five calls that create, write or remove build files, counted since the last
// ResetCallCounts. The function that reads them is left out, so BuildFiles does not disturb the
// total.
long BuildFileCalls() {
  long calls = 0;
  for (const char* name : {"ZELOSpaceBuildFileObjAlloc", "ZELOSpaceBuildFileSet", "ZELOSpaceBuildFileUpdate",
                           "ZELOSpaceBuildFileRemove", "ZELOSpaceBuildFileCommit"})
    calls += zelo::sim::CallCount(name);
  return calls;
}

}  // namespace

// ---- progress record ----

TEST(ProgressRecord, TaskFormWritesDrivesThenDevicesAndTheWholeRecord) {
  SimNas nas;
  StorageUtil util;
  ListPtr drives = MakeList({"/dev/sda", "/dev/sdb", "/dev/sdc"});
  ListPtr devices = MakeList({"/dev/md2", "/dev/md3"});
  util.ProgressBegin(SPACE_TASK_EXPAND_BY_DISK, SPACE_STEP_WAITING, SPACE_REF_STORAGE_POOL, "/dev/vg1", drives.get(), 7,
                     "reuse_2", "/volume9", devices.get(), nullptr);

  // The record in memory is checked first and the build file separately below, because later
  // operations can change one without the other.
  const _space_build_obj_* record = util.GetProgressRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->pid, getpid());
  EXPECT_EQ(record->status, 7);
  EXPECT_EQ(record->building_task, SPACE_TASK_EXPAND_BY_DISK);
  EXPECT_EQ(record->building_step, SPACE_STEP_WAITING);
  EXPECT_EQ(record->ref_type, SPACE_REF_STORAGE_POOL);
  EXPECT_STREQ(record->path, "/dev/vg1");
  EXPECT_STREQ(record->reuse_id, "reuse_2");
  EXPECT_STREQ(record->second_path, "/volume9");
  std::vector<std::string> three = {"/dev/sda", "/dev/sdb", "/dev/sdc"};
  EXPECT_EQ(Items(record->drives), three);
  // The device list starts with the drives and continues with the given devices, five entries in
  // this order. The drive list keeps its three.
  three.insert(three.end(), {"/dev/md2", "/dev/md3"});
  EXPECT_EQ(Items(record->devices), three);
  // This form leaves the device type, RAID type and reference path as allocated.
  EXPECT_EQ(record->dev_type, SPACE_DEV_NONE);
  EXPECT_EQ(record->raid_type, RAID_TYPE_NONE);
  EXPECT_STREQ(record->reference_path, "");

  int count = 0;
  RecordPtr files = BuildFiles(&count);
  // The count is asserted before files is used, since the pointer would be null without a build
  // file.
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(files->path, "/dev/vg1");
  EXPECT_EQ(files->pid, getpid());
  EXPECT_STREQ(files->reuse_id, "reuse_2");
  EXPECT_EQ(Items(files->devices), three);
  EXPECT_EQ(Items(files->drives).size(), 3u);
}

TEST(ProgressRecord, DeviceFormStoresDeviceRaidTypeAndReferencePath) {
  SimNas nas;
  StorageUtil util;
  ListPtr drives = MakeList({"/dev/sda", "/dev/sdb"});
  util.ProgressBegin(SPACE_TASK_CREATE, SPACE_STEP_WAITING, SPACE_DEV_RAID, SPACE_REF_VOLUME, RAID_TYPE_1,
                     drives.get(), "/dev/md2", "/volume1", "", "", nullptr, 0);
  const _space_build_obj_* record = util.GetProgressRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->dev_type, SPACE_DEV_RAID);
  EXPECT_EQ(record->raid_type, RAID_TYPE_1);
  EXPECT_STREQ(record->reference_path, "/volume1");
  // No device list is passed here, so the record's devices are just the drives.
  EXPECT_EQ(Items(record->devices), Items(drives.get()));
  RecordPtr files = BuildFiles();
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->raid_type, RAID_TYPE_1);
  EXPECT_STREQ(files->reference_path, "/volume1");
}

TEST(ProgressRecord, LongTextsAreTruncatedToTheirFields) {
  SimNas nas;
  StorageUtil util;
  // 300 characters exceed each of the fields, and a different letter per text would reveal one
  // field running over into another.
  const std::string path(300, 'p'), reference(300, 'r'), reuse(300, 'u'), second(300, 's');
  util.ProgressBegin(SPACE_TASK_REPAIR, SPACE_STEP_WAITING, SPACE_DEV_ZQV, SPACE_REF_VOLUME, RAID_TYPE_5, nullptr,
                     path, reference, reuse, second, nullptr, 0);
  const _space_build_obj_* record = util.GetProgressRecord();
  ASSERT_NE(record, nullptr);
  // The paths keep 256 characters and the other two texts 127. Comparing them as strings also
  // shows that the cut text is still terminated.
  EXPECT_EQ(std::string(record->path), path.substr(0, 256));
  EXPECT_EQ(std::string(record->reference_path), reference.substr(0, 127));
  EXPECT_EQ(std::string(record->reuse_id), reuse.substr(0, 127));
  EXPECT_EQ(std::string(record->second_path), second.substr(0, 256));
  RecordPtr files = BuildFiles();
  ASSERT_NE(files, nullptr);
  // The file must hold the same shortened path as the record, since the path is what identifies a
  // build file in later searches.
  EXPECT_EQ(std::string(files->path), path.substr(0, 256));
}

TEST(ProgressRecord, UpdatesWriteStepsDevicesValuesAndCounts) {
  SimNas nas;
  StorageUtil util;
  ListPtr drives = MakeList({"/dev/sda", "/dev/sdb"});
  BeginTask(util, "/dev/vg1", drives.get(), 2);
  // The pointer is taken once and read after each update, because updates change the record in
  // place.
  _space_build_obj_* record = util.GetProgressRecord();

  // The repeated /dev/md2 is stored once. The new list also replaces the old devices, so the two
  // drives written at the beginning are gone from it.
  ListPtr rebuilding = MakeList({"/dev/md2", "/dev/md2", "/dev/md3"});
  util.ProgressUpdate(static_cast<_space_building_step_>(3), rebuilding.get());
  EXPECT_EQ(record->building_step, 3);
  EXPECT_EQ(Items(record->devices), (std::vector<std::string>{"/dev/md2", "/dev/md3"}));
  EXPECT_EQ(Items(BuildFiles()->devices), (std::vector<std::string>{"/dev/md2", "/dev/md3"}));

  // The cast picks the overload that takes a list.
  util.ProgressUpdate(static_cast<_space_building_step_>(4), static_cast<QLIBSZLIST*>(nullptr));
  EXPECT_EQ(record->building_step, 3);  // a null list changes nothing

  util.ProgressUpdate(static_cast<_space_building_step_>(5), std::string("/dev/md3"));
  EXPECT_EQ(record->building_step, 3);  // the text form changes only the build file
  EXPECT_EQ(BuildFiles()->building_step, 5);

  // A value of -1 means that the status is left alone, so it keeps the 2 given at the beginning.
  // The 9 in the next call is stored.
  util.ProgressUpdate(static_cast<_space_building_step_>(6), -1);
  EXPECT_EQ(record->status, 2);
  util.ProgressUpdate(static_cast<_space_building_step_>(6), 9);
  EXPECT_EQ(record->status, 9);
  EXPECT_EQ(BuildFiles()->building_step, 6);

  util.ProgressStepCountSet(1, 3);
  RecordPtr files = BuildFiles();
  EXPECT_EQ(files->finished_steps, 1);
  EXPECT_EQ(files->total_steps, 3);
  // Setting the counts must not disturb the status written before; the file is read again and
  // still shows 9.
  EXPECT_EQ(files->status, 9);
}

TEST(ProgressRecord, EndRemovesTheBuildFileButKeepsTheRecord) {
  // The status begins at 0. An end value of -1 leaves it there, 5 is stored, and 0 gives 0.
  struct Case {
    int endValue;
    int expectedStatus;
  } cases[] = {{-1, 0}, {5, 5}, {0, 0}};
  for (const Case& c : cases) {
    // A new simulated unit per case keeps build files of one case out of the count of the next.
    SimNas nas;
    StorageUtil util;
    BeginTask(util, "/dev/vg1", nullptr, 0);
    _space_build_obj_* record = util.GetProgressRecord();
    util.ProgressEnd(c.endValue);
    // The same address means that the record was neither freed nor replaced, so a caller may read
    // the final status after the end.
    EXPECT_EQ(util.GetProgressRecord(), record);
    EXPECT_EQ(record->status, c.expectedStatus) << c.endValue;
    // The count starts at -1, so the expected 0 must come from an actual read.
    int count = -1;
    BuildFiles(&count);
    EXPECT_EQ(count, 0);
  }
}

TEST(ProgressRecord, NewBeginReplacesTheRecordAndLeavesTheOldBuildFile) {
  SimNas nas;
  StorageUtil util;
  BeginTask(util, "/dev/vg1", nullptr, 3);
  // The nonzero counts and the status of 3 are there to show that the second record starts afresh
  // and inherits neither.
  util.ProgressStepCountSet(2, 4);
  BeginTask(util, "/dev/vg2", nullptr, 0);
  const _space_build_obj_* record = util.GetProgressRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->path, "/dev/vg2");
  EXPECT_EQ(record->finished_steps, 0);
  EXPECT_EQ(record->status, 0);
  int count = 0;
  RecordPtr files = BuildFiles(&count);
  // Starting on another path does not end the first operation on disk: the files for /dev/vg1 and
  // /dev/vg2 both exist, although the object now holds just the second record.
  EXPECT_EQ(count, 2);
}

TEST(ProgressRecord, WithoutARecordEveryOperationDoesNothing) {
  SimNas nas;
  StorageUtil fresh;
  ListPtr devices = MakeList({"/dev/md2"});
  // Resetting here limits the count to the five operations below, which are called on an object
  // that was never begun.
  zelo::sim::ResetCallCounts();
  fresh.ProgressUpdate(SPACE_STEP_WAITING, devices.get());
  fresh.ProgressUpdate(SPACE_STEP_WAITING, std::string("/dev/md2"));
  fresh.ProgressUpdate(SPACE_STEP_WAITING, 1);
  fresh.ProgressStepCountSet(1, 2);
  fresh.ProgressEnd(0);
  EXPECT_EQ(fresh.GetProgressRecord(), nullptr);
  // Without a record the operations must not reach the platform at all, neither to write a file
  // nor to remove one.
  EXPECT_EQ(BuildFileCalls(), 0);

  // A failed allocation leaves the object in the same state: no record, no build file.
  nas.FailCall("ZELOSpaceBuildFileObjAlloc", 1, 0x0500);
  StorageUtil util;
  BeginTask(util, "/dev/vg1", devices.get());
  // The begin reports nothing to its caller, so the null record is the sign that it failed. The
  // two calls after it must cope with that.
  EXPECT_EQ(util.GetProgressRecord(), nullptr);
  util.ProgressStepCountSet(1, 2);
  util.ProgressEnd(0);
  int count = -1;
  BuildFiles(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceBuildFileSet"), 0);
}

TEST(ProgressRecord, FailedBuildFileWritesDoNotStopTheOperation) {
  SimNas nas;
  // Each write of a new build file fails from here on, including the one made by the begin.
  nas.FailEvery("ZELOSpaceBuildFileSet", 0x0500);
  StorageUtil util;
  ListPtr drives = MakeList({"/dev/sda"});
  BeginTask(util, "/dev/vg1", drives.get(), 0);
  ASSERT_NE(util.GetProgressRecord(), nullptr);
  util.ProgressStepCountSet(1, 2);
  // Progress goes on in memory: the count is stored even though no file was created.
  EXPECT_EQ(util.GetProgressRecord()->finished_steps, 1);
}

// ---- the pool reuse id of a progress record ----

TEST(ProgressReuseId, IsLookedUpFromThePoolBehindTheSpace) {
  SimNas nas;
  // Reuse ids follow the order of creation, so the first pool is reuse_1 and the second reuse_2.
  // Two pools are needed to show that the right one is found and not merely the first.
  zelo::test::BuiltSpace first = nas.AddHybridPool(3, 1);
  zelo::test::BuiltSpace second = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  struct Case {
    _space_reference_type_ refType;
    std::string path;
    const char* expected;
  } cases[] = {
      {SPACE_REF_VOLUME, first.volumes[0], "reuse_1"},
      {SPACE_REF_VOLUME, second.volumes[0], "reuse_2"},
      {SPACE_REF_STORAGE_POOL, second.path, "reuse_2"},
      {SPACE_REF_VOLUME, "/volume77", ""},  // no such space: empty, the begin goes on
  };
  for (const Case& c : cases) {
    StorageUtil util;
    // The empty reuse id is what asks for the lookup. A volume is traced to the pool it lies on,
    // and a pool's own path works directly.
    util.ProgressBegin(SPACE_TASK_REPAIR, SPACE_STEP_WAITING, c.refType, c.path, nullptr, 0, "", "", nullptr,
                       nullptr);
    ASSERT_NE(util.GetProgressRecord(), nullptr) << c.path;
    EXPECT_STREQ(util.GetProgressRecord()->reuse_id, c.expected) << c.path;
    // The objects do not end their progress, so build files pile up over the loop. The search by
    // path picks the one for this case instead of the head of the list.
    _space_build_search_ criteria{c.path.c_str(), nullptr};
    RecordPtr files = BuildFiles();
    const _space_build_obj_* file = ZELOSpaceBuildFileSearch(files.get(), &criteria);
    ASSERT_NE(file, nullptr) << c.path;
    EXPECT_STREQ(file->reuse_id, c.expected) << c.path;
  }
}

TEST(ProgressReuseId, DeviceFormLooksUpByTheReferencePath) {
  SimNas nas;
  nas.AddHybridPool(3, 1);
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3, 1);
  StorageUtil util;
  // The two paths point to different pools: /dev/vg1 is the first, while the reference path is a
  // volume on the second. Getting reuse_2 proves that the reference path decides.
  util.ProgressBegin(SPACE_TASK_EXPAND_BY_DISK, SPACE_STEP_WAITING, SPACE_DEV_ZQV, SPACE_REF_VOLUME, RAID_TYPE_5,
                     nullptr, "/dev/vg1", pool.volumes[0], "", "", nullptr, 0);
  EXPECT_STREQ(util.GetProgressRecord()->reuse_id, "reuse_2");
}

TEST(ProgressReuseId, CreationAndAGivenIdLookNothingUp) {
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3, 1);
  // The reset comes after the pool is built, so that calls made during the setup cannot count as
  // lookups.
  zelo::sim::ResetCallCounts();
  StorageUtil creating;
  // The volume exists and could be resolved, yet a creation task leaves the id empty.
  creating.ProgressBegin(SPACE_TASK_CREATE, SPACE_STEP_WAITING, SPACE_REF_VOLUME, pool.volumes[0], nullptr, 0, "", "",
                         nullptr, nullptr);
  EXPECT_STREQ(creating.GetProgressRecord()->reuse_id, "");
  StorageUtil given;
  // The given id is stored as it stands, even though it differs from the id of the pool that holds
  // this volume.
  given.ProgressBegin(SPACE_TASK_REPAIR, SPACE_STEP_WAITING, SPACE_REF_VOLUME, pool.volumes[0], nullptr, 0, "reuse_9",
                      "", nullptr, nullptr);
  EXPECT_STREQ(given.GetProgressRecord()->reuse_id, "reuse_9");
  // Both counts cover the two objects above, so neither the creation nor the given id queried the
  // platform for a pool.
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceInfoFilter"), 0);
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceStoagePoolReuseIDGet"), 0);
}
