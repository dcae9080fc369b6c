// The action log: for each operation and stage, the event and notification it records.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "action_log.h"
#include "support/sim_nas.h"

using ZELO::QMX::STORAGE_MANAGER::ActionLog;
using ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER;
using zelo::test::SimNas;

namespace {

using Texts = std::vector<std::string>;
using Values = std::map<std::string, std::string>;

// Runs ActionLog operations on a simulated NAS and compares the events and notifications they
// leave in its event file with expected ones. Two large tests describe operations as Row tables,
// and CheckRow calls each row once for start, done and failed and once for a stage that must write
// nothing. The remaining tests cover single situations: unknown paths, failing notifications,
// several replacements and the helpers that build names. Tests build their own Nas, whose drive
// letters and pool and volume numbers supply the expected texts, and List owns the string lists
// passed to the operations.
struct List {
  explicit List(std::initializer_list<const char*> items) {
    for (const char* item : items) QLIBCSzListPush(&list, item);
  }
  ~List() { QLIBCSzListFree(list); }
  // This initializer runs before the constructor body, so the pushes there already have a list to
  // add to.
  QLIBSZLIST* list = QLIBCSzListAlloc(8);
};

// A NAS with a hybrid pool on sda-sdc ("Storage Pool 1", volume 1), two free drives, and an
// SSD cache on md3.
struct Nas {
  // Members are built in declaration order. nas must come first because the others are made from
  // it, and the pool has to take sda to sdc before fresh is added, or the drives would no longer
  // be Disk 4 and Disk 5.
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddHybridPool(3);
  std::vector<std::string> fresh = nas.AddDrives(2);  // sdd, sde: Disk 4, Disk 5
  zelo::test::BuiltSpace cache = nas.AddSsdCache(2);

  // Removing the file makes the next count start from nothing. The result is ignored because no
  // file may have been written yet.
  void ClearEvents() const { std::remove(nas.Path("/.platform/events.jsonl").c_str()); }
};

// One moment of an operation: stage and result go into LOG_PARAMETER, and name only marks the
// failure message.
struct Stage {
  const char* name;
  int stage;
  bool result;
};
// The order is fixed: a position in this array is also the index into Row's ids and tags. Start
// carries a false result, which shows that an operation under way is not reported as failed.
const Stage kStages[] = {{"start", 1, false}, {"done", 2, true}, {"failed", 2, false}};

// The expectations for one operation. The call usually captures locals of the test by reference,
// so a row must not outlive the test that builds it.
struct Row {
  const char* name;
  std::function<void(ActionLog&, LOG_PARAMETER&)> call;
  unsigned long ids[3];  // start, done, failed; 0 none
  Texts startTexts;
  Texts endTexts;
  const char* tags[3];  // null: no notification at that stage
  // One set of values serves whichever stages have a tag, so a start notification is expected to
  // carry the same values as the final one.
  Values values;
  // Looked at only for the failed stage; elsewhere a hyperlink is expected to be off.
  bool failedHyperlink = false;
};

// Events are expected to carry four texts, so a shorter row is filled with empty strings: {"Volume
// 1"} becomes "Volume 1" and three empty texts. A fifth text would be cut off.
Texts Padded(Texts texts) {
  texts.resize(4);
  return texts;
}

// Checks one operation through the three stages and then one further stage. The checks do not
// abort, so a mismatch in one stage still lets the others run, and where tells which row and stage
// failed.
void CheckRow(const Nas& n, const Row& row) {
  for (const Stage& s : kStages) {
    n.ClearEvents();
    // A new ActionLog per stage keeps anything the object might remember from reaching the next
    // one.
    ActionLog log;
    LOG_PARAMETER param{s.result, s.stage};
    row.call(log, param);
    // The index is the distance from the start of kStages, which works only while the loop
    // variable is a reference into the array and not a copy.
    const int index = static_cast<int>(&s - kStages);
    const std::string where = std::string(row.name) + " " + s.name;
    auto logs = n.nas.Events("log");
    EXPECT_EQ(logs.size(), row.ids[index] == 0 ? 0u : 1u) << where;
    // The count check above does not stop the function, so this guard keeps a missing event from
    // being indexed.
    if (row.ids[index] != 0 && logs.size() == 1) {
      EXPECT_EQ(logs[0]["id"].asUInt64(), row.ids[index]) << where;
      // Level 3 is expected only for an end stage with a false result. The start stage has a false
      // result too but stays at level 1.
      EXPECT_EQ(logs[0]["level"].asInt(), (s.stage == 2 && !s.result) ? 3 : 1) << where;
      EXPECT_EQ(logs[0]["facility"].asInt(), 1) << where;
      Texts texts;
      for (const auto& t : logs[0]["texts"]) texts.push_back(t.asString());
      // Done and failed share endTexts. Start has its own list because some operations name more
      // at the beginning: ConvertZQVToPool lists the drives only there.
      EXPECT_EQ(texts, Padded(s.stage == 1 ? row.startTexts : row.endTexts)) << where;
    }
    auto notes = n.nas.Events("notification");
    // A null tag means that no notification may appear, so an unexpected one fails the row as
    // well.
    EXPECT_EQ(notes.size(), row.tags[index] ? 1u : 0u) << where;
    if (row.tags[index] && notes.size() == 1) {
      EXPECT_EQ(notes[0]["tag"].asString(), row.tags[index]) << where;
      Values values;
      // The values are copied into a map and compared whole, so an extra key fails just as a
      // missing or wrong one does.
      for (const auto& key : notes[0]["values"].getMemberNames()) values[key] = notes[0]["values"][key].asString();
      EXPECT_EQ(values, row.values) << where;
      EXPECT_EQ(notes[0]["hyperlink"].asBool(), index == 2 && row.failedHyperlink) << where;
    }
  }
  // Any other stage writes nothing.
  n.ClearEvents();
  // Stage 3 is neither start nor end. Events() is read without a kind here, so log events and
  // notifications must both be absent.
  ActionLog log;
  LOG_PARAMETER other{true, 3};
  row.call(log, other);
  EXPECT_TRUE(n.nas.Events().empty()) << row.name << " stage 3";
}

}  // namespace

