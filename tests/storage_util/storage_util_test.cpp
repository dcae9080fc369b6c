// StorageUtil: the progress record and its build file, and the shared helpers.
#include "storage_util/storage_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "operation_target/operation_target.h"
#include "support/sim_nas.h"
#include "zelo/buildfile.h"
#include "zelo/fs.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/volume.h"

using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using zelo::test::SimNas;

namespace {

using ListPtr = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;
using RecordPtr = std::unique_ptr<_space_build_obj_, decltype(&ZELOSpaceBuildFileObjFree)>;

// The owner is made after the last push, so it frees the list at its final address.
ListPtr MakeList(const std::vector<std::string>& items) {
  QLIBSZLIST* list = QLIBCSzListAlloc(4);
  for (const std::string& item : items) QLIBCSzListPush(&list, item.c_str());  // a push may move the list
  return ListPtr(list, QLIBCSzListFree);
}

// Copies the texts, so the result stays valid after the list is freed, as in
// Items(BuildFiles()->devices), where the record dies at the end of the expression.
std::vector<std::string> Items(const QLIBSZLIST* list) {
  std::vector<std::string> items;
  for (int i = 0; i < QLIBCSzListCount(list); ++i) items.emplace_back(QLIBCSzListGet(list, i));
  return items;
}

// Every build file on the NAS, as the platform's readers see them.
RecordPtr BuildFiles(int* count = nullptr) {
  _space_build_obj_* head = nullptr;
  // The call's return value is the number of files, and the tests expect 0 when there are none;
  // head then stays null unless the call sets it.
  int n = ZELOSpaceBuildFileGet(&head);
  if (count) *count = n;
  return RecordPtr(head, ZELOSpaceBuildFileObjFree);
}

// The second form, as the task runners call it.
void BeginTask(StorageUtil& util, const std::string& path, QLIBSZLIST* drives, int value = 0,
               const std::string& reuseId = "reuse_1", QLIBSZLIST* devices = nullptr) {
  // The default reuse id is not empty, which keeps the pool lookup out of tests that are not about
  // it; the second path is left empty.
  util.ProgressBegin(SPACE_TASK_REPAIR, SPACE_STEP_WAITING, SPACE_REF_STORAGE_POOL, path, drives, value, reuseId, "",
                     devices, nullptr);
}

// Adds up the calls that create or change build files. The reading call is left out, so looking at
// the files with BuildFiles does not disturb the sum.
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
  // Three drives and two devices, so the record's device list must come out with five entries,
  // drives first, while its drive list keeps three.
  ListPtr drives = MakeList({"/dev/sda", "/dev/sdb", "/dev/sdc"});
  ListPtr devices = MakeList({"/dev/md2", "/dev/md3"});
  util.ProgressBegin(SPACE_TASK_EXPAND_BY_DISK, SPACE_STEP_WAITING, SPACE_REF_STORAGE_POOL, "/dev/vg1", drives.get(), 7,
                     "reuse_2", "/volume9", devices.get(), nullptr);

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
  // From here on the vector holds five texts: the three drives followed by md2 and md3, the
  // expected content of the device list.
  three.insert(three.end(), {"/dev/md2", "/dev/md3"});
  EXPECT_EQ(Items(record->devices), three);
  // This form leaves the device type, RAID type and reference path as allocated.
  EXPECT_EQ(record->dev_type, SPACE_DEV_NONE);
  EXPECT_EQ(record->raid_type, RAID_TYPE_NONE);
  EXPECT_STREQ(record->reference_path, "");

  int count = 0;
  // The file is read back through the platform, which shows that the begin also wrote the record
  // out and did not only keep it in memory.
  RecordPtr files = BuildFiles(&count);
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
  // This form takes the device type before the reference type, then the RAID type, and after the
  // drives the space path and the reference path. The empty reuse id stays empty because a
  // creation looks nothing up.
  util.ProgressBegin(SPACE_TASK_CREATE, SPACE_STEP_WAITING, SPACE_DEV_RAID, SPACE_REF_VOLUME, RAID_TYPE_1, drives.get(),
                     "/dev/md2", "/volume1", "", "", nullptr, 0);
  const _space_build_obj_* record = util.GetProgressRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->dev_type, SPACE_DEV_RAID);
  EXPECT_EQ(record->raid_type, RAID_TYPE_1);
  EXPECT_STREQ(record->reference_path, "/volume1");
  // With no extra devices given, the device list is just the drives.
  EXPECT_EQ(Items(record->devices), Items(drives.get()));
  RecordPtr files = BuildFiles();
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->raid_type, RAID_TYPE_1);
  EXPECT_STREQ(files->reference_path, "/volume1");
}

TEST(ProgressRecord, LongTextsAreTruncatedToTheirFields) {
  SimNas nas;
  StorageUtil util;
  // Each text is longer than its field and uses its own letter, so both a wrong length and a
  // swapped field would show. Of 300 characters the two path fields keep 256, and the reference
  // path and reuse id keep 127.
  const std::string path(300, 'p'), reference(300, 'r'), reuse(300, 'u'), second(300, 's');
  util.ProgressBegin(SPACE_TASK_REPAIR, SPACE_STEP_WAITING, SPACE_DEV_ZQV, SPACE_REF_VOLUME, RAID_TYPE_5, nullptr, path,
                     reference, reuse, second, nullptr, 0);
  const _space_build_obj_* record = util.GetProgressRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::string(record->path), path.substr(0, 256));
  EXPECT_EQ(std::string(record->reference_path), reference.substr(0, 127));
  EXPECT_EQ(std::string(record->reuse_id), reuse.substr(0, 127));
  EXPECT_EQ(std::string(record->second_path), second.substr(0, 256));
  // The written file must carry the same cut path, since the platform finds a build file by its
  // path.
  RecordPtr files = BuildFiles();
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(std::string(files->path), path.substr(0, 256));
}

TEST(ProgressRecord, UpdatesWriteStepsDevicesValuesAndCounts) {
  SimNas nas;
  StorageUtil util;
  ListPtr drives = MakeList({"/dev/sda", "/dev/sdb"});
  // The begin stores the value 2 as status; the later steps check when that number is kept and
  // when it is replaced.
  BeginTask(util, "/dev/vg1", drives.get(), 2);
  // One pointer serves for the whole test because updates change the record in place and do not
  // allocate a new one.
  _space_build_obj_* record = util.GetProgressRecord();

  // The duplicate md2 is dropped, so three entries become two, and the new list replaces the
  // drives that the begin had put into the device list.
  ListPtr rebuilding = MakeList({"/dev/md2", "/dev/md2", "/dev/md3"});
  util.ProgressUpdate(static_cast<_space_building_step_>(3), rebuilding.get());
  EXPECT_EQ(record->building_step, 3);
  EXPECT_EQ(Items(record->devices), (std::vector<std::string>{"/dev/md2", "/dev/md3"}));
  EXPECT_EQ(Items(BuildFiles()->devices), (std::vector<std::string>{"/dev/md2", "/dev/md3"}));

  // The cast names the list overload; the step must stay 3 because the update returns before it
  // touches anything.
  util.ProgressUpdate(static_cast<_space_building_step_>(4), static_cast<QLIBSZLIST*>(nullptr));
  EXPECT_EQ(record->building_step, 3);  // a null list changes nothing

  // The file now says step 5 while the record still says 3, so the two can differ after this
  // overload.
  util.ProgressUpdate(static_cast<_space_building_step_>(5), std::string("/dev/md3"));
  EXPECT_EQ(record->building_step, 3);  // the text form changes only the build file
  EXPECT_EQ(BuildFiles()->building_step, 5);

  // A value of -1 means no new status, so the 2 from the begin stays; the 9 that follows is
  // stored.
  util.ProgressUpdate(static_cast<_space_building_step_>(6), -1);
  EXPECT_EQ(record->status, 2);
  util.ProgressUpdate(static_cast<_space_building_step_>(6), 9);
  EXPECT_EQ(record->status, 9);
  EXPECT_EQ(BuildFiles()->building_step, 6);

  // Writing the step counts must not disturb the status: the file shows 1 of 3 steps and still the
  // 9 from before.
  util.ProgressStepCountSet(1, 3);
  RecordPtr files = BuildFiles();
  EXPECT_EQ(files->finished_steps, 1);
  EXPECT_EQ(files->total_steps, 3);
  EXPECT_EQ(files->status, 9);
}

