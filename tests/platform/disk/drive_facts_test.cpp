// Stand-in drive facts: cache files written from the world, SMART and test queries, expansion
// units and cards, the task scheduler, and the switched-off ports file.
#include <gtest/gtest.h>

#include <functional>

#include "support/sim_nas.h"
#include "zelo/disk.h"
#include "zelo/disk_ebox.h"
#include "zelo/disk_log.h"
#include "zelo/disk_smart.h"
#include "zelo/sched.h"
#include "zelo/sim.h"
#include "zelo/sim_bays.h"

using zelo::test::SimNas;

namespace {

// Each test builds its own SimNas, changes the JSON world behind it through Mutate, and compares
// what the plain disk, enclosure, card, scheduler and log calls report with that world. Sync
// enumerates the drives and throws the list away. It is called for its effect: the cache files
// under /run are read only after an enumeration has followed the change to the world. Functions
// that fill a list hand it to the test, which releases it with the matching free call. One test
// drives the query calls through the fault table and checks that a forced failure shows in each
// one's own failure value.
void Sync() {
  _tag_disk_info_list_* list = nullptr;
  ASSERT_GE(DiskInfoEnum(nullptr, &list), 0);
  DiskInfoEnumFree(list);
}

}  // namespace

TEST(SimDriveFacts, CacheFilesFollowTheDriveState) {
  SimNas nas;
  nas.AddDrive();
  nas.Mutate([](Json::Value& w) {
    Json::Value& d = w["drives"][0];
    d["ssd"] = true;
    // At 12 the two limits give different answers: below_remain_life_show_thr reads 1 while
    // below_remain_life_thr and remain_life_danger still read 0. A value on the same side of all
    // limits could not tell the files apart.
    d["remain_life"] = 12;
    d["temperature"] = 44;
    // An adv test counts as an IHM test and not as a SMART test, so the two queries below must
    // answer 1 and 0 for the same drive.
    d["test"]["type"] = "adv";
    d["test"]["progress"] = 5;
    d["erase"]["minutes"] = 30;
    d["erase"]["start"] = 1700000000;
    d["erase"]["running"] = true;
  });
  // Mutate changes the world alone, so the enumeration has to come before the files are read.
  Sync();
  const std::string dir = "/run/zelostorage/disks/sda/";
  struct Case {
    const char* file;
    const char* text;
  };
  for (const Case& c : {Case{"type", "SSD"}, Case{"temperature", "44"}, Case{"remain_life", "12"},
                        Case{"below_remain_life_thr", "0"}, Case{"below_remain_life_show_thr", "1"},
                        Case{"remain_life_danger", "0"}, Case{"adv_progress", "5%"}, Case{"erase_time", "30"},
                        Case{"erase_start_time", "1700000000"}, Case{"compatibility", "support"}}) {
    EXPECT_EQ(nas.ReadFile(dir + c.file), c.text) << c.file;
  }
  EXPECT_EQ(ZELODiskIsIhmTesting("/dev/sda"), 1);
  EXPECT_EQ(ZELODiskIsSmartTesting("/dev/sda"), 0);
  EXPECT_EQ(QLIBDiskIsSecureErasing("/dev/sda"), 1);
  // An unknown drive gives -1, which keeps it apart from the 0 of a known drive that runs no such
  // test.
  EXPECT_EQ(ZELODiskIsSmartTesting("/dev/sdz"), -1);
  // The erase ends: its start time stays behind, as the platform leaves it.
  nas.Mutate([](Json::Value& w) { w["drives"][0]["erase"]["running"] = false; });
  Sync();
  // The answer follows the running flag and not the presence of erase_start_time, which still
  // exists at this point.
  EXPECT_EQ(QLIBDiskIsSecureErasing("/dev/sda"), 0);
  EXPECT_TRUE(nas.Exists(dir + "erase_start_time"));
}