// Covers the operations that take their arguments one by one; those that take an input struct have
// a table of their own further down.
TEST(ActionLogOperations, EventsAndNotificationsOfEveryStage) {
  Nas n;
  List fresh{"/dev/sdd", "/dev/sde"};
  List none{};
  List pools{"/dev/vg1"};
  const std::string pool = n.pool.path;
  // The fixture's cache sits on md3, which is why the cache rows expect "SSD Cache 3". The string
  // stays alive for the whole test because the rows pass its c_str().
  const std::string md = n.cache.path;
  _space_info_* raw = nullptr;
  ZELOSpaceInfoGet("/dev/vg1/volume_1", &raw);
  // Takes over the space info so that it is freed when the test ends. The rows borrow the pointer
  // through get().
  std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)> volume(raw, ZELOSpaceInfoFree);
  const char* P = "%POOL_NAME%";
  // A fast repair differs from a plain one only in its start event, 0x1300000A instead of
  // 0x13000008. For migrations the drive list picks the event numbers: with drives 0x13000020
  // opens, and an empty or a null list both give 0x13000021. Task 11 names no RAID type and has
  // event numbers of its own.
  const std::vector<Row> rows = {
      {"Repair", [&](ActionLog& a, LOG_PARAMETER& p) { a.Repair(p, pool, fresh.list, false); },
       {0x13000008, 0x13000032, 0x13000009}, {"Storage Pool 1", "Disk 4, Disk 5"}, {"Storage Pool 1", "Disk 4, Disk 5"},
       {nullptr, "StgMgrRepairPoolDone", "StgMgrRepairPoolFail"}, {{P, "%_POOL% 1"}}},
      {"Repair fast", [&](ActionLog& a, LOG_PARAMETER& p) { a.Repair(p, pool, fresh.list, true); },
       {0x1300000A, 0x13000032, 0x13000009}, {"Storage Pool 1", "Disk 4, Disk 5"}, {"Storage Pool 1", "Disk 4, Disk 5"},
       {nullptr, "StgMgrRepairPoolDone", "StgMgrRepairPoolFail"}, {{P, "%_POOL% 1"}}},
      {"ExpandByAddDisk", [&](ActionLog& a, LOG_PARAMETER& p) { a.ExpandByAddDisk(p, pool, fresh.list); },
       {0x13000033, 0x13000028, 0x13000029}, {"Storage Pool 1", "Disk 4, Disk 5"}, {"Storage Pool 1", "Disk 4, Disk 5"},
       {nullptr, "StgMgrExpandPoolDone", "StgMgrExpandPoolFail"}, {{P, "%_POOL% 1"}}},
      {"ConvertZQVToPool", [&](ActionLog& a, LOG_PARAMETER& p) { a.ConvertZQVToPool(p, pool, fresh.list); },
       {0x13000079, 0x13000080, 0x13000081}, {"Storage Pool 1", "Disk 4, Disk 5"}, {"Storage Pool 1"},
       {nullptr, "StgMgrConvertMultiplePoolDone", "StgMgrConvertMultiplePoolFail"}, {{P, "%_POOL% 1"}}},
      {"Migrate to RAID 6 with drives",
       [&](ActionLog& a, LOG_PARAMETER& p) { a.Migrate(p, pool, fresh.list, static_cast<_space_building_task_>(10)); },
       {0x13000020, 0x13000045, 0x13000046}, {"Storage Pool 1", "RAID 6", "Disk 4, Disk 5"},
       {"Storage Pool 1", "RAID 6", "Disk 4, Disk 5"}, {nullptr, "StgMgrChangeRaidTypeDone", "StgMgrChangeRaidTypeFail"},
       {{P, "%_POOL% 1"}, {"%RAID_TYPE%", "RAID 6"}}},
      {"Migrate to RAID 5 without drives",
       [&](ActionLog& a, LOG_PARAMETER& p) { a.Migrate(p, pool, none.list, static_cast<_space_building_task_>(9)); },
       {0x13000021, 0x13000047, 0x13000048}, {"Storage Pool 1", "RAID 5"}, {"Storage Pool 1", "RAID 5"},
       {nullptr, "StgMgrChangeRaidTypeDone", "StgMgrChangeRaidTypeFail"}, {{P, "%_POOL% 1"}, {"%RAID_TYPE%", "RAID 5"}}},
      {"Migrate to ZQV-2 with a null list",
       [&](ActionLog& a, LOG_PARAMETER& p) { a.Migrate(p, pool, nullptr, SPACE_TASK_MIGRATE_ZQV2); },
       {0x13000021, 0x13000047, 0x13000048}, {"Storage Pool 1", "ZQV-2"}, {"Storage Pool 1", "ZQV-2"},
       {nullptr, "StgMgrChangeRaidTypeDone", "StgMgrChangeRaidTypeFail"}, {{P, "%_POOL% 1"}, {"%RAID_TYPE%", "ZQV-2"}}},
      {"Migrate adding a mirror",
       [&](ActionLog& a, LOG_PARAMETER& p) { a.Migrate(p, pool, fresh.list, static_cast<_space_building_task_>(11)); },
       {0x13000016, 0x13000012, 0x13000013}, {"Storage Pool 1", "Disk 4, Disk 5"}, {"Storage Pool 1", "Disk 4, Disk 5"},
       {nullptr, "StgMgrPoolAddDiskDone", "StgMgrPoolAddDiskFail"},
       {{P, "%_POOL% 1"}, {"%DISK_LIST%", "%_DISK_% 4, %_DISK_% 5"}}},
      {"ExpandPoolChild", [&](ActionLog& a, LOG_PARAMETER& p) { a.ExpandPoolChild(p, "/volume1", SPACE_REF_VOLUME); },
       {0x13000018, 0x13000010, 0x13000011}, {"Volume 1"}, {"Volume 1"},
       {nullptr, "StgMgrExpandVolumeDone", "StgMgrExpandVolumeFail"}, {{"%VOLUME_NAME%", "%_VOLUME% 1"}}, true},
      {"ExpandUnalloc", [&](ActionLog& a, LOG_PARAMETER& p) { a.ExpandUnalloc(p, pool); },
       {0x13000019, 0x13000010, 0x13000011}, {"Storage Pool 1"}, {"Storage Pool 1"},
       {nullptr, "StgMgrPoolExpandUnallocSizeDone", "StgMgrPoolExpandUnallocSizeFail"}, {{P, "%_POOL% 1"}}},
      {"Deactivate", [&](ActionLog& a, LOG_PARAMETER& p) { a.Deactivate(p, pool); },
       {0x13000108, 0x13000109, 0x13000110}, {"Storage Pool 1"}, {"Storage Pool 1"},
       {nullptr, "StrMgrPoolDeactivateDone", "StrMgrPoolDeactivateFail"}, {{P, "%_POOL% 1"}}},
      {"Delete", [&](ActionLog& a, LOG_PARAMETER& p) { a.Delete(p, "/volume1", SPACE_REF_VOLUME); },
       {0x13000017, 0x13000006, 0x13000007}, {"Volume 1"}, {"Volume 1"}, {nullptr, nullptr, "StgMgrDeleteSpaceFail"},
       {{"%SPACE_NAME%", "%_VOLUME% 1"}}},
      {"CancelCreate", [&](ActionLog& a, LOG_PARAMETER& p) { a.CancelCreate(p, pool, SPACE_REF_STORAGE_POOL); },
       {0x13000022, 0x13000041, 0x13000042}, {"Storage Pool 1"}, {"Storage Pool 1"},
       {nullptr, nullptr, "StgMgrCreateCancelFail"}, {{"%SPACE_NAME%", "%_POOL% 1"}}},
      {"CreateOnPool", [&](ActionLog& a, LOG_PARAMETER& p) { a.CreateOnPool(p, "/volume1", SPACE_REF_VOLUME, pool); },
       {0x13000039, 0x13000043, 0x13000044}, {"Volume 1", "Storage Pool 1"}, {"Volume 1", "Storage Pool 1"},
       {nullptr, nullptr, "StgMgrCreateVolumeFail"}, {{P, "%_POOL% 1"}, {"%VOLUME_NAME%", "%_VOLUME% 1"}}},
      {"CreateSingleDiskVolume",
       [&](ActionLog& a, LOG_PARAMETER& p) { a.CreateSingleDiskVolume(p, "/volume1", fresh.list); },
       {0x1300003A, 0x1300003B, 0x1300003C}, {"Volume 1"}, {"Volume 1"}, {nullptr, nullptr, "StgMgrCreateVolumeFail"},
       {{P, "%_DISK_% 4, %_DISK_% 5"}, {"%VOLUME_NAME%", "%_VOLUME% 1"}}},
      {"RepairFlashcache", [&](ActionLog& a, LOG_PARAMETER& p) { a.RepairFlashcache(p, md.c_str(), fresh.list); },
       {0x13000063, 0x13000064, 0x13000065}, {"SSD Cache 3", "Disk 4, Disk 5"}, {"SSD Cache 3", "Disk 4, Disk 5"},
       {nullptr, "StgMgrRepairCacheDone", "StgMgrRepairCacheFail"}, {{"%CACHE_NAME%", "%_SSDCACHE% 3"}}},
      {"AutoRepairFlashcache",
       [&](ActionLog& a, LOG_PARAMETER& p) { a.AutoRepairFlashcache(p, md.c_str(), fresh.list); },
       {0x13000127, 0x13000128, 0x13000129}, {"SSD Cache 3", "Disk 4, Disk 5"}, {"SSD Cache 3", "Disk 4, Disk 5"},
       {"StgMgrAutoRepairCacheStart", "StgMgrAutoRepairCacheDone", "StgMgrAutoRepairCacheFail"},
       {{"%CACHE_NAME%", "%_SSDCACHE% 3"}, {"%DISK_NAME%", "%_DISK_% 4, %_DISK_% 5"}}},
      {"MountFlashcache read-only unit", [&](ActionLog& a, LOG_PARAMETER& p) { a.MountFlashcache(p, volume.get(), true); },
       {0x13000049, 0x13000050, 0x13000051}, {"Volume 1"}, {"Volume 1"}, {nullptr, nullptr, "StgMgrMountSSDROCacheFail"},
       {{"%VOLUME_NAME%", "%_VOLUME% 1"}}},
      {"UnmountFlashcache", [&](ActionLog& a, LOG_PARAMETER& p) { a.UnmountFlashcache(p, volume.get()); },
       {0x13000052, 0x13000053, 0x13000054}, {"Volume 1"}, {"Volume 1"}, {nullptr, nullptr, "StgMgrUnmountSSDCacheFail"},
       {{"%VOLUME_NAME%", "%_VOLUME% 1"}}},
      {"VolumeRWTransfer", [&](ActionLog& a, LOG_PARAMETER& p) { a.VolumeRWTransfer(p, "/volume1"); },
       {0x116000EA, 0x116000EB, 0x116000EC}, {"1"}, {"1"},
       {nullptr, "volume_transfer_rw_notify_success", "volume_transfer_rw_notify_fail"},
       {{"%VOLUME_NAME%", "%_VOLUME% 1"}}},
      {"DoDataScrubbing", [&](ActionLog& a, LOG_PARAMETER& p) { a.DoDataScrubbing(p, volume.get()); },
       {0x13000119, 0, 0}, {"Storage Pool 1"}, {}, {nullptr, nullptr, nullptr}, {}},
      {"OptimizePool", [&](ActionLog& a, LOG_PARAMETER& p) { a.OptimizePool(p, pool); }, {0x13000116, 0, 0},
       {"Storage Pool 1"}, {}, {nullptr, nullptr, nullptr}, {}},
      {"DeleteHotSpare", [&](ActionLog&, LOG_PARAMETER& p) { ActionLog::DeleteHotSpare(p, "/dev/sdd"); },
       {0x13000085, 0x13000086, 0x13000087}, {"Disk 4"}, {"Disk 4"}, {nullptr, nullptr, nullptr}, {}},
      {"AddHotSpare", [&](ActionLog&, LOG_PARAMETER& p) { ActionLog::AddHotSpare(p, fresh.list, pools.list); },
       {0x13000055, 0x13000056, 0x13000057}, {"Disk 4, Disk 5", "Storage Pool 1"}, {"Disk 4, Disk 5", "Storage Pool 1"},
       {nullptr, nullptr, nullptr}, {}},
      {"EditHotSpare", [&](ActionLog&, LOG_PARAMETER& p) { ActionLog::EditHotSpare(p, "/dev/sde", pools.list); },
       {0x13000104, 0x13000105, 0x13000106}, {"Disk 5", "Storage Pool 1"}, {"Disk 5", "Storage Pool 1"},
       {nullptr, nullptr, nullptr}, {}},
      {"MissingPoolAssemble",
       [&](ActionLog& a, LOG_PARAMETER& p) { a.MissingPoolAssemble(p, 3, SPACE_DEV_RAID, RAID_TYPE_5, fresh.list); },
       {0x13000112, 0x13000113, 0x13000114}, {"3", "RAID 5"}, {"3", "RAID 5"},
       {nullptr, nullptr, "StgMgrMissingPoolAssembleFail"}, {{"%POOL_ID%", "3"}}},
  };
  // The rows share one NAS, so an operation may only log and must leave the simulated pools and
  // drives as they are. Scrubbing and optimizing have 0 for both end stages, so CheckRow expects
  // silence there.
  for (const Row& row : rows) CheckRow(n, row);
}