TEST(ProgressRecord, EndRemovesTheBuildFileButKeepsTheRecord) {
  struct Case {
    int endValue;
    // The record starts at status 0. An end value of -1 is not stored, so 0 remains; 5 and 0 are
    // stored as given.
    int expectedStatus;
  } cases[] = {{-1, 0}, {5, 5}, {0, 0}};
  for (const Case& c : cases) {
    SimNas nas;
    StorageUtil util;
    BeginTask(util, "/dev/vg1", nullptr, 0);
    _space_build_obj_* record = util.GetProgressRecord();
    util.ProgressEnd(c.endValue);
    // The record is the same object after the end, so a caller can still read the final status
    // from it.
    EXPECT_EQ(util.GetProgressRecord(), record);
    EXPECT_EQ(record->status, c.expectedStatus) << c.endValue;
    // Starting at -1 makes the 0 below meaningful: it can only come from a read that found no
    // build file.
    int count = -1;
    BuildFiles(&count);
    EXPECT_EQ(count, 0);
  }
}

TEST(ProgressRecord, NewBeginReplacesTheRecordAndLeavesTheOldBuildFile) {
  SimNas nas;
  StorageUtil util;
  BeginTask(util, "/dev/vg1", nullptr, 3);
  // Gives the first record counts and a status that are not zero, so that anything carried over
  // into the second would show.
  util.ProgressStepCountSet(2, 4);
  BeginTask(util, "/dev/vg2", nullptr, 0);
  const _space_build_obj_* record = util.GetProgressRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->path, "/dev/vg2");
  EXPECT_EQ(record->finished_steps, 0);
  EXPECT_EQ(record->status, 0);
  int count = 0;
  RecordPtr files = BuildFiles(&count);
  // The first task was never ended, so its file for /dev/vg1 remains next to the new one for
  // /dev/vg2.
  EXPECT_EQ(count, 2);
}

TEST(ProgressRecord, WithoutARecordEveryOperationDoesNothing) {
  SimNas nas;
  StorageUtil fresh;
  ListPtr devices = MakeList({"/dev/md2"});
  // Counting starts after the setup, so a sum of zero speaks for the calls on the fresh object
  // alone.
  zelo::sim::ResetCallCounts();
  fresh.ProgressUpdate(SPACE_STEP_WAITING, devices.get());
  fresh.ProgressUpdate(SPACE_STEP_WAITING, std::string("/dev/md2"));
  fresh.ProgressUpdate(SPACE_STEP_WAITING, 1);
  fresh.ProgressStepCountSet(1, 2);
  fresh.ProgressEnd(0);
  EXPECT_EQ(fresh.GetProgressRecord(), nullptr);
  // The sum must be checked before the second half, where a begin does call the allocation.
  EXPECT_EQ(BuildFileCalls(), 0);

  // A failed allocation leaves the object in the same state: no record, no build file.
  nas.FailCall("ZELOSpaceBuildFileObjAlloc", 1, 0x0500);
  StorageUtil util;
  // The begin meets the failed allocation and must return without a record; the calls after it
  // then find nothing to work on.
  BeginTask(util, "/dev/vg1", devices.get());
  EXPECT_EQ(util.GetProgressRecord(), nullptr);
  util.ProgressStepCountSet(1, 2);
  util.ProgressEnd(0);
  int count = -1;
  BuildFiles(&count);
  EXPECT_EQ(count, 0);
  // The writing step is never reached when there is no record to write.
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceBuildFileSet"), 0);
}

TEST(ProgressRecord, FailedBuildFileWritesDoNotStopTheOperation) {
  SimNas nas;
  // Each write to the build file fails, yet the record in memory must exist and go on taking
  // updates: 1 finished step of 2.
  nas.FailEvery("ZELOSpaceBuildFileSet", 0x0500);
  StorageUtil util;
  ListPtr drives = MakeList({"/dev/sda"});
  BeginTask(util, "/dev/vg1", drives.get(), 0);
  ASSERT_NE(util.GetProgressRecord(), nullptr);
  util.ProgressStepCountSet(1, 2);
  EXPECT_EQ(util.GetProgressRecord()->finished_steps, 1);
}

// ---- the pool reuse id of a progress record ----

TEST(ProgressReuseId, IsLookedUpFromThePoolBehindTheSpace) {
  SimNas nas;
  // The pools get their reuse ids in the order they are built, so the first is reuse_1 and the
  // second reuse_2.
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
    // The empty reuse id is what starts the lookup; the reference type and path say which space to
    // search for.
    util.ProgressBegin(SPACE_TASK_REPAIR, SPACE_STEP_WAITING, c.refType, c.path, nullptr, 0, "", "", nullptr, nullptr);
    ASSERT_NE(util.GetProgressRecord(), nullptr) << c.path;
    EXPECT_STREQ(util.GetProgressRecord()->reuse_id, c.expected) << c.path;
    // Passes of this loop begin tasks without ending them, so the file is searched by its path and
    // not taken from the head of the list.
    _space_build_search_ criteria{c.path.c_str(), nullptr};
    RecordPtr files = BuildFiles();
    const _space_build_obj_* file = ZELOSpaceBuildFileSearch(files.get(), &criteria);
    ASSERT_NE(file, nullptr) << c.path;
    EXPECT_STREQ(file->reuse_id, c.expected) << c.path;
  }
}

TEST(ProgressReuseId, DeviceFormLooksUpByTheReferencePath) {
  SimNas nas;
  // This pool is there only to take reuse_1, so the expected reuse_2 cannot come from simply
  // picking the first pool found.
  nas.AddHybridPool(3, 1);
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3, 1);
  StorageUtil util;
  // The space path and the reference path point to different places; the answer must follow the
  // volume given as reference path, which lies on the second pool.
  util.ProgressBegin(SPACE_TASK_EXPAND_BY_DISK, SPACE_STEP_WAITING, SPACE_DEV_ZQV, SPACE_REF_VOLUME, RAID_TYPE_5,
                     nullptr, "/dev/vg1", pool.volumes[0], "", "", nullptr, 0);
  EXPECT_STREQ(util.GetProgressRecord()->reuse_id, "reuse_2");
}

TEST(ProgressReuseId, CreationAndAGivenIdLookNothingUp) {
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3, 1);
  // Building the pool may use the lookup calls itself, so the counts are cleared before the two
  // begins.
  zelo::sim::ResetCallCounts();
  StorageUtil creating;
  // The volume exists and a lookup would find reuse_1, but a creation must leave the id empty.
  creating.ProgressBegin(SPACE_TASK_CREATE, SPACE_STEP_WAITING, SPACE_REF_VOLUME, pool.volumes[0], nullptr, 0, "", "",
                         nullptr, nullptr);
  EXPECT_STREQ(creating.GetProgressRecord()->reuse_id, "");
  StorageUtil given;
  // A given id is taken as it is, even though the pool's own id differs from it.
  given.ProgressBegin(SPACE_TASK_REPAIR, SPACE_STEP_WAITING, SPACE_REF_VOLUME, pool.volumes[0], nullptr, 0, "reuse_9",
                      "", nullptr, nullptr);
  EXPECT_STREQ(given.GetProgressRecord()->reuse_id, "reuse_9");
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceInfoFilter"), 0);
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceStoagePoolReuseIDGet"), 0);
}