TEST(SimDriveFacts, SmartOverviewCodesAndTexts) {
  SimNas nas;
  nas.AddDrive();
  char text[32];
  for (const char* state : {"normal", "warning", "abnormal"}) {
    nas.Mutate([&](Json::Value& w) { w["drives"][0]["smart"] = state; });
    // With a null second argument the status code itself is the return value. Given a pointer, the
    // call returns 0 and writes the code there instead.
    const int code = SmartOverviewStatusCacheGet("/dev/sda", nullptr);
    // The round trip from world text to code and back must give the same word, so the loop needs
    // no numeric codes of its own.
    ASSERT_EQ(SmartOverviewStatusStringTransfer(code, text, sizeof(text)), 0);
    EXPECT_STREQ(text, state);
  }
  nas.Mutate([](Json::Value& w) { w["drives"][0]["smart"] = "odd"; });
  // An unrecognised state reads as 0 and is no failure, but 0 has no text, so the transfer below
  // refuses it with -1.
  EXPECT_EQ(SmartOverviewStatusCacheGet("/dev/sda", nullptr), 0);
  EXPECT_EQ(SmartOverviewStatusStringTransfer(0, text, sizeof(text)), -1);
  EXPECT_EQ(SmartOverviewStatusStringTransfer(1, text, 3), -1);  // "normal" does not fit
  EXPECT_EQ(ZELODiskProcessingStatusKeyTransfer(6, text, sizeof(text)), -1);
  EXPECT_EQ(DiskSerialGet("/dev/sdz", text, sizeof(text)), -1);
}

TEST(SimDriveFacts, ExpansionUnitsCardsAndPortKinds) {
  SimNas nas;
  nas.Mutate([](Json::Value& w) {
    Json::Value ebox;
    ebox["unit"] = 1;
    ebox["name"] = "Zelotech-ZX1200";
    ebox["power_button"] = true;
    w["eboxes"].append(ebox);
    Json::Value card;
    card["name"] = "ZELO-M2P2";
    card["pci_slot"] = 2;
    w["cards"].append(card);
  });
  zelo::test::DriveSpec spec;
  // Matches the unit number of the enclosure added above, which is what puts /dev/sda in that
  // enclosure's drive list.
  spec.unit = 1;
  nas.AddDrive(spec);
  EboxHandle* units = nullptr;
  ASSERT_EQ(ZELOEBoxInfoEnum(&units), 1);
  EXPECT_EQ(units->number, 1u);
  // The handle carries its own function pointers, and each takes the handle again as its argument.
  EXPECT_STREQ(units->GetName(units), "Zelotech-ZX1200");
  EXPECT_EQ(units->IsSupportPowerBtnDisable(units), 1);
  EXPECT_EQ(QLIBCSzListFind(units->drives, "/dev/sda"), 0);
  ZELOEBoxInfoEnumFree(units);
  _tag_ZELO_PCIE_CARD_INFO_LIST* cards = nullptr;
  ASSERT_EQ(ZELOExtCardInfoEnum(&cards, 1), 1);
  EXPECT_STREQ(cards->name, "ZELO-M2P2");
  EXPECT_EQ(cards->pci_slot, 2);
  ZELOExtM2CardInfoFree(cards);
  // Starts at a value other than the expected one, so the eSATA result proves that the call wrote
  // it.
  _tag_vol_location_ kind = VOL_LOCATION_INTERNAL;
  EXPECT_EQ(ZELODiskPortToContainer(DISK_PORT_ESATA, &kind), 0);
  EXPECT_EQ(kind, VOL_LOCATION_ESATA);
  EXPECT_EQ(ZELODiskPortToContainer(42, &kind), -1);
}

TEST(SimDriveFacts, CacheSlotDrivesHaveNoBayPosition) {
  SimNas nas;
  nas.AddDrive();  // sda, bay 1
  zelo::test::DriveSpec nvme;
  nvme.name = "nvme0n1";
  nvme.port = DISK_PORT_CACHE_CARD;
  // Slot 2 is used on purpose: the lookup of position 2 below would find this drive if cache slots
  // were counted as bays.
  nvme.slot = 2;
  nvme.pciSlot = 0;
  nas.AddDrive(nvme);
  char path[64];
  ASSERT_EQ(ZELODiskDevicePathGetByPosition(1, 0, path, sizeof(path)), 0);
  EXPECT_STREQ(path, "/dev/sda");
  EXPECT_EQ(ZELODiskDevicePathGetByPosition(2, 0, path, sizeof(path)), -1);
  _tag_disk_id_ id{};
  // A partition path is accepted and resolves to the place of the whole drive. The port field then
  // holds the kind of place, here DISK_KIND_CACHE, and not the DISK_PORT_CACHE_CARD given in the
  // spec.
  ASSERT_EQ(DiskPathParse("/dev/nvme0n1p1", &id), 0);
  EXPECT_EQ(id.port, static_cast<unsigned int>(DISK_KIND_CACHE));
  EXPECT_EQ(id.pci_slot, 0);
  // Takes the bare device name, without the /dev/ prefix.
  EXPECT_EQ(ZELONVMeCheckSupportAndNVMeSSD("nvme0n1"), 1);
  EXPECT_EQ(ZELONVMeCheckSupportAndNVMeSSD("sda"), 0);
}