// Mounting a cache has two sets of events, and the unit's write-cache support decides between
// them.
TEST(ActionLogOperations, WriteCacheUnitsNameTheMountMode) {
  Nas n;
  // Without this setting the earlier table expects 0x13000049 and only the volume name, even when
  // true is passed. With it the events start at 0x13000067 and the mount mode comes first in the
  // texts.
  n.nas.Mutate([](Json::Value& w) { w["support"]["support_write_cache"] = 1; });
  _space_info_* raw = nullptr;
  ZELOSpaceInfoGet("/dev/vg1/volume_1", &raw);
  std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)> volume(raw, ZELOSpaceInfoFree);
  // Both modes use the same event numbers, so only the first text and the tag of the failure
  // notification tell them apart.
  for (bool rw : {true, false}) {
    CheckRow(n, {"MountFlashcache", [&](ActionLog& a, LOG_PARAMETER& p) { a.MountFlashcache(p, volume.get(), rw); },
                 {0x13000067, 0x13000068, 0x13000069}, {rw ? "read-write" : "read", "Volume 1"},
                 {rw ? "read-write" : "read", "Volume 1"},
                 {nullptr, nullptr, rw ? "StgMgrMountSSDRWCacheFail" : "StgMgrMountSSDROCacheFail"},
                 {{"%VOLUME_NAME%", "%_VOLUME% 1"}}});
  }
}