// ---- texts and ids ----

TEST(UtilTexts, NumberOfAUIId) {
  // 130 letters run past the 128 characters that the scan covers, and with no digit at the
  // stopping place the answer is 0.
  std::string longWord(130, 'x');
  struct Case {
    const char* id;
    int expected;
  } cases[] = {{"reuse_12", 12},     {"volume_3", 3}, {"ssd_cache", 0}, {"", 0},
               {"pool_007x", 7},     {"a1b2", 1},     {nullptr, 0},     {"reuse_99999999999", INT_MAX},
               {longWord.c_str(), 0}};
  // The first run of digits counts: "a1b2" gives 1 and "pool_007x" gives 7. A number too large for
  // an int is held at INT_MAX, and null or a text without digits gives 0.
  for (const Case& c : cases) EXPECT_EQ(StorageUtil::ToUISpaceNumID(c.id), c.expected) << (c.id ? c.id : "null");
  // Past 128 characters without a digit or an end, the number is read where the scan stopped.
  std::string late = std::string(128, 'x') + "42";
  // The scan stops at index 128, which is exactly where "42" begins.
  EXPECT_EQ(StorageUtil::ToUISpaceNumID(late.c_str()), 42);
  // Here index 128 holds another letter, so the conversion fails at once and the digits behind it
  // are not searched for.
  std::string lateWord = std::string(128, 'x') + "x42";
  EXPECT_EQ(StorageUtil::ToUISpaceNumID(lateWord.c_str()), 0);
}

TEST(UtilTexts, ContainerAndRaidLevelNames) {
  // The numeric 6 stands for a value without a name of its own; it falls to "unknown" just as
  // SPACE_CTN_NONE does.
  for (auto [type, text] : {std::pair{SPACE_CTN_INTERNAL, "internal"}, std::pair{SPACE_CTN_EBOX, "ebox"},
                            std::pair{SPACE_CTN_CROSS, "cross"}, std::pair{SPACE_CTN_NONE, "unknown"},
                            std::pair{static_cast<_space_container_type_>(6), "unknown"}})
    EXPECT_EQ(StorageUtil::CtnTypeToStr(type), text) << type;
  // The levels are single bits, so 3, a mix of two of them, has no name and gives an empty text,
  // like 0 and the unnamed bit 128.
  struct Case {
    int level;
    const char* text;
  } levels[] = {{1, "raid_0"},       {2, "raid_1"},   {4, "raid_5"}, {8, "raid_6"}, {16, "raid_10"},
                {32, "raid_linear"}, {64, "raid_k6"}, {3, ""},       {0, ""},       {128, ""}};
  for (const Case& c : levels)
    EXPECT_EQ(StorageUtil::GetRaidLevelStr(static_cast<_tag_raid_type_>(c.level)), c.text) << c.level;
}

TEST(UtilTexts, RaidLevelOfOneArray) {
  // Both members end their chain with a null next pointer, so each array below has either one
  // member or none.
  _tag_raid_disk_ spare{"/dev/sdd5", RAID_DISK_SPARE, 3, nullptr};
  _tag_raid_disk_ normal{"/dev/sdc5", RAID_DISK_NORMAL, 2, nullptr};
  // Among these cases a mirror designed for one disk is called "basic", and the "+spare" ending
  // appears for RAID 5 but not for RAID 6 with the same spare member.
  struct Case {
    _tag_raid_type_ level;
    int designed;
    _tag_raid_disk_* members;
    const char* text;
  } cases[] = {{RAID_TYPE_1, 1, nullptr, "basic"},       {RAID_TYPE_1, 2, nullptr, "raid_1"},
               {RAID_TYPE_5, 3, &spare, "raid_5+spare"}, {RAID_TYPE_5, 3, &normal, "raid_5"},
               {RAID_TYPE_6, 4, &spare, "raid_6"},       {static_cast<_tag_raid_type_>(128), 2, nullptr, ""}};
  for (const Case& c : cases) {
    // The record and its members live on the stack and must not be passed to a platform free
    // function.
    _tag_raid_info_ raid{};
    raid.level = c.level;
    raid.designed_disk_count = c.designed;
    raid.members = c.members;
    EXPECT_EQ(StorageUtil::GetRaidLevelStr(&raid), c.text) << c.level << "/" << c.designed;
  }
  // The cast chooses the overload that takes an array; a null array gives an empty text.
  EXPECT_EQ(StorageUtil::GetRaidLevelStr(static_cast<const _tag_raid_info_*>(nullptr)), "");
}

TEST(UtilTexts, LayoutNames) {
  SimNas nas;
  // The device type decides first. Types 2 and 6 follow the RAID type, where a mirror of one disk
  // is "basic"; type 3 is "basic" even with RAID type 8; types 0 and 5 give an empty text; type 1
  // is named by how many disks may fail.
  struct Case {
    int devType, raidType, count;
    const char* text;
  } cases[] = {{2, 2, 1, "basic"},
               {2, 2, 2, "raid_1"},
               {6, 4, 3, "raid_5"},
               {3, 8, 4, "basic"},
               {5, 2, 2, ""},
               {0, 4, 3, ""},
               {1, 4, 3, "zqv_with_1_disk_protect"},
               {1, 8, 4, "zqv_with_2_disk_protect"},
               {1, 1, 2, "zqv_without_disk_protect"},
               {1, 2, 1, "zqv_without_disk_protect"}};
  for (const Case& c : cases) {
    EXPECT_EQ(StorageUtil::GetRaidTypeStr(static_cast<_space_dev_type_>(c.devType),
                                          static_cast<_tag_raid_type_>(c.raidType), c.count),
              c.text)
        << c.devType << "/" << c.raidType << "/" << c.count;
  }
}

TEST(UtilTexts, UnknownHybridProtectionIsLogged) {
  SimNas nas;
  // Makes the platform's protection query answer 3, a number without a name, which ordinary RAID
  // levels in the layout test do not produce.
  nas.Mutate([](Json::Value& w) { w["decisions"]["ZELOSpaceZQVDiskProtectGetByRaidLevel"] = 3; });
  EXPECT_EQ(StorageUtil::GetRaidTypeStr(SPACE_DEV_ZQV, RAID_TYPE_5, 3), "unknown_zqv");
  EXPECT_TRUE(nas.LogContains("unknown zqv type: 3"));
}