TEST(SimDriveFacts, SchedulerListsThroughTheFilter) {
  SimNas nas;
  nas.Mutate([](Json::Value& w) {
    // Makes tasks A, B, A with the unlisted one in the middle, so the filter must drop B and still
    // join the two around it.
    for (bool listable : {true, false, true}) {
      Json::Value task;
      task["app"] = listable ? "A" : "B";
      task["listable"] = listable;
      w["schedules"].append(task);
    }
  });
  auto listableOnly = [](_tag_zelo_sched_task_* task) {
    int listable = 0;
    // The flag counts only when the call returned 0, so a task whose lookup fails is left out of
    // the list.
    return ZELOSchedCTaskIsListable(&listable, task) == 0 ? listable : 0;
  };
  _tag_zelo_sched_task_* tasks = nullptr;
  ASSERT_EQ(ZELOSchedTaskListGet(&tasks, listableOnly), 2);
  EXPECT_STREQ(ZELOSchedTaskGetApp(tasks), "A");
  // Two steps from the head run off the end, which confirms the count of 2 against the links
  // themselves.
  EXPECT_EQ(ZELOSchedTaskNext(ZELOSchedTaskNext(tasks)), nullptr);
  // The tasks in the world have no enabled field, and such a task reads as disabled.
  EXPECT_EQ(ZELOSchedTaskIsEnabled(tasks), 0);
  ZELOSchedTaskListFree(tasks);
}

TEST(SimDriveFacts, SwitchedOffPortsFile) {
  SimNas nas;
  EXPECT_TRUE(zelo::sim::SwitchPortOff(1, 3));
  // The result tells whether anything changed, so switching off a port that is already off gives
  // false and adds no second line to the file.
  EXPECT_FALSE(zelo::sim::SwitchPortOff(1, 3));
  EXPECT_TRUE(zelo::sim::SwitchPortOff(6, 1));
  EXPECT_EQ(nas.ReadFile("/tmp/port_disable_tab"), "1-3=yes\n6-1=yes\n");
  EXPECT_TRUE(zelo::sim::SwitchPortOn(1, 3));
  EXPECT_FALSE(zelo::sim::SwitchPortOn(1, 3));
  EXPECT_TRUE(zelo::sim::SwitchPortOn(6, 1));
  // Once the last port is back on the file is removed, not left behind empty.
  EXPECT_FALSE(nas.Exists("/tmp/port_disable_tab"));
}