// A pool that cannot be looked up must not suppress the record: its name becomes empty and the
// rest is filled in as usual.
TEST(ActionLogOperations, UnknownPathsGiveEmptyNamesAndTheEventStillGoesOut) {
  Nas n;
  List fresh{"/dev/sdd"};
  ActionLog log;
  // A failed end is used because a repair then writes both an event and a notification, so both
  // can be checked for the empty name.
  LOG_PARAMETER failed{false, 2};
  log.Repair(failed, "/dev/vg9", fresh.list, false);
  EXPECT_TRUE(n.nas.LogContains("action_log.cpp:"));
  EXPECT_TRUE(n.nas.LogContains("Failed to get space info: [/dev/vg9]"));
  auto logs = n.nas.Events("log");
  // ASSERT ends the test here if the count is wrong, since the next lines index the first event.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["texts"][0].asString(), "");
  // The drive is looked up separately from the pool, so its name survives the failed pool lookup.
  EXPECT_EQ(logs[0]["texts"][1].asString(), "Disk 4");
  auto notes = n.nas.Events("notification");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["values"]["%POOL_NAME%"].asString(), "");
}

// A task that is not a migration gets no event and no notification at either the start or the end,
// only lines in the system log.
TEST(ActionLogOperations, MigrationOutsideTheTableOnlyLogs) {
  Nas n;
  for (int stage : {1, 2}) {
    ActionLog log;
    LOG_PARAMETER param{true, stage};
    // SPACE_TASK_REPAIR has the value 4, which both expected log lines print. It is neither a RAID
    // type change nor the task that adds a mirror.
    log.Migrate(param, n.pool.path, nullptr, SPACE_TASK_REPAIR);
  }
  EXPECT_TRUE(n.nas.Events().empty());
  EXPECT_TRUE(n.nas.LogContains("Other Migrate Type: 4"));
  EXPECT_TRUE(n.nas.LogContains("Bad Migrate Type 4"));
}