TEST(UtilTexts, LayoutOfASpaceRecord) {
  SimNas nas;
  zelo::test::BuiltSpace hybrid = nas.AddHybridPool(3, 1);
  zelo::test::BuiltSpace mirror = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  zelo::test::BuiltSpace basic = nas.AddBasicSpace();
  // The layout is read from a complete space record here, so the device type, RAID level and disk
  // count come from the simulated pool and are not passed in.
  for (auto [path, text] : {std::pair{hybrid.path, "zqv_with_1_disk_protect"}, std::pair{mirror.path, "raid_1"},
                            std::pair{basic.path, "basic"}}) {
    _space_info_* found = nullptr;
    ASSERT_EQ(ZELOSpaceInfoGet(path.c_str(), &found), 1);
    // The owner is made anew in each pass and frees that pass's record at its end.
    std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)> space(found, ZELOSpaceInfoFree);
    EXPECT_EQ(StorageUtil::GetRaidTypeStr(space.get()), text) << path;
  }
  // Only the device type is set. The count of 0 is not the count of 1 that turns a mirror into
  // "basic", so the fallback level shows as "raid_1".
  _space_info_ bare{};
  bare.dev_type = SPACE_DEV_RAID;
  EXPECT_EQ(StorageUtil::GetRaidTypeStr(&bare), "raid_1");  // no array: level 2 and count 0
  EXPECT_EQ(StorageUtil::GetRaidTypeStr(static_cast<const _space_info_*>(nullptr)), "");
}

TEST(UtilTexts, FileSystemNames) {
  SimNas nas;
  // An id without a usable file system name, whether 0, 16 or 99, gives "unknown" and not an empty
  // text.
  for (auto [type, text] : {std::pair{3, "btrfs"}, std::pair{2, "ext4"}, std::pair{1, "ext3"}, std::pair{0, "unknown"},
                            std::pair{16, "unknown"}, std::pair{99, "unknown"}})
    EXPECT_EQ(StorageUtil::FsTypeToStr(static_cast<_tag_FSTYPE>(type)), text) << type;
  // The names come from the platform, so when that call fails even btrfs, which worked above,
  // turns into "unknown".
  nas.FailEvery("ZELOFSGetFSNameById", 0x0500);
  EXPECT_EQ(StorageUtil::FsTypeToStr(FS_TYPE_BTRFS), "unknown");
}

TEST(UtilTexts, DeviceNamesNumbersAndJoinedLists) {
  // Writable arrays are used because the result points into the argument: for "/dev/" it is the
  // address of the terminator at offset 5, not null. Only a text without a slash gives null.
  char drive[] = "/dev/sda";
  char trailing[] = "/dev/";
  char bare[] = "sda";
  EXPECT_STREQ(StorageUtil::GetDevName(drive), "sda");
  EXPECT_EQ(StorageUtil::GetDevName(trailing), trailing + 5);
  EXPECT_STREQ(StorageUtil::GetDevName(trailing), "");
  EXPECT_EQ(StorageUtil::GetDevName(bare), nullptr);
  // The largest 64-bit value must keep all its 20 digits, so it may not pass through a signed or
  // narrower type.
  EXPECT_EQ(StorageUtil::StrSize(18446744073709551615ULL), "18446744073709551615");
  EXPECT_EQ(StorageUtil::UllToStr(0), "0");
  SimNas nas;
  ListPtr three = MakeList({"/dev/sda", "/dev/sdb", "/dev/sdc"});
  ListPtr empty = MakeList({});
  EXPECT_EQ(StorageUtil::GetDisksString(three.get()), "/dev/sda,/dev/sdb,/dev/sdc");
  EXPECT_EQ(StorageUtil::GetSpacesString(three.get()), "/dev/sda,/dev/sdb,/dev/sdc");
  // An empty list and a null one both give an empty text, with no stray comma.
  EXPECT_EQ(StorageUtil::GetDisksString(empty.get()), "");
  EXPECT_EQ(StorageUtil::GetSpacesString(nullptr), "");
}

TEST(UtilTexts, ErrorBlockOfAResponse) {
  struct Case {
    const char* section;
    const char* key;
    int line;
    // A line of 0 leaves the "line" member out, and a null section or key gives an empty object.
    const char* expected;
  } cases[] = {{"error", "error_subject", 184, R"({"key":"error_subject","line":184,"sec":"error"})"},
               {"error", "error_subject", 0, R"({"key":"error_subject","sec":"error"})"},
               {"error", nullptr, 5, "{}"},
               {nullptr, "error_subject", 5, "{}"}};
  for (const Case& c : cases) {
    Json::Value response;
    // An old value is put in first so that the empty-object cases prove a replacement and not just
    // an untouched response.
    response["errinfo"] = "old";
    StorageUtil::CGIErrno(response, c.section, c.key, c.line);
    Json::Value expected;
    // Comparing parsed values keeps the order of the members and the spacing out of the test.
    ASSERT_TRUE(Json::Reader().parse(c.expected, expected));
    EXPECT_EQ(response["errinfo"], expected) << c.expected;
  }
}

TEST(UtilTexts, UIIdsOfEveryKindOfSpace) {
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3, 1);
  std::string lun = nas.AddIscsiLun(pool);
  zelo::test::BuiltSpace unused = nas.AddUnusedRaid(2, RAID_TYPE_1);
  zelo::test::BuiltSpace cache = nas.AddSsdCache(2);
  // An array is named "md" and a number; cutting two characters leaves the number that the ids of
  // unused arrays and caches end with.
  const std::string unusedNumber = unused.arrays[0].substr(2), cacheNumber = cache.arrays[0].substr(2);
  struct Case {
    _space_reference_type_ type;
    std::string path;
    std::string expected;
  } cases[] = {
      {SPACE_REF_STORAGE_POOL, pool.path, "reuse_1"},
      {SPACE_REF_VOLUME, pool.volumes[0], "volume_1"},
      {SPACE_REF_ISCSI, lun, "iscsilun_" + lun.substr(lun.rfind('/') + 1)},
      {SPACE_REF_UNUSED, unused.path, "pool_" + unusedNumber},
      {SPACE_REF_SSD_CACHE, cache.path, "ssd_" + cacheNumber},
      {SPACE_REF_VOLUME, pool.path, "reuse_1"},  // a path of another kind names that space
      {SPACE_REF_VOLUME, "/volume9", ""},
      {SPACE_REF_VOLUME, "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StorageUtil::ToUISpaceID(c.type, c.path.c_str()), c.expected) << c.path;
  EXPECT_EQ(StorageUtil::ToUISpaceID(SPACE_REF_VOLUME, nullptr), "");

  // Every space on the unit is listed, so the overload for a record is checked against the one for
  // a type and path on each kind of space built above.
  _space_info_* list = nullptr;
  ASSERT_GT(ZELOSpaceInfoEnum(SPACE_REF_ALL, &list), 0);
  std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)> spaces(list, ZELOSpaceInfoFree);
  for (const _space_info_* s = list; s; s = s->next) {
    EXPECT_EQ(StorageUtil::ToUISpaceID(s), StorageUtil::ToUISpaceID(s->ref_type, s->reference_path)) << s->space_path;
    // Without this check two empty ids would count as agreeing.
    EXPECT_FALSE(StorageUtil::ToUISpaceID(s).empty()) << s->space_path;
  }
  EXPECT_EQ(StorageUtil::ToUISpaceID(static_cast<const _space_info_*>(nullptr)), "");
}