// Every new query refuses through the fault table, as every stand-in call does.
TEST(SimDriveFacts, EveryQueryIsFaultInjectable) {
  SimNas nas;
  nas.AddDrive();
  char text[64];
  int value = 0;
  EboxHandle* units = nullptr;
  _tag_ZELO_PCIE_CARD_INFO_LIST* cards = nullptr;
  _tag_zelo_sched_task_* tasks = nullptr;
  _tag_vol_location_ kind = VOL_LOCATION_INTERNAL;
  QLIBSZHASH* hash = QLIBCHashAlloc(8);
  QLIBSZLIST* sections = QLIBCSzListAlloc(4);
  ZELO_DISK_LOG_EVENT* events = nullptr;
  nas.WriteFile("/tmp/keys", "a=b\n");
  struct Case {
    const char* call;
    std::function<bool()> failed;
  };
  // Each case carries its own failure test because the calls do not share one failure value:
  // QLIBCFileCheckDir fails with 0, the others with -1.
  const Case cases[] = {
      {"SmartOverviewStatusStringTransfer", [&] { return SmartOverviewStatusStringTransfer(1, text, 64) == -1; }},
      {"ZELODiskIsSmartTesting", [&] { return ZELODiskIsSmartTesting("/dev/sda") == -1; }},
      {"ZELODiskProcessingStatusKeyTransfer", [&] { return ZELODiskProcessingStatusKeyTransfer(1, text, 64) == -1; }},
      {"ZELODiskCompatibilityCacheUpdate", [&] { return ZELODiskCompatibilityCacheUpdate("/dev/sda") == -1; }},
      {"DiskSerialGet", [&] { return DiskSerialGet("/dev/sda", text, 64) == -1; }},
      {"ZELOEBoxInfoEnum", [&] { return ZELOEBoxInfoEnum(&units) == -1; }},
      {"ZELOExtCardInfoEnum", [&] { return ZELOExtCardInfoEnum(&cards, 1) == -1; }},
      {"ZELODiskPortToContainer", [&] { return ZELODiskPortToContainer(1, &kind) == -1; }},
      {"ZELOSchedTaskListGet", [&] { return ZELOSchedTaskListGet(&tasks, nullptr) == -1; }},
      {"ZELOSchedCTaskIsListable", [&] { return ZELOSchedCTaskIsListable(&value, nullptr) == -1; }},
      {"QLIBCFileGetKeys", [&] { return QLIBCFileGetKeys("/tmp/keys", 0, &hash, "=") == -1; }},
      {"QLIBCFileCheckDir", [&] { return QLIBCFileCheckDir("/tmp") == 0; }},
      {"QLIBCFileEnumSection", [&] { return QLIBCFileEnumSection("/tmp/keys", &sections) == -1; }},
      {"ZELODiskLogEventEnum", [&] { return ZELODiskLogEventEnum("/dev/sda", &events) == -1; }},
  };
  for (const Case& c : cases) {
    // Counts and faults are cleared for each case, so neither an earlier call nor an earlier fault
    // can affect the result. The count of 1 below also shows that a refused call is still counted.
    zelo::sim::ResetCallCounts();
    nas.ClearFaults();
    nas.FailCall(c.call, 1, 0x0500);
    EXPECT_TRUE(c.failed()) << c.call;
    EXPECT_EQ(zelo::sim::CallCount(c.call), 1) << c.call;
  }
  nas.ClearFaults();
  // The same hash went through the forced failure above and must still be usable, now taking the
  // one key of the file.
  EXPECT_EQ(QLIBCFileGetKeys("/tmp/keys", 0, &hash, "="), 1);
  EXPECT_STREQ(QLIBCHashGet(hash, "a"), "b");
  // Only the hash and the list allocated by this test are freed. The other pointers went only to
  // calls that were expected to fail.
  QLIBCHashFree(hash);
  QLIBCSzListFree(sections);
}

TEST(SimDriveFacts, DriveEventsOfOneDrive) {
  SimNas nas;
  nas.AddDrives(2);
  nas.Mutate([](Json::Value& w) {
    for (const char* drive : {"sdb", "sda", "sdb"}) {
      Json::Value e;
      e["drive"] = drive;
      e["event"] = "bad_sector";
      // The number is the count of events before the append, so the args become "sdb 0", "sda 1"
      // and "sdb 2". The expected 0 and 2 below show that world order is kept and the other
      // drive's event is skipped.
      e["args"] = std::string(drive) + " " + std::to_string(w["drive_events"].size());
      w["drive_events"].append(e);
    }
  });
  ZELO_DISK_LOG_EVENT* events = nullptr;
  ASSERT_EQ(ZELODiskLogEventEnum("/dev/sdb", &events), 2);
  EXPECT_STREQ(events->args, "sdb 0");
  EXPECT_STREQ(events->next->args, "sdb 2");
  ZELODiskLogEventFree(events);
  // A drive that does not exist is an error, not an empty list of events.
  EXPECT_EQ(ZELODiskLogEventEnum("/dev/sdz", &events), -1);
  nas.WriteFile("/tmp/sections", "[a]\nk=1\n[b]\n");
  QLIBSZLIST* names = QLIBCSzListAlloc(1);
  // Section b has no keys and is still listed.
  ASSERT_EQ(QLIBCFileEnumSection("/tmp/sections", &names), 2);
  EXPECT_STREQ(QLIBCSzListGet(names, 1), "b");
  QLIBCSzListFree(names);
}