// A notification that cannot be sent is logged, and the event is written all the same.
TEST(ActionLogOperations, AssemblyNotificationFailureIsLogged) {
  Nas n;
  // Makes the named library call fail with this error whenever it is made, so the operation has to
  // cope with it.
  n.nas.FailEvery("ZELOSpaceL10nSendNotification", 0x0500);
  ActionLog log;
  LOG_PARAMETER failed{false, 2};
  // The null drive list adds a second problem, because the device type cannot be decided without
  // drives. The one event expected at the end shows that neither problem stops the record.
  log.MissingPoolAssemble(failed, 12, SPACE_DEV_ZQV, RAID_TYPE_5, nullptr);
  EXPECT_TRUE(n.nas.LogContains("Failed to send notification of assembled failed: storage pool 12"));
  EXPECT_TRUE(n.nas.LogContains("No disks to decide device type"));
  EXPECT_EQ(n.nas.Events("log").size(), 1u);
}

// When no volume number can be found, the path itself stands in for it in the event.
TEST(ActionLogOperations, VolumeNumberOrTheCutPath) {
  Nas n;
  ActionLog log;
  LOG_PARAMETER start{false, 1};
  log.VolumeRWTransfer(start, "/share/a-long-volume-path");
  auto logs = n.nas.Events("log");
  ASSERT_EQ(logs.size(), 1u);
  // The path is cut to 15 characters, "/share/" being 7 and "a-long-v" 8. The system log still
  // shows it whole.
  EXPECT_EQ(logs[0]["texts"][0].asString(), "/share/a-long-v");
  EXPECT_TRUE(n.nas.LogContains("Failed to get volume id of /share/a-long-volume-path"));
}