TEST(UtilTexts, VolumeDisplayNames) {
  SimNas nas;
  // The word for a volume is set to one that could not be built into the code, which shows that
  // the name is read from the texts file.
  nas.WriteFile("/usr/zelo/zeloman/webman/texts/enu/strings", "[volume]\nvolume=\"Datenträger\"\n");
  // Registers a share that lies on /volume1 but is reached as /share/Public, so its path gives the
  // share's name and not a volume number.
  nas.Mutate([](Json::Value& w) {
    Json::Value share;
    share["name"] = "Public";
    share["path"] = "/share/Public";
    share["volume"] = "/volume1";
    w["shares"].append(share);
  });
  struct Case {
    const char* path;
    bool ok;
    const char* name;
    const char* log;
  } cases[] = {
      {"/volume3", true, "Datenträger 3", nullptr},
      {"/volume12/photos", true, "Datenträger 12", nullptr},
      {"/share/Public", true, "Public", nullptr},
      {"/share/Public/2024", true, "Public", nullptr},
      {"/share/Gone", false, "keep", "Fail to get share name by share path [/share/Gone]"},
      {"/tmp/other", true, "", nullptr},
      {"relative", false, "keep", "Fail to parse volume path from [relative]"},
      {nullptr, false, "keep", "Bad parameters"},
  };
  for (const Case& c : cases) {
    // The marker is set again for each case: a failed call must leave it alone, while "/tmp/other"
    // succeeds and clears it to an empty text.
    std::string name = "keep";
    EXPECT_EQ(StorageUtil::GetVolDisplayName(c.path, name), c.ok) << (c.path ? c.path : "null");
    EXPECT_EQ(name, c.name) << (c.path ? c.path : "null");
    if (c.log) {
      EXPECT_TRUE(nas.LogContains(c.log)) << c.log;
    }
  }
}

// ---- drive state ----

TEST(UtilDrives, DrivesInASpace) {
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3, 1);
  std::string free = nas.AddDrive();
  _space_info_* found = nullptr;
  ASSERT_EQ(ZELOSpaceInfoGet(pool.path.c_str(), &found), 1);
  std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)> space(found, ZELOSpaceInfoFree);
  const std::string a = "/dev/" + pool.drives[0], b = "/dev/" + pool.drives[1], f = "/dev/" + free;

  EXPECT_TRUE(StorageUtil::IsDiskInSpace(a.c_str(), space.get()));
  EXPECT_FALSE(StorageUtil::IsDiskInSpace(f.c_str(), space.get()));
  // A drive whose state cannot be read counts as not in the space, and the failure is logged.
  EXPECT_FALSE(StorageUtil::IsDiskInSpace("/dev/sdz", space.get()));
  EXPECT_TRUE(nas.LogContains("Failed to get disk status: [/dev/sdz]"));

  // The list form is true only if each drive belongs to the space, so one free drive in the list
  // is enough for false.
  ListPtr members = MakeList({a.c_str(), b.c_str()});
  ListPtr mixed = MakeList({a.c_str(), f.c_str()});
  ListPtr empty = MakeList({});
  EXPECT_TRUE(StorageUtil::IsDiskInSpace(members.get(), space.get()));
  EXPECT_FALSE(StorageUtil::IsDiskInSpace(mixed.get(), space.get()));
  // An empty list is false too, although no drive in it contradicts the question.
  EXPECT_FALSE(StorageUtil::IsDiskInSpace(empty.get(), space.get()));
  EXPECT_FALSE(StorageUtil::IsDiskInSpace(static_cast<QLIBSZLIST*>(nullptr), space.get()));
  EXPECT_FALSE(StorageUtil::IsDiskInSpace(members.get(), nullptr));
}

TEST(UtilDrives, AFailedOrSpareMemberStillBelongsToTheSpace) {
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3, 1);
  // Marks one member as failed and another as spare; the third stays normal, so the loop below
  // covers all three states.
  nas.Mutate([](Json::Value& w) {
    w["arrays"][0]["members"][0]["state"] = RAID_DISK_FAILED;
    w["arrays"][0]["members"][1]["state"] = RAID_DISK_SPARE;
  });
  _space_info_* found = nullptr;
  ASSERT_EQ(ZELOSpaceInfoGet(pool.path.c_str(), &found), 1);
  std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)> space(found, ZELOSpaceInfoFree);
  for (const std::string& drive : pool.drives)
    EXPECT_TRUE(StorageUtil::IsDiskInSpace(("/dev/" + drive).c_str(), space.get())) << drive;
}

TEST(UtilDrives, UnusedDrives) {
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3, 1);
  zelo::test::BuiltSpace cache = nas.AddSsdCache(2);
  std::vector<std::string> free = nas.AddDrives(3);
  auto dev = [](const std::string& name) { return "/dev/" + name; };
  // Registers free[1] for this very process. The check is given our own pid and must not count our
  // own registration as use.
  TargetInfoWrapper* mine = nullptr;
  ASSERT_EQ(ZELOStgOperationTargetRegisterDisk(&mine, dev(free[1]).c_str()), 0);
  // Another process holds free[2] as an operation target until the test is done.
  int ready[2], done[2];
  // Two pipes order the processes: through "ready" the child reports that it has registered, and
  // through "done" the parent lets it go.
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t holder = fork();
  if (holder == 0) {
    // The child must drop its copy of the writing end. Otherwise its read on "done" would never
    // see the end of the pipe, and the parent would wait for it forever.
    close(done[1]);
    TargetInfoWrapper* theirs = nullptr;
    char byte = ZELOStgOperationTargetRegisterDisk(&theirs, dev(free[2]).c_str()) == 0 ? 1 : 0;
    // After reporting, the child blocks in the read and so keeps its registration. When the parent
    // closes "done", the read returns 0, which is not an error.
    if (write(ready[1], &byte, 1) != 1 || read(done[0], &byte, 1) < 0) _exit(1);
    // Leaves with _exit so that the child runs neither exit handlers nor the destructors of
    // objects it shares in copy with the parent, such as the simulated unit.
    _exit(0);
  }
  char registered = 0;
  // Waits until the child has tried to register. Without this the case with free[2] could run too
  // early and find the drive unused.
  ASSERT_EQ(read(ready[0], &registered, 1), 1);
  ASSERT_EQ(registered, 1);
  // A drive counts as used when it belongs to a pool or a cache, or when another process holds it.
  // One used drive spoils the list, and an empty list counts as unused.
  struct Case {
    std::vector<std::string> drives;
    bool unused;
  } cases[] = {
      {{dev(free[0])}, true},
      {{dev(free[0]), dev(free[1])}, true},   // registered by this process
      {{dev(free[0]), dev(free[2])}, false},  // registered by another process
      {{dev(free[0]), dev(pool.drives[0])}, false},
      {{dev(cache.drives[1])}, false},
      {{}, true},
  };
  for (const Case& c : cases) {
    ListPtr list = MakeList(c.drives);
    EXPECT_EQ(StorageUtil::IsDiskUnused(list.get(), getpid()), c.unused) << testing::PrintToString(c.drives);
  }
  // Closing the last writing end wakes the child, and waitpid then collects it. This has to come
  // after the cases, which need the child's registration.
  close(done[1]);
  waitpid(holder, nullptr, 0);
  ZELOStgOperationTargetRelease(&mine);
  // Null is refused, unlike the empty list above, which counts as unused.
  EXPECT_FALSE(StorageUtil::IsDiskUnused(nullptr, getpid()));
  // If the spaces cannot be listed, the answer is false even for a drive that is in none: what is
  // unknown is not reported as unused.
  nas.FailEvery("ZELOSpacePoolCacheInfoEnum", 0x0500);
  ListPtr one = MakeList({"/dev/sdz"});
  EXPECT_FALSE(StorageUtil::IsDiskUnused(one.get(), getpid()));
  EXPECT_TRUE(nas.LogContains("Fail to enum space info"));
}