// ReferenceName accepts an id such as "reuse_2" or a path such as "/volume1", and the kind passed
// along decides how the text is read.
TEST(ActionLogNames, ReferenceNamesFromIdsAndPaths) {
  Nas n;
  struct Case {
    std::string text;
    _space_reference_type_ kind;
    std::string name;
  };
  // Ids give their number or name without a matching object on the NAS: "volume_3" becomes "Volume
  // 3" although only volume 1 exists. Paths have to be found, so "/nowhere" gives an empty name,
  // as do an empty text and an unused reference.
  for (const Case& c : std::vector<Case>{{"pool_5", SPACE_REF_UNUSED, ""},
                                         {"reuse_2", SPACE_REF_STORAGE_POOL, "Storage Pool 2"},
                                         {"volume_3", SPACE_REF_VOLUME, "Volume 3"},
                                         {"iscsilun_lun7", SPACE_REF_ISCSI, "lun7"},
                                         {"ssd_1", SPACE_REF_SSD_CACHE, "SSD Cache 1"},
                                         {"", SPACE_REF_VOLUME, ""},
                                         {"/dev/vg1", SPACE_REF_STORAGE_POOL, "Storage Pool 1"},
                                         {"/volume1", SPACE_REF_VOLUME, "Volume 1"},
                                         {"/nowhere", SPACE_REF_VOLUME, ""}}) {
    EXPECT_EQ(ActionLog::ReferenceName(c.text, c.kind), c.name) << c.text;
  }
  // The English word is exchanged for a placeholder and the number is kept. These are the forms
  // the notification values in the tables use; a text with no known word, such as "lun7", passes
  // unchanged.
  EXPECT_EQ(ActionLog::L10nReferenceName("Volume 3"), "%_VOLUME% 3");
  EXPECT_EQ(ActionLog::L10nReferenceName("Storage Pool 2"), "%_POOL% 2");
  EXPECT_EQ(ActionLog::L10nReferenceName("SSD Cache 1"), "%_SSDCACHE% 1");
  EXPECT_EQ(ActionLog::L10nReferenceName("lun7"), "lun7");
  // The id has the "reuse_" form that ReferenceName turns back into a storage pool name.
  EXPECT_EQ(ActionLog::GetPoolID("/dev/vg1"), "reuse_1");
}

// A list of pools is named completely or not at all, so a reader never sees a shortened list that
// looks complete.
TEST(ActionLogNames, PoolListIsWholeOrEmpty) {
  Nas n;
  List known{"/dev/vg1"};
  // The first pool exists and the second does not, so returning the names found so far would give
  // "Storage Pool 1" where an empty string is expected.
  List partly{"/dev/vg1", "/dev/vg7"};
  EXPECT_EQ(ActionLog::PoolNameList(known.list), "Storage Pool 1");
  EXPECT_EQ(ActionLog::L10nPoolNameList(known.list), "%_POOL% 1");
  EXPECT_EQ(ActionLog::PoolNameList(partly.list), "");
  EXPECT_TRUE(n.nas.LogContains("Can't find space for [/dev/vg7]"));
  // DiskID is overloaded for a list and for a single path, so the casts choose which one gets the
  // null pointer. Both must give an empty string.
  EXPECT_EQ(ActionLog::DiskID(static_cast<QLIBSZLIST*>(nullptr)), "");
  EXPECT_EQ(ActionLog::DiskID(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(ActionLog::L10nDiskID("/dev/sdd"), "%_DISK_% 4");
}

// Checks the text for a device's type, then the conversion between migration tasks and their
// target types in both directions.
TEST(ActionLogNames, DeviceTypeAndMigrationTargets) {
  Nas n;
  // Two list lengths are needed because the number of drives changes the answer: RAID 1 on one
  // drive is called "Basic", and on two "RAID 1".
  List one{"/dev/sdd"};
  List two{"/dev/sdd", "/dev/sde"};
  struct Case {
    _space_dev_type_ dev;
    _tag_raid_type_ raid;
    QLIBSZLIST* drives;
    std::string text;
  };
  // ZQV and Basic devices keep their own name whatever RAID type comes with them. A null drive
  // list gives an empty text even for ZQV, so the drives matter before the device type does. A
  // RAID device with RAID_TYPE_NONE has no name either.
  for (const Case& c : std::vector<Case>{{SPACE_DEV_ZQV, RAID_TYPE_1, one.list, "ZQV"},
                                         {SPACE_DEV_BASIC, RAID_TYPE_5, two.list, "Basic"},
                                         {SPACE_DEV_RAID, RAID_TYPE_1, one.list, "Basic"},
                                         {SPACE_DEV_RAID, RAID_TYPE_1, two.list, "RAID 1"},
                                         {SPACE_DEV_RAID, RAID_TYPE_0, two.list, "RAID 0"},
                                         {SPACE_DEV_RAID, RAID_TYPE_10, two.list, "RAID 10"},
                                         {SPACE_DEV_RAID, RAID_TYPE_LINEAR, two.list, "JBOD"},
                                         {SPACE_DEV_RAID, RAID_TYPE_K6, two.list, "RAID K6"},
                                         {SPACE_DEV_RAID, RAID_TYPE_NONE, two.list, ""},
                                         {SPACE_DEV_ZQV, RAID_TYPE_5, nullptr, ""}}) {
    EXPECT_EQ(ActionLog::DeviceType(c.dev, c.raid, c.drives), c.text) << c.dev << " " << c.raid;
  }
  EXPECT_TRUE(n.nas.LogContains("Bad Device Type 0"));
  // On a virtual unit the same arguments that gave an empty text in the table above are expected
  // to give "Basic".
  n.nas.Mutate([](Json::Value& w) { w["unit"]["virtual"] = true; });
  EXPECT_EQ(ActionLog::DeviceType(SPACE_DEV_RAID, RAID_TYPE_NONE, two.list), "Basic");

  // Each task goes to its text and back, for example 9 to "RAID 5" and again to 9. Two tasks
  // sharing one text would break this.
  for (int task : {8, 9, 10, 27}) {
    auto t = static_cast<_space_building_task_>(task);
    EXPECT_EQ(ActionLog::MigrateType(ActionLog::MigrateType(t)), t);
  }
  // The text is matched with its case, so "raid 5" finds no task.
  EXPECT_EQ(ActionLog::MigrateType(std::string("raid 5")), SPACE_TASK_NONE);
  // Task 11 adds a mirror and has no target type to name, which is why Migrate handles it
  // separately from the type changes.
  EXPECT_EQ(ActionLog::MigrateType(static_cast<_space_building_task_>(11)), "");
  EXPECT_TRUE(n.nas.LogContains("Bad Migrate Type 11"));
}

// Runs the operations that take an input struct. Where a form with separate arguments exists, both
// must record the same thing for the same data.
TEST(ActionLogOperations, OperationInputForms) {
  Nas n;
  List fresh{"/dev/sdd", "/dev/sde"};
  const char* P = "%POOL_NAME%";
  // The empty braces clear the fields that are not set below, so an unset drive list is a null
  // pointer and not a stray address.
  ZELO::QMX::STORAGE_MANAGER::REPAIR_SPACE_INPUT repair{};
  repair.spacePath = n.pool.path;
  repair.disks = fresh.list;
  // Selects the fast start event, 0x1300000A, which the first row expects. AutoRepair gets the
  // same input but has its own three events.
  repair.fastRepair = true;
  ZELO::QMX::STORAGE_MANAGER::EXPAND_SPACE_INPUT expand{};
  expand.spacePath = n.pool.path;
  expand.disks = fresh.list;
  ZELO::QMX::STORAGE_MANAGER::MIGRATE_SPACE_INPUT migrate{};
  migrate.spacePath = n.pool.path;
  migrate.disks = fresh.list;
  // Task 8 has RAID 1 as its target, so the row expects that text and, because drives are given,
  // the events that begin with 0x13000020.
  migrate.migration = static_cast<_space_building_task_>(8);
  ZELO::QMX::STORAGE_MANAGER::CONVERT_ZQV_TO_POOL_INPUT convert{};
  // No drives are set here, so the start event carries only the pool name, while the call with a
  // drive list also names Disk 4 and Disk 5.
  convert.spacePath = n.pool.path;
  ZELO::QMX::STORAGE_MANAGER::EXPAND_UNFINISHED_ZQV_INPUT unfinished{};
  unfinished.spacePath = "/volume9";  // the pool path wins when there is one
  unfinished.poolPath = n.pool.path;
  ZELO::QMX::STORAGE_MANAGER::CREATE_SPACE_INPUT create{};
  create.refType = SPACE_REF_VOLUME;  // the failure tag is the pool's whatever the type
  create.devType = SPACE_DEV_RAID;
  // Together with the RAID device type and two drives this gives "RAID 6", which both Create and
  // OnlineAssemble put in their events.
  create.raidType = RAID_TYPE_6;
  create.disks = fresh.list;
  // OnlineAssemble gets a pool number instead of a path, so its first text is the bare "2".
  // ReplaceOneDrive takes the replaced drive first and the new one second, but the event names
  // them the other way round: sdb and sdd become "0-4", then "0-2".
  const std::vector<Row> rows = {
      {"Repair input", [&](ActionLog& a, LOG_PARAMETER& p) { a.Repair(p, repair); },
       {0x1300000A, 0x13000032, 0x13000009}, {"Storage Pool 1", "Disk 4, Disk 5"}, {"Storage Pool 1", "Disk 4, Disk 5"},
       {nullptr, "StgMgrRepairPoolDone", "StgMgrRepairPoolFail"}, {{P, "%_POOL% 1"}}},
      {"AutoRepair", [&](ActionLog& a, LOG_PARAMETER& p) { a.AutoRepair(p, repair); },
       {0x13000124, 0x13000125, 0x13000126}, {"Storage Pool 1", "Disk 4, Disk 5"}, {"Storage Pool 1", "Disk 4, Disk 5"},
       {"StgMgrAutoRepairStart", "StgMgrAutoRepairDone", "StgMgrAutoRepairFail"},
       {{P, "%_POOL% 1"}, {"%DISK_NAME%", "%_DISK_% 4, %_DISK_% 5"}}},
      {"ExpandByAddDisk input", [&](ActionLog& a, LOG_PARAMETER& p) { a.ExpandByAddDisk(p, expand); },
       {0x13000033, 0x13000028, 0x13000029}, {"Storage Pool 1", "Disk 4, Disk 5"}, {"Storage Pool 1", "Disk 4, Disk 5"},
       {nullptr, "StgMgrExpandPoolDone", "StgMgrExpandPoolFail"}, {{P, "%_POOL% 1"}}},
      {"Migrate input", [&](ActionLog& a, LOG_PARAMETER& p) { a.Migrate(p, migrate); },
       {0x13000020, 0x13000045, 0x13000046}, {"Storage Pool 1", "RAID 1", "Disk 4, Disk 5"},
       {"Storage Pool 1", "RAID 1", "Disk 4, Disk 5"}, {nullptr, "StgMgrChangeRaidTypeDone", "StgMgrChangeRaidTypeFail"},
       {{P, "%_POOL% 1"}, {"%RAID_TYPE%", "RAID 1"}}},
      {"ConvertZQVToPool input", [&](ActionLog& a, LOG_PARAMETER& p) { a.ConvertZQVToPool(p, convert); },
       {0x13000079, 0x13000080, 0x13000081}, {"Storage Pool 1"}, {"Storage Pool 1"},
       {nullptr, "StgMgrConvertMultiplePoolDone", "StgMgrConvertMultiplePoolFail"}, {{P, "%_POOL% 1"}}},
      {"ExpandUnfinishedZQV", [&](ActionLog& a, LOG_PARAMETER& p) { a.ExpandUnfinishedZQV(p, unfinished); },
       {0x1300005D, 0x1300005E, 0x1300005F}, {"Storage Pool 1"}, {"Storage Pool 1"},
       {nullptr, "StgMgrExpandUnfinishedZQVDone", "StgMgrExpandUnfinishedZQVFail"}, {{P, "%_POOL% 1"}}},
      {"Create", [&](ActionLog& a, LOG_PARAMETER& p) { a.Create(p, "/volume1", create); },
       {0x13000027, 0x13000001, 0x13000002}, {"Volume 1", "RAID 6", "Disk 4, Disk 5"},
       {"Volume 1", "RAID 6", "Disk 4, Disk 5"}, {nullptr, nullptr, "StgMgrCreatePoolFail"},
       {{P, "%_VOLUME% 1"}, {"%DISK_LIST%", "%_DISK_% 4, %_DISK_% 5"}}},
      {"OnlineAssemble", [&](ActionLog& a, LOG_PARAMETER& p) { a.OnlineAssemble(p, 2, create); },
       {0x13000091, 0x13000092, 0x13000093}, {"2", "RAID 6", "Disk 4, Disk 5"}, {"2", "RAID 6", "Disk 4, Disk 5"},
       {nullptr, nullptr, "StgMgrAssembePoolFail"}, {{"%POOL_ID%", "2"}}},
      {"ReplaceOneDrive",
       [&](ActionLog& a, LOG_PARAMETER& p) { a.ReplaceOneDrive(p, n.pool.path, {"/dev/sdb", "/dev/sdd"}); },
       {0x13000097, 0x13000098, 0x13000099}, {"0-4", "0-2", "Storage Pool 1"}, {"0-4", "0-2", "Storage Pool 1"},
       {nullptr, "StgMgrReplacePoolDone", "StgMgrReplacePoolFail"},
       {{P, "%_POOL% 1"}, {"%DISK_NAME%", "%_DISK_% 4"}, {"%REPLACED_DISK_NAME%", "%_DISK_% 2"}}},
  };
  for (const Row& row : rows) CheckRow(n, row);
  // The message comes from the extra stage 3 call in CheckRow, which writes no event but does
  // leave this line in the system log.
  EXPECT_TRUE(n.nas.LogContains("Error step: 3"));
}

// Replace writes a separate event and notification for each pair of drives instead of one for the
// whole request.
TEST(ActionLogOperations, ReplaceLogsEveryReplacement) {
  Nas n;
  ZELO::QMX::STORAGE_MANAGER::REPLACE_SPACE_INPUT input{};
  input.spacePath = n.pool.path;
  // In each pair the replaced drive comes first and the new one second. With sdd as "0-4" and sde
  // as "0-5", the first text of an event shows which pair it belongs to.
  input.replacements = {{"/dev/sda", "/dev/sdd"}, {"/dev/sdb", "/dev/sde"}};
  ActionLog log;
  LOG_PARAMETER done{true, 2};
  log.Replace(done, input);
  auto logs = n.nas.Events("log");
  // The count is asserted because both entries are indexed below.
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0]["texts"][0].asString(), "0-4");
  EXPECT_EQ(logs[1]["texts"][0].asString(), "0-5");
  auto notes = n.nas.Events("notification");
  ASSERT_EQ(notes.size(), 2u);
  // The second notification belongs to the second pair, whose replaced drive sdb is Disk 2, so the
  // order of the input is kept.
  EXPECT_EQ(notes[1]["values"]["%REPLACED_DISK_NAME%"].asString(), "%_DISK_% 2");
  // The two events from the first call have to go, or the check for silence below would find them.
  n.ClearEvents();
  // With no pairs there is nothing to record, so even a successful end writes neither an event nor
  // a notification.
  input.replacements.clear();
  log.Replace(done, input);
  EXPECT_TRUE(n.nas.Events().empty());
}