namespace {

// A drive that carries the pool of an earlier system: a metadata block and an md partition 5
// whose superblock names the old host.
std::string AddOldSystemDrive(SimNas& nas, const std::string& hostname, bool withPartition = true,
                              const zelo::test::DriveSpec& spec = zelo::test::DriveSpec()) {
  std::string name = nas.AddDrive(spec);
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      if (d["name"].asString() != name) continue;
      d["zelo_block"]["reuse_id"] = "reuse_4";
      d["zelo_block"]["space_path"] = "/dev/vg4";
      // Without the partition the drive carries only the metadata block, a case that the check
      // must not report.
      if (!withPartition) continue;
      Json::Value p;
      p["number"] = 5;
      p["use"] = "md";
      p["sb"]["uuid"] = "0ld-uu1d";
      p["sb"]["hostname"] = hostname;
      d["partitions"].append(p);
    }
  });
  // Returns the path and not the name, because the calls under test take paths.
  return "/dev/" + name;
}

}  // namespace

TEST(UtilDrives, DrivesWithASpaceOfAnEarlierSystem) {
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3, 1);  // live pool drives have no block
  std::string old = AddOldSystemDrive(nas, "OLDNAS");
  std::string nameless = AddOldSystemDrive(nas, "");
  std::string noLayout = AddOldSystemDrive(nas, "X", false);
  std::string live = "/dev/" + pool.drives[0];
  // The order matters: the two reported drives must come out in list order, with the live drive
  // and the one without partitions skipped between them.
  ListPtr list = MakeList({live.c_str(), old.c_str(), noLayout.c_str(), nameless.c_str()});
  Json::Value result;
  EXPECT_TRUE(StorageUtil::IsDiskDetectedOldInfo(list.get(), result));
  Json::Value expected;
  // The empty host name in the second drive's superblock is shown as "unknown".
  ASSERT_TRUE(zelo::fromString(expected, R"([{"disk_path":")" + old + R"(","hostname":"OLDNAS"},)" +
                                             R"({"disk_path":")" + nameless + R"(","hostname":"unknown"}])"));
  EXPECT_EQ(result["detected_disks"], expected);

  // The overload for a single path answers only yes or no and gives no details.
  EXPECT_TRUE(StorageUtil::IsDiskDetectedOldInfo(old.c_str()));
  EXPECT_FALSE(StorageUtil::IsDiskDetectedOldInfo(live.c_str()));
  ListPtr none = MakeList({live.c_str(), noLayout.c_str()});
  // The result still holds the two drives from the first call; a call that finds nothing must
  // replace them with an empty array.
  EXPECT_FALSE(StorageUtil::IsDiskDetectedOldInfo(none.get(), result));
  EXPECT_TRUE(result["detected_disks"].isArray() && result["detected_disks"].empty());
}

// An NVMe drive's partitions are "nvme0n1p5", never "nvme0n15".
TEST(UtilDrives, AnNvmeDriveWithASpaceOfAnEarlierSystem) {
  SimNas nas;
  zelo::test::DriveSpec nvme;
  nvme.name = "nvme0n1";
  nvme.ssd = true;
  nvme.port = 7;
  nvme.slot = 1;
  nvme.pciSlot = 0;
  std::string old = AddOldSystemDrive(nas, "OLDNAS", true, nvme);
  // Makes sure that the simulated unit kept the given name, since the test means nothing with a
  // "/dev/sd" drive.
  ASSERT_EQ(old, "/dev/nvme0n1");
  ListPtr list = MakeList({old.c_str()});
  Json::Value result;
  ASSERT_TRUE(StorageUtil::IsDiskDetectedOldInfo(list.get(), result));
  // The host name can be read only if partition 5 was opened under its right name.
  EXPECT_EQ(result["detected_disks"][0]["hostname"], "OLDNAS");
}

TEST(UtilDrives, EarlierSystemCheckFailures) {
  SimNas nas;
  std::string old = AddOldSystemDrive(nas, "OLDNAS");
  ListPtr list = MakeList({old.c_str()});
  struct Case {
    const char* call;
    const char* log;
  } cases[] = {{"ZELOSpaceBlockAlloc", "Failed to allocate memory for zeloblock"},
               {"PartitionZeloLayoutEnum", "Failed to get zelo partition list"},
               {"QLIBCSzListAlloc", "failed to allocated list"}};
  // Each failing call stands for one step of the check, and each must end in false with its own
  // log line, never in a found space.
  for (const Case& c : cases) {
    // Clears the fault of the case before, so that only one call fails at a time.
    nas.ClearFaults();
    nas.FailEvery(c.call, 0x0500);
    Json::Value result;
    // The list form is handed a finished list, so a failed list allocation is tested through the
    // path form, which has to build a list of its own.
    bool found = std::string(c.call) == "QLIBCSzListAlloc" ? StorageUtil::IsDiskDetectedOldInfo(old.c_str())
                                                           : StorageUtil::IsDiskDetectedOldInfo(list.get(), result);
    EXPECT_FALSE(found) << c.call;
    EXPECT_TRUE(nas.LogContains(c.log)) << c.call;
  }
  nas.ClearFaults();
  Json::Value result;
  EXPECT_FALSE(StorageUtil::IsDiskDetectedOldInfo(nullptr, result));
  // Even a refused call leaves an array in the result, so a reader of the response may loop over
  // it without a check.
  EXPECT_TRUE(result["detected_disks"].isArray());
  EXPECT_TRUE(nas.LogContains("Bad Parameter: disk list is NULL"));
  EXPECT_FALSE(StorageUtil::IsDiskDetectedOldInfo(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(nas.LogContains("bad parameters: disk path"));
}

TEST(UtilDrives, ServicePolicyOfVolumes) {
  SimNas nas;
  nas.AddHybridPool(3, 2);
  // Index 1 is /volume2, the only volume here that is set not to follow the policy.
  nas.Mutate([](Json::Value& w) { w["volumes"][1]["service_policy"] = false; });
  // Three separate lists of one volume each, all on the stack; /volume9 does not exist and must
  // count as not obeying.
  tag_ZELOVOLINFOLIST first{"/volume1", "", nullptr}, second{"/volume2", "", nullptr}, gone{"/volume9", "", nullptr};
  EXPECT_TRUE(StorageUtil::IsObeyServicePolicy(&first));
  EXPECT_FALSE(StorageUtil::IsObeyServicePolicy(&second));
  EXPECT_FALSE(StorageUtil::IsObeyServicePolicy(&gone));
  EXPECT_FALSE(StorageUtil::IsObeyServicePolicy(nullptr));
}

// ---- RAID resync speed ----

namespace {

constexpr const char* kRaidSettings = "/usr/zelo/etc/raid_setting.conf";
constexpr const char* kScrubbing = "/usr/zelo/etc/data_scrubbing.conf";

// Checks the return value and hands back the JSON even after a failure, so callers can look at
// what was filled in by then.
Json::Value ResyncSpeed(bool expectedResult) {
  StorageUtil util;
  Json::Value result;
  EXPECT_EQ(util.GetRAIDResyncSpeed(result), expectedResult);
  return result;
}

}  // namespace

TEST(UtilResync, SpeedsAreShownInThousands) {
  SimNas nas;
  nas.WriteFile(kRaidSettings,
                "[ResyncSpeed]\nresync_speed_option=resync_custom\nmax_resync_speed=600000\nmin_resync_speed=10000\n");
  // The file holds 600000 and 10000, and the answer divides by 1000, giving 600 and 10.
  Json::Value result = ResyncSpeed(true);
  EXPECT_EQ(result["speed_option"], "resync_custom");
  EXPECT_EQ(result["speed_max"], 600);
  EXPECT_EQ(result["speed_min"], 10);
  // The division cuts the rest off, so 1999 becomes 1, and a text that is no number reads as 0
  // without failing the call.
  nas.WriteFile(kRaidSettings,
                "[ResyncSpeed]\nresync_speed_option=resync_faster\nmax_resync_speed=1999\nmin_resync_speed=x\n");
  result = ResyncSpeed(true);
  EXPECT_EQ(result["speed_max"], 1);
  EXPECT_EQ(result["speed_min"], 0);
}

TEST(UtilResync, MissingSectionWritesTheDefaults) {
  SimNas nas;
  // No settings file has been written, so this read must report the missing section, store the
  // defaults and still succeed.
  Json::Value result = ResyncSpeed(true);
  EXPECT_EQ(result["speed_option"], "resync_slower");
  EXPECT_EQ(result["speed_max"], 600);
  EXPECT_EQ(result["speed_min"], 10);
  EXPECT_TRUE(nas.LogContains("Section 'ResyncSpeed' in file '/usr/zelo/etc/raid_setting.conf' not found"));
  // The defaults are now in the file: the next read finds the section.
  nas.ClearLogs();
  result = ResyncSpeed(true);
  EXPECT_EQ(result["speed_max"], 600);
  EXPECT_FALSE(nas.LogContains("not found"));
}

TEST(UtilResync, Failures) {
  SimNas nas;
  // With no section in the file the defaults have to be written, and a failure to do so fails the
  // whole read.
  nas.FailEvery("ZELORaidDefaultResyncSpeedSet", 0x0500);
  ResyncSpeed(false);
  EXPECT_TRUE(nas.LogContains("Failed to set default resync speed section in file '/usr/zelo/etc/raid_setting.conf'"));
  nas.ClearFaults();

  // The section exists but lacks the maximum. That is an error and not a reason to write the
  // defaults, and the stored "resync_custom" does not reach the result.
  nas.WriteFile(kRaidSettings, "[ResyncSpeed]\nresync_speed_option=resync_custom\nmin_resync_speed=10000\n");
  Json::Value result = ResyncSpeed(false);
  EXPECT_TRUE(nas.LogContains("Failed to get value of key 'max_resync_speed' in hash 'ResyncSpeed'"));
  EXPECT_EQ(result["speed_option"], "resync_slower");  // the defaults stay
  EXPECT_EQ(result["speed_max"], 600);

  nas.FailEvery("QLIBCHashAlloc", 0x0500);
  ResyncSpeed(false);
  EXPECT_TRUE(nas.LogContains("Failed to allocate hash"));
}

TEST(UtilResync, CeilingIsLoweredToTheFloor) {
  // With a floor of 1000 and a ceiling of 200000, the old ceiling is handed back and the new one
  // is 1000. A floor of 0 changes nothing. If the ceiling cannot be read, 600000 is reported in
  // its place and the lowering goes on.
  struct Case {
    Json::Value speeds;   // world "md_sync_speed"
    const char* failing;  // a call made to fail, or null
    bool ok;
    int oldMax;
    int maxAfter;
    const char* log;
  };
  auto speeds = [](int min, int max) {
    Json::Value v;
    v["min"] = min;
    v["max"] = max;
    return v;
  };
  const Case cases[] = {
      {speeds(1000, 200000), nullptr, true, 200000, 1000, nullptr},
      {speeds(0, 200000), nullptr, true, 200000, 200000, nullptr},
      {speeds(1000, 200000), "RAIDGlobalSyncSpeedMinGet", false, -7, 200000, "Failed to get md sync min speed"},
      {speeds(1000, 200000), "RAIDGlobalSyncSpeedMaxGet", true, 600000, 1000, "Failed to get md sync max speed"},
      {speeds(1000, 200000), "RAIDGlobalSyncSpeedMaxSet", false, 200000, 200000,
       "Failed to set md sync max speed to 1000"},
  };
  for (const Case& c : cases) {
    // Each case gets its own unit, because the speeds and the injected failure would otherwise
    // carry over.
    SimNas nas;
    nas.Mutate([&](Json::Value& w) { w["md_sync_speed"] = c.speeds; });
    if (c.failing) nas.FailEvery(c.failing, 0x0500);
    StorageUtil util;
    // The -7 shows whether the output was written: it survives only where reading the floor fails.
    // When the final set fails, the old ceiling has already been handed back.
    int oldMax = -7;
    EXPECT_EQ(util.IsGetAndSetMdSyncSpeedMaxSuccess(oldMax), c.ok) << (c.failing ? c.failing : "-");
    EXPECT_EQ(oldMax, c.oldMax) << (c.failing ? c.failing : "-");
    EXPECT_EQ(nas.World()["md_sync_speed"]["max"], c.maxAfter) << (c.failing ? c.failing : "-");
    if (c.log) {
      EXPECT_TRUE(nas.LogContains(c.log)) << c.log;
    }
  }
}

// ---- data scrubbing ----

namespace {

// The status is written in quotes so that an empty text or a trailing blank, as in "1 ", reaches
// the reader unchanged.
std::string ScrubbingGeneral(const std::string& status, const std::string& order = "vg1 vg2") {
  return "[ScrubbingGeneral]\nschedulestarttime=1700000000\nschedulenextstarttime=1700600000\n"
         "scheduleplan=monthly\nscheduleinterval=30\nscheduleenabled=1\nscheduleruntimeoption=all_day\n"
         "schedulestatus=\"" +
         status + "\"\nraid5datascrubbingschedule=" + order + "\n";
}

}  // namespace

TEST(UtilScrubbing, SchedulePlanAsJson) {
  SimNas nas;
  // The order mixes a tab and a double blank; both separate names, and the double blank must not
  // produce an empty entry.
  nas.WriteFile(kScrubbing, ScrubbingGeneral("1", "vg2\tvg1  md3"));
  StorageUtil util;
  Json::Value result;
  ASSERT_TRUE(util.GetDataScrubbingSchedulePlan(result));
  Json::Value expected;
  ASSERT_TRUE(zelo::fromString(expected, R"({"start_time":1700000000,"next_start_time":1700600000,
      "schedule_plan":"monthly","interval":30,"schedule_enabled":1,"run_time_option":"all_day",
      "sche_is_running":true,"sche_pool_order":["vg2","vg1","md3"]})"));
  EXPECT_EQ(result, expected);
}

TEST(UtilScrubbing, RunningOnlyForAnExactStatusOfZeroOneOrThree) {
  // The whole text has to match, so "13" and "1 " are not running although they begin with an
  // accepted digit; an empty status counts as running.
  struct Case {
    const char* status;
    bool running;
  } cases[] = {{"0", true},   {"1", true},   {"2", false},   {"3", true},  {"", true},
               {"1 ", false}, {"-1", false}, {"abc", false}, {"13", false}};
  for (const Case& c : cases) {
    SimNas nas;
    nas.WriteFile(kScrubbing, ScrubbingGeneral(c.status));
    StorageUtil util;
    Json::Value result;
    ASSERT_TRUE(util.GetDataScrubbingSchedulePlan(result)) << "[" << c.status << "]";
    EXPECT_EQ(result["sche_is_running"].asBool(), c.running) << "[" << c.status << "]";
  }
}

TEST(UtilScrubbing, SchedulePlanFailures) {
  SimNas nas;
  StorageUtil util;
  Json::Value result;
  EXPECT_TRUE(util.GetDataScrubbingSchedulePlan(result)) << "an unwritten section reads as the unit shipped it";
  nas.FailCall("ZELOSpaceDataScrubbingGetSection", 2, 0x0500);
  EXPECT_FALSE(util.GetDataScrubbingSchedulePlan(result));
  EXPECT_TRUE(nas.LogContains("Scrubbing:Failed to get section 'ScrubbingGeneral'"));

  std::string withoutPlan = ScrubbingGeneral("0");
  // Cuts out the whole line with its line break, so the rest of the section stays well formed and
  // only this key is missing.
  withoutPlan.erase(withoutPlan.find("scheduleplan="), std::string("scheduleplan=monthly\n").size());
  nas.WriteFile(kScrubbing, withoutPlan);
  EXPECT_FALSE(util.GetDataScrubbingSchedulePlan(result));
  EXPECT_TRUE(nas.LogContains("Scrubbing:Failed to get value of key 'scheduleplan' in hash 'ScrubbingGeneral'"));

  nas.WriteFile(kScrubbing, ScrubbingGeneral("0"));
  // The pool order is split with this call, so when it fails the whole read fails and no shortened
  // order is reported.
  nas.FailEvery("QLIBCStrTok", 0x0500);
  EXPECT_FALSE(util.GetDataScrubbingSchedulePlan(result));
  nas.ClearFaults();

  // A different error code is used here, and the log line must repeat it, which shows that the
  // platform's error is read and not a fixed text.
  nas.FailEvery("QLIBCHashAlloc", 0x0D00);
  EXPECT_FALSE(util.GetDataScrubbingSchedulePlan(result));
  EXPECT_TRUE(nas.LogContains("Scrubbing:Failed to allocate hash[0x0D00 sim:"));
}

TEST(UtilScrubbing, SettingTheScheduleKeepsTheOtherSettings) {
  SimNas nas;
  zelo::test::BuiltSpace first = nas.AddHybridPool(3, 1);
  zelo::test::BuiltSpace second = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  nas.WriteFile(kScrubbing, ScrubbingGeneral("0", "vg1"));
  // The two pools get opposite flags, so a value written to the wrong section would show.
  Json::Value spaces;
  ASSERT_TRUE(zelo::fromString(spaces, R"([{"space_path":")" + first.path + R"(","scheduled":"1"},
      {"space_path":")" + second.path + R"(","scheduled":"0"}])"));
  StorageUtil util;
  ASSERT_TRUE(util.SetDataScrubbingSchedule(spaces, "vg2 vg1"));

  Json::Value plan;
  ASSERT_TRUE(util.GetDataScrubbingSchedulePlan(plan));
  // The plan and the interval were not part of the call. Still finding "monthly" and 30 shows that
  // only the pool order was changed in the general section.
  EXPECT_EQ(plan["schedule_plan"], "monthly");
  EXPECT_EQ(plan["interval"], 30);
  Json::Value order;
  ASSERT_TRUE(zelo::fromString(order, R"(["vg2","vg1"])"));
  EXPECT_EQ(plan["sche_pool_order"], order);
  // Each pool has a section named after the last part of its path: /dev/vg1 is stored under "vg1".
  for (auto [section, scheduled] : {std::pair{"vg1", "1"}, std::pair{"vg2", "0"}}) {
    std::unique_ptr<QLIBSZHASH, decltype(&QLIBCHashFree)> hash(QLIBCHashAlloc(8), QLIBCHashFree);
    ASSERT_EQ(ZELOSpaceDataScrubbingGetSection(section, hash.get()), 1) << section;
    EXPECT_STREQ(QLIBCHashGet(hash.get(), "scheduled"), scheduled) << section;
  }
  // The configuration update runs once for the whole call and not once for each space.
  EXPECT_EQ(nas.Events("data_scrubbing_config_update").size(), 1u);
}

TEST(UtilScrubbing, SettingTheScheduleStopsAtTheFirstFailure) {
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3, 1);
  nas.WriteFile(kScrubbing, ScrubbingGeneral("0", "vg1"));
  Json::Value spaces;
  // Three elements: a real pool, a path without a space, and a bare number. The call must stop at
  // the second, after the first has been stored.
  ASSERT_TRUE(zelo::fromString(spaces, R"([{"space_path":")" + pool.path + R"(","scheduled":"1"},
      {"space_path":"/dev/vg9","scheduled":"1"}, 7])"));
  StorageUtil util;
  EXPECT_FALSE(util.SetDataScrubbingSchedule(spaces, "vg9"));
  EXPECT_TRUE(nas.LogContains("Can't find space for [/dev/vg9]"));
  std::unique_ptr<QLIBSZHASH, decltype(&QLIBCHashFree)> hash(QLIBCHashAlloc(8), QLIBCHashFree);
  EXPECT_EQ(ZELOSpaceDataScrubbingGetSection("vg1", hash.get()), 1);  // the first stays set
  // The hash is emptied before it is used again, so a value left from section vg1 cannot pass for
  // one of the general section.
  QLIBCHashRemoveAll(hash.get());
  ZELOSpaceDataScrubbingGetSection("ScrubbingGeneral", hash.get());
  EXPECT_STREQ(QLIBCHashGet(hash.get(), "raid5datascrubbingschedule"), "vg1");  // order unchanged
  // The update comes last, so a call that stops early must not announce a new configuration.
  EXPECT_TRUE(nas.Events("data_scrubbing_config_update").empty());

  // An element that is not an object names no space.
  Json::Value odd;
  ASSERT_TRUE(zelo::fromString(odd, "[7]"));
  EXPECT_FALSE(util.SetDataScrubbingSchedule(odd, "vg1"));
  EXPECT_TRUE(nas.LogContains("Can't find space for []"));
}

TEST(UtilScrubbing, SettingTheScheduleFailures) {
  struct Case {
    const char* call;
    const char* log;
  } cases[] = {
      {"ZELOSpaceDataScrubbingScheduleSet", "Scrubbing:Failed to set data scrubbing schedule"},
      {"ZELOSpaceDataScrubbingSetSection", "Scrubbing:Fail to modify section 'ScrubbingGeneral'"},
      {"ZELOSpaceDataScrubbingConfigUpdate", "Scrubbing:Faild to updata config"},
      {"QLIBCHashAlloc", "Scrubbing:Failed to allocate hash[0x0500"},
  };
  // One failure for each step: storing a space's flag, writing the order, announcing the update,
  // and allocating the hash. Each must end in false with its own message.
  for (const Case& c : cases) {
    SimNas nas;
    zelo::test::BuiltSpace pool = nas.AddHybridPool(3, 1);
    Json::Value spaces;
    ASSERT_TRUE(zelo::fromString(spaces, R"([{"space_path":")" + pool.path + R"(","scheduled":"1"}])"));
    // The failure is switched on only after the pool is built, so that it hits the call under test
    // and not the setup.
    nas.FailEvery(c.call, 0x0500);
    StorageUtil util;
    EXPECT_FALSE(util.SetDataScrubbingSchedule(spaces, "vg1")) << c.call;
    EXPECT_TRUE(nas.LogContains(c.log)) << c.call;
  }
}

TEST(UtilDrives, ABlockOnALiveArrayNamesThisUnit) {
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3, 1);
  // Puts a metadata block on a drive that is still in a running pool. Without the block such
  // drives are passed over, as the earlier test shows.
  nas.Mutate([&](Json::Value& w) {
    w["drives"][0]["zelo_block"]["reuse_id"] = "reuse_1";
    w["unit"]["hostname"] = "demo-nas";
  });
  const std::string drive = "/dev/" + pool.drives[0];
  ListPtr list = MakeList({drive.c_str()});
  Json::Value result;
  ASSERT_TRUE(StorageUtil::IsDiskDetectedOldInfo(list.get(), result));
  // The array is this unit's own, so the name reported is the unit's current host name.
  EXPECT_EQ(result["detected_disks"][0]["hostname"], "demo-nas");
  EXPECT_EQ(result["detected_disks"][0]["disk_path"], drive);
}
