// The system RAID arrays against the simulated NAS: which tray configurations may be applied,
// the arrays following the trays (drives join before the rebuild wait, leave after it), each
// drive's membership text, the synchronisation marker, the stand-in's system-array calls, and
// the system-RAID requests of zelowebapi.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "support/demo_requests.h"
#include "support/sim_nas.h"
#include "sys_raid_lib/sys_raid_lib.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/sys_raid.h"

using ZELO::QMX::STORAGE_MANAGER::SysRaid;
using ZELO::QMX::STORAGE_MANAGER::TRAY_CONF;

namespace zelo::test {
namespace {

// Disk numbers count from 1 in the order the drives were added, so on a unit with internal drives
// only, Join(5) speaks of /dev/sde.
TRAY_CONF Join(unsigned int disk) { return TRAY_CONF{disk, 0, true}; }
TRAY_CONF Leave(unsigned int disk) { return TRAY_CONF{disk, 0, false}; }

// md0 and md1 appear the first time the platform is asked for them.
void EnsureSystemArrays() {
  _tag_raid_for_system_ systemRaid{};
  ASSERT_EQ(RAIDSystemGet(&systemRaid), 0);
  RAIDSystemFree(&systemRaid);
}

// Lists the members as whole drives ("/dev/sda"), not partitions, in the order the world holds
// them. An array that does not exist gives an empty list, so a wrong name fails a size check.
std::vector<std::string> Members(const SimNas& nas, const std::string& md) {
  std::vector<std::string> devs;
  const Json::Value world = nas.World();
  for (const Json::Value& a : world["arrays"]) {
    if (a["name"].asString() != md) continue;
    for (const Json::Value& m : a["members"]) devs.push_back(m["dev"].asString());
  }
  return devs;
}

// Returns a copy taken at the time of the call, so it has to be fetched again after a change; null
// when there is no such array.
Json::Value ArrayRecord(const SimNas& nas, const std::string& md) {
  const Json::Value world = nas.World();
  for (const Json::Value& a : world["arrays"]) {
    if (a["name"].asString() == md) return a;
  }
  return Json::Value();
}

// The index of the first traced call of that name, or -1.
int FirstCall(const std::vector<Json::Value>& calls, const std::string& name, bool last = false) {
  // With last set the search runs on to the end and keeps the latest match: for the calls A, B, A
  // the name A gives 0, or 2 with last.
  int found = -1;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i]["call"].asString() != name) continue;
    found = static_cast<int>(i);
    if (!last) break;
  }
  return found;
}

// ---- which tray configurations may be applied ----

struct CheckRow {
  const char* name;
  // With 0 no pool is built and the unit starts without any drive.
  int poolDrives;
  bool cache;     // an SSD cache of two drives follows the pool's drives
  bool ebox;      // an expansion-unit drive follows
  std::list<TRAY_CONF> trays;
  bool valid;
};

// A configuration passes when at least three internal drives join, or when all of them do. Two of
// four fails on both counts, while two of two passes on the second. With a cache, drives 5 and 6
// are left out of both sides: joining 1, 2, 5 and 6 still counts as two of four.
TEST(SysRaidCheck, ThreeDrivesOrAllOfThemKeepTheSystemArrays) {
  const CheckRow rows[] = {
      {"three of four join", 4, false, false, {Join(1), Join(2), Join(3), Leave(4)}, true},
      {"two of four join", 4, false, false, {Join(1), Join(2), Leave(3), Leave(4)}, false},
      {"drives without a tray leave", 4, false, false, {Join(1), Join(2)}, false},
      {"both of two join", 2, false, false, {Join(1), Join(2)}, true},
      {"one of two joins", 2, false, false, {Join(1), Leave(2)}, false},
      {"cache drives play no part", 4, true, false, {Join(1), Join(2), Join(3), Leave(4), Leave(5), Leave(6)}, true},
      {"cache drives do not count as joined", 4, true, false, {Join(1), Join(2), Leave(3), Join(5), Join(6)}, false},
      {"all joined beside a cache", 2, true, false, {Join(1), Join(2)}, true},
      {"a tray of an absent drive plays no part", 2, false, false, {Join(1), Join(2), Leave(9)}, true},
      {"an expansion-unit drive is not an internal one", 2, false, true, {Join(1), Join(2)}, true},
      {"no drive at all", 0, false, false, {Leave(1)}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimNas nas;
    if (row.poolDrives > 0) nas.AddHybridPool(row.poolDrives);
    // The arrays come up while only the pool's drives exist, so the cache and expansion-unit
    // drives added next start outside them.
    EnsureSystemArrays();
    if (row.cache) nas.AddSsdCache(2);
    if (row.ebox) {
      DriveSpec ebox;
      ebox.unit = 1;
      nas.AddDrive(ebox);
    }
    EXPECT_EQ(SysRaid::CheckValidSystemRaid(row.trays), row.valid);
  }
}

// Joining all four drives is a valid choice, so the refusal can only come from the failed call.
// The system arrays are not read beforehand, because the fault is set on the first call and an
// earlier RAIDSystemGet would use it up.
TEST(SysRaidCheck, FailuresToReadTheUnitRefuse) {
  const std::pair<const char*, const char*> faults[] = {
      {"DiskInfoEnum", "Failed to enum disk info, errno=0x500"},
      {"ZELOSpaceInfoEnum", "Failed to enum space info, errno=0x500"},
      {"RAIDSystemGet", "Failed to get system RAID"},
  };
  for (const auto& [call, message] : faults) {
    SCOPED_TRACE(call);
    SimNas nas;
    nas.AddHybridPool(4);
    nas.FailCall(call, 1, 0x0500);
    EXPECT_FALSE(SysRaid::CheckValidSystemRaid({Join(1), Join(2), Join(3), Join(4)}));
    EXPECT_TRUE(nas.LogContains(message));
  }
}

// ---- the arrays following the trays ----

// A hybrid pool on sda-sdd, whose drives hold md0 and md1; sde is blank, sdf has the system
// partitions but joins neither array.
class SysRaidSync : public ::testing::Test {
 protected:
  // The order matters: the arrays are formed while sda-sdd are the only drives, and the two drives
  // added afterwards stay out of them.
  void SetUp() override {
    nas.AddHybridPool(4);
    EnsureSystemArrays();
    nas.AddDrive();
    nas.AddDrive();
    nas.Mutate([](Json::Value& w) {
      for (int number : {1, 2}) {
        Json::Value p;
        p["number"] = number;
        p["use"] = number == 1 ? "system" : "swap";
        // Index 5 is sdf, the sixth drive. Having both system partitions, it joins through
        // RAIDSystemAdd, while the blank sde first has to be partitioned.
        w["drives"][5]["partitions"].append(p);
      }
    });
  }

  SimNas nas;
};

TEST_F(SysRaidSync, DrivesJoinBeforeTheRebuildWaitAndLeaveAfterIt) {
  setenv("ZELO_PLATFORM_TRACE", "1", 1);
  // The trays cover each case: 5 is blank, 6 is partitioned already, 1 leaves, 2 is a member and 9
  // does not exist. Drives 3 and 4 have no tray and keep their place here, although
  // CheckValidSystemRaid counts a drive without a tray as leaving.
  const bool synced = SysRaid::SyncSystemRaid({Join(5), Join(6), Leave(1), Join(2), Join(9)});
  // Tracing is switched off before the result is asserted, since a failed ASSERT returns at once
  // and would leave it on for the tests that follow.
  unsetenv("ZELO_PLATFORM_TRACE");
  ASSERT_TRUE(synced);

  const std::vector<std::string> expected{"/dev/sdb", "/dev/sdc", "/dev/sdd", "/dev/sde", "/dev/sdf"};
  for (const char* md : {"md0", "md1"}) {
    SCOPED_TRACE(md);
    EXPECT_EQ(Members(nas, md), expected);
    const Json::Value array = ArrayRecord(nas, md);
    // Four members at the start, plus sde and sdf, less sda.
    EXPECT_EQ(array["designed"].asInt(), 5);
    EXPECT_EQ(array["sync"]["action"].asString(), "idle");
    for (const Json::Value& m : array["members"]) EXPECT_EQ(m["state"].asInt(), RAID_DISK_NORMAL);
  }
  const Json::Value blank = nas.World()["drives"][4];
  ASSERT_EQ(blank["partitions"].size(), 2u) << "the blank drive got its system partitions";
  EXPECT_EQ(blank["partitions"][0]["use"].asString(), "system");
  EXPECT_EQ(blank["partitions"][1]["use"].asString(), "swap");

  const std::vector<Json::Value> calls = nas.Calls();
  const int created = FirstCall(calls, "ZELOSpaceDiskSysPartitionCreateAndJoin");
  const int added = FirstCall(calls, "RAIDSystemAdd");
  const int waited = FirstCall(calls, "RAIDRebuildingWait");
  // The root and swap arrays are waited for separately, so the removal is compared with the last
  // wait and the joins with the first.
  const int lastWait = FirstCall(calls, "RAIDRebuildingWait", true);
  const int removed = FirstCall(calls, "RAIDRemoveDisk");
  // A call that never happened has index -1, which would satisfy the "less than" checks below.
  // With these two at 0 or more, those checks also prove that a wait and a removal took place.
  ASSERT_GE(created, 0);
  ASSERT_GE(added, 0);
  EXPECT_LT(created, waited);
  EXPECT_LT(added, waited);
  EXPECT_GT(removed, lastWait) << "a drive leaves only after the arrays rebuilt onto the new ones";
  // The one call is for sdf: sde joins as part of the call that creates its partitions.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Json::Value& c) { return c["call"] == "RAIDSystemAdd"; }),
            1)
      << "sdb is a member of both arrays already";
}

TEST_F(SysRaidSync, ACacheDriveDoesNotJoin) {
  nas.AddSsdCache(2);  // sdg, sdh
  // Passing over a cache drive is not an error, so the result is true although nothing joined.
  ASSERT_TRUE(SysRaid::SyncSystemRaid({Join(7), Join(8)}));
  EXPECT_EQ(Members(nas, "md0").size(), 4u);
  // Both ways of joining are counted, so the cache drives were not even tried.
  EXPECT_EQ(zelo::sim::CallCount("RAIDSystemAdd") + zelo::sim::CallCount("ZELOSpaceDiskSysPartitionCreateAndJoin"), 0);
}

TEST_F(SysRaidSync, AFailedWaitStopsBeforeAnyDriveLeaves) {
  // Both rounds run on the same unit, so they offer different drives, sde and then sdf: each round
  // needs one that is not a member yet.
  for (const auto& [md, message] : {std::pair{"md0", "Root RAID rebuilding err. Stop waiting"},
                                    std::pair{"md1", "Swap RAID rebuilding err. Stop waiting"}}) {
    SCOPED_TRACE(md);
    nas.Mutate([&](Json::Value& w) {
      for (Json::Value& a : w["arrays"]) {
        if (a["name"].asString() == md) a["sync"]["crash"] = true;
      }
    });
    // md is a char pointer, and comparing it with a literal directly would compare addresses,
    // hence the std::string.
    EXPECT_FALSE(SysRaid::SyncSystemRaid({Join(md == std::string("md0") ? 5 : 6), Leave(1)}));
    EXPECT_TRUE(nas.LogContains(message));
    for (const char* array : {"md0", "md1"}) {
      const auto members = Members(nas, array);
      EXPECT_NE(std::find(members.begin(), members.end(), "/dev/sda"), members.end()) << array;
    }
    EXPECT_EQ(zelo::sim::CallCount("RAIDRemoveDisk"), 0);
  }
  // A failed wait does not undo the joins made before it.
  const auto root = Members(nas, "md0");
  EXPECT_NE(std::find(root.begin(), root.end(), "/dev/sde"), root.end()) << "an added drive stays added";
}

// A drive that could not join is a failure, and then no drive leaves: the check counted it
// among the members that let the others go. A failed removal is a failure too; the other
// removals still run.
TEST_F(SysRaidSync, FailuresAreReportedAndNoDriveLeavesAfterAFailedJoin) {
  // The fault hits RAIDSystemAdd, so the tray has to be that of sdf; the blank sde would join
  // through the other call and miss it.
  nas.FailCall("RAIDSystemAdd", 1, 0x0500);
  EXPECT_FALSE(SysRaid::SyncSystemRaid({Join(6), Leave(1)}));
  EXPECT_TRUE(nas.LogContains("Failed to add disk into system RAID: /dev/sdf"));
  auto root = Members(nas, "md0");
  EXPECT_NE(std::find(root.begin(), root.end(), "/dev/sda"), root.end()) << "sda stays";
  nas.ClearFaults();
  // The first synchronisation stopped before any removal, so call 1 is still to come. It is the
  // one for md0, and the removal from md1 that follows is not affected.
  nas.FailCall("RAIDRemoveDisk", 1, 0x0500);
  EXPECT_FALSE(SysRaid::SyncSystemRaid({Join(6), Leave(1)}));
  EXPECT_TRUE(nas.LogContains("Failed to remove disk from root RAID: /dev/sda"));
  // The outcome is a half-removed drive: sda is still in md0 but gone from md1, and the false
  // result is what tells the caller.
  root = Members(nas, "md0");
  const auto swap = Members(nas, "md1");
  EXPECT_NE(std::find(root.begin(), root.end(), "/dev/sda"), root.end());
  EXPECT_EQ(std::find(swap.begin(), swap.end(), "/dev/sda"), swap.end()) << "the swap removal still ran";
}

TEST_F(SysRaidSync, UnreadableUnitOrModelWithoutBaysSynchronisesNothing) {
  const std::pair<const char*, const char*> faults[] = {
      {"RAIDSystemGet", "Failed to get system RAID info"},
      {"DiskInfoEnum", "Failed to enum disk info"},
      {"ZELOSpaceInfoEnum", "Failed to enum space info"},
  };
  // Taken once and compared at the end, so it covers the three failed reads and the model without
  // bays together.
  const Json::Value arrays = nas.World()["arrays"];
  for (const auto& [call, message] : faults) {
    SCOPED_TRACE(call);
    nas.ClearFaults();
    // The fault number counts calls since the unit was made, and the setup has made some of its
    // own. Adding 1 to the count so far hits the next call, the one SyncSystemRaid makes.
    nas.FailCall(call, static_cast<int>(zelo::sim::CallCount(call)) + 1, 0x0500);
    EXPECT_FALSE(SysRaid::SyncSystemRaid({Join(5), Leave(1)}));
    EXPECT_TRUE(nas.LogContains(message));
  }
  nas.ClearFaults();
  nas.Mutate([](Json::Value& w) { w["unit"]["bays"] = 0; });
  EXPECT_FALSE(SysRaid::SyncSystemRaid({Join(5), Leave(1)}));
  EXPECT_TRUE(nas.LogContains("Failed to adjust system raid"));
  EXPECT_EQ(nas.World()["arrays"], arrays);
}

TEST_F(SysRaidSync, ADriveOnlyInTheSwapArrayLeavesOnlyThatArray) {
  nas.Mutate([](Json::Value& w) {
    Json::Value& root = w["arrays"][1];  // md0: the pool's md2 comes first
    // A failed ASSERT leaves only the lambda, not the test; it guards the fixed index, which
    // depends on the order the fixture builds the arrays in.
    ASSERT_EQ(root["name"].asString(), "md0");
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& m : root["members"]) {
      if (m["dev"].asString() != "/dev/sda") kept.append(m);
    }
    root["members"] = kept;
    // Lowered together with the member list, so that md0 reads as a complete array of three and
    // not as one with a drive missing.
    root["designed"] = 3;
  });
  // Read after the edit, because RemoveDiskFromSystemRaid works from the record it is handed and
  // this one must already show md0 without sda.
  _tag_raid_for_system_ systemRaid{};
  ASSERT_EQ(RAIDSystemGet(&systemRaid), 0);
  _tag_disk_info_ drive{};
  // Only the path is filled in; it is enough to find the drive among the members.
  std::snprintf(drive.dev_path, sizeof(drive.dev_path), "/dev/sda");
  SysRaid::RemoveDiskFromSystemRaid(systemRaid, &drive);
  RAIDSystemFree(&systemRaid);
  EXPECT_EQ(Members(nas, "md0").size(), 3u);
  EXPECT_EQ(Members(nas, "md1"), (std::vector<std::string>{"/dev/sdb", "/dev/sdc", "/dev/sdd"}));
  // One call means that md0 was not tried at all, rather than tried and refused.
  EXPECT_EQ(zelo::sim::CallCount("RAIDRemoveDisk"), 1);
}

// ---- each drive's membership ----

TEST_F(SysRaidSync, EachDriveShowsItsMembership) {
  nas.AddSsdCache(2);  // sdg, sdh
  DriveSpec eboxSpec;
  eboxSpec.unit = 1;
  nas.AddDrive(eboxSpec);  // sdi
  // The spaces and the system arrays are read once, after the last drive is added, and both
  // SysRaid objects below judge the drives by these same records.
  _space_info_* spaces = nullptr;
  ASSERT_GT(ZELOSpaceInfoEnum(SPACE_REF_ALL, &spaces), 0);
  _tag_raid_for_system_ systemRaid{};
  ASSERT_EQ(RAIDSystemGet(&systemRaid), 0);
  // The id tells only an internal drive from an expansion-unit one here: sda, sde and sdg share
  // the first id and are told apart by their paths.
  const _tag_disk_id_ internal{1, DISK_KIND_BAY, 0, -1, 0}, ebox{1, DISK_KIND_EBOX, 1, -1, 0};
  auto statusOf = [&](SysRaid& sysRaid, const char* disk, const _tag_disk_id_& id) {
    // Starting from "unset" shows the difference between a status set to "" and one that was never
    // written.
    std::string status = "unset";
    // GetDiskTrayStatus takes a writable char pointer, so the literal is copied first; a null disk
    // is passed on as null.
    std::string path = disk ? disk : "";
    EXPECT_TRUE(sysRaid.GetDiskTrayStatus(disk ? path.data() : nullptr, id, spaces, &systemRaid, status)) << path;
    return status;
  };
  SysRaid bays;
  EXPECT_EQ(statusOf(bays, "/dev/sda", internal), "join");
  EXPECT_EQ(statusOf(bays, "/dev/sde", internal), "not join");
  EXPECT_EQ(statusOf(bays, "/dev/sdg", internal), "ssd cache") << "the cache is not the first space of the list";
  EXPECT_EQ(statusOf(bays, "/dev/sdi", ebox), "") << "an expansion-unit drive on a model with bays";
  EXPECT_EQ(statusOf(bays, nullptr, internal), "");

  // Without bays the roles turn round: the internal drive now shows nothing and the expansion-unit
  // drive shows its membership. A new SysRaid is made after the change, so the test does not rest
  // on when an object reads the model.
  nas.Mutate([](Json::Value& w) { w["unit"]["bays"] = 0; });
  SysRaid noBays;
  EXPECT_EQ(statusOf(noBays, "/dev/sda", internal), "");
  EXPECT_EQ(statusOf(noBays, "/dev/sdi", ebox), "not join");

  nas.FailCall("ZELOSpaceDiskStatusGet", static_cast<int>(zelo::sim::CallCount("ZELOSpaceDiskStatusGet")) + 1, 0x0500);
  std::string status = "kept";
  char path[] = "/dev/sdi";
  EXPECT_FALSE(noBays.GetDiskTrayStatus(path, ebox, spaces, &systemRaid, status));
  // On failure the caller's text is left as it was, so the result has to be checked before the
  // status is used.
  EXPECT_EQ(status, "kept");
  EXPECT_TRUE(nas.LogContains("Failed to get disk status: [/dev/sdi]"));
  RAIDSystemFree(&systemRaid);
  ZELOSpaceInfoFree(spaces);
}

// ---- the synchronisation marker ----

TEST(SysRaidMarker, HoldsTheSynchronisingProcessUntilDone) {
  SimNas nas;
  SysRaid::TouchSync();
  // For process 412 the file holds pid="412" and a newline.
  EXPECT_EQ(nas.ReadFile("/tmp/system_partition_sync"), "pid=\"" + std::to_string(getpid()) + "\"\n");
  EXPECT_EQ(SysRaid::TouchSyncDone(), 0);
  EXPECT_FALSE(nas.Exists("/tmp/system_partition_sync"));
  // The marker is already gone, and having nothing to remove is reported as -1.
  EXPECT_EQ(SysRaid::TouchSyncDone(), -1);
}

// ---- the stand-in's system-array calls ----

TEST_F(SysRaidSync, TheStandInRefusesWhatMdWould) {
  // The answer has three values: 1 for a drive with the layout, 0 for one without it and -1 for a
  // drive that does not exist. Used as a plain condition, -1 would read as yes.
  EXPECT_EQ(BlZELOCheckPartitionLayout("/dev/sda", 1, 0), 1);
  EXPECT_EQ(BlZELOCheckPartitionLayout("/dev/sde", 1, 0), 0);
  EXPECT_EQ(BlZELOCheckPartitionLayout("/dev/sdz", 1, 0), -1);
  EXPECT_EQ(RAIDSystemAdd("/dev/sde"), -1) << "no system partitions";
  EXPECT_EQ(RAIDSystemAdd("/dev/sda"), -1) << "a member of both arrays";
  EXPECT_EQ(RAIDSystemAdd("/dev/sdf5"), -1) << "a partition is no drive";

  EXPECT_EQ(RAIDRemoveDisk("/dev/md0", "/dev/sda2", 1), -1) << "md0 holds partition 1";
  // The last argument allows an active member to be failed first: with 0 this partition is
  // refused, and with 1 the loop below removes the same one.
  EXPECT_EQ(RAIDRemoveDisk("/dev/md0", "/dev/sda1", 0), -1) << "an active member is failed first";
  EXPECT_EQ(RAIDRemoveDisk("/dev/md0", "/dev/sde1", 1), -1) << "not a member";
  for (const char* partition : {"/dev/sda1", "/dev/sdb1", "/dev/sdc1"}) EXPECT_EQ(RAIDRemoveDisk("/dev/md0", partition, 1), 0);
  EXPECT_EQ(RAIDRemoveDisk("/dev/md0", "/dev/sdd1", 1), -1) << "the last member stays";
  // A system array's designed count follows its members down, here from four to one.
  EXPECT_EQ(ArrayRecord(nas, "md0")["designed"].asInt(), 1);

  // A data array keeps its designed count and frees the partition.
  EXPECT_EQ(RAIDRemoveDisk("/dev/md2", "/dev/sda5", 1), 0);
  EXPECT_EQ(ArrayRecord(nas, "md2")["designed"].asInt(), 4);
  EXPECT_EQ(nas.World()["drives"][0]["partitions"][2]["use"].asString(), "free");

  // Partitions are laid out only on drives with nothing in use.
  nas.Mutate([](Json::Value& w) {
    // sdb keeps just its data partition: it has no system partitions, like a blank drive, but it
    // is still in use.
    Json::Value data(Json::arrayValue);
    data.append(w["drives"][1]["partitions"][2]);  // sdb5 of md2, without partitions 1 and 2
    w["drives"][1]["partitions"] = data;
  });
  const Json::Value before = nas.World();
  // The usable drive comes first, so the comparison at the end also shows that the whole list is
  // checked before anything is written: sde must not be left partitioned when sdb is refused.
  TextList drives = MakeTextList({"/dev/sde", "/dev/sdb"});
  EXPECT_EQ(ZELOSpaceDiskSysPartitionCreateAndJoin(drives.get(), 8), -1);
  // The same drive in two spellings; both have to lead to one name before duplicates can be
  // noticed.
  TextList twice = MakeTextList({"/dev/sde", "sde"});
  EXPECT_EQ(ZELOSpaceDiskSysPartitionCreateAndJoin(twice.get(), 8), -1);
  EXPECT_EQ(nas.World()["drives"], before["drives"]);
}

// ---- the system-RAID requests ----

class SystemRaidRequests : public DemoRequests {
 protected:
  SystemRaidRequests() : DemoRequests("ZELO.Storage.CGI.SystemRaid") {}

  // Drives 1..9 of the demo unit, each joining unless it is among leaving.
  static std::string Trays(const std::vector<int>& leaving) {
    // Every drive is named, the leaving ones with "join":false, so no result depends on how a
    // missing tray is read. Trays({3}) gives disk 3 false and the other eight true.
    std::string trays = "trays=[";
    for (int disk = 1; disk <= 9; ++disk) {
      const bool join = std::find(leaving.begin(), leaving.end(), disk) == leaving.end();
      trays += (disk > 1 ? "," : "") + std::string(R"({"disk":)") + std::to_string(disk) +
               R"(,"join":)" + (join ? "true" : "false") + "}";
    }
    return trays + "]";
  }
};

TEST_F(SystemRaidRequests, TheTraysAreCheckedThenApplied) {
  EXPECT_TRUE(Request("check", {Trays({})}, 0)["data"]["valid"].asBool());
  // Drives 1, 2, 7 and 8 are left joining, but 7 and 8 do not count towards the system arrays, so
  // only two remain where three are needed.
  EXPECT_FALSE(Request("check", {Trays({3, 4, 5, 6, 9})}, 0)["data"]["valid"].asBool());

  Json::Value listed = Request("list", {}, 0);
  ASSERT_EQ(listed["data"]["disks"].size(), 9u);
  // Index 8 is drive 9, /dev/sdi. It starts outside the arrays, which lets the set request below
  // show a visible change.
  EXPECT_EQ(listed["data"]["disks"][8]["status"].asString(), "not join");

  EXPECT_TRUE(Request("set", {Trays({})}, 0)["success"].asBool());
  const auto root = Members(nas, "md0");
  EXPECT_NE(std::find(root.begin(), root.end(), "/dev/sdi"), root.end());
  EXPECT_EQ(Request("list", {}, 0)["data"]["disks"][8]["status"].asString(), "join");
  EXPECT_FALSE(nas.Exists("/tmp/system_partition_sync")) << "the marker goes when the synchronisation ends";
}

TEST_F(SystemRaidRequests, HostileOrUnsafeTraysAreRefusedAndChangeNothing) {
  // Each entry breaks one rule: the trays must be a list that is not empty, its items objects, the
  // disk a whole number from 1 that fits its type, join present, unit a number, and no drive named
  // twice, here with opposite wishes.
  const std::vector<std::string> refused = {
      R"(trays="all")",
      R"(trays=[])",
      R"(trays=[{"disk":"1","join":true}])",
      R"(trays=[{"disk":0,"join":true}])",
      R"(trays=[{"disk":-1,"join":true}])",
      R"(trays=[{"disk":1e30,"join":true}])",
      R"(trays=[{"disk":1.5,"join":true}])",
      R"(trays=[{"disk":1}])",
      R"(trays=[{"disk":1,"unit":"x","join":true}])",
      R"(trays=[{"disk":1,"join":true},{"disk":1,"join":false}])",
      R"(trays=["sda"])",
  };
  // The comma runs the list request first and drops its answer. The system arrays appear when they
  // are first asked for, so a snapshot taken earlier could lack them and differ at the end without
  // any tray being applied.
  const Json::Value arrays = (Request("list", {}, 0), nas.World()["arrays"]);
  for (const auto& trays : refused) {
    Json::Value response = Request("check", {trays}, 1);
    EXPECT_EQ(response["error"]["code"].asInt(), 101) << trays;
  }
  // This list is well formed, so check would answer it with valid false; set refuses it with the
  // same error code as a malformed one.
  Json::Value unsafe = Request("set", {Trays({1, 2, 3, 4, 5, 6})}, 1);
  EXPECT_EQ(unsafe["error"]["code"].asInt(), 101) << "the system arrays would keep one drive";
  EXPECT_EQ(nas.World()["arrays"], arrays);
}

// Requests that each let a different drive go, all at once, each checked against the members
// it saw: one after the other they keep the system arrays on the three drives every check
// required.
TEST_F(SystemRaidRequests, RacingRequestsNeverLeaveFewerDrivesThanEachCheckRequired) {
  // Requests that overlap need not collide at the first attempt, so the race is run three times.
  for (int round = 0; round < 3; ++round) {
    // Puts the unit back to drives 1 to 4 as the only members, whatever the round before left.
    ASSERT_TRUE(Request("set", {Trays({5, 6, 7, 8, 9})}, 0)["success"].asBool());
    ASSERT_EQ(Members(nas, "md0").size(), 4u);
    std::vector<pid_t> requests;
    for (int i = 0; i < 8; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        std::string out;
        // The child leaves through _exit, so it never returns into the test loop or reports
        // results of its own. 1 + i % 4 makes the eight requests drop drives 1, 2, 3, 4, 1, 2, 3,
        // 4. Each alone keeps three of four, but if all were checked before any was applied, every
        // drive could be let go.
        _exit(RunTool(ToolPath("zelowebapi"), {"--exec", "api=ZELO.Storage.CGI.SystemRaid", "version=1", "method=set",
                                               Trays({5, 6, 7, 8, 9, 1 + i % 4})},
                      out));
      }
      requests.push_back(pid);
    }
    // The exit codes are ignored: a request may be refused, depending on which ran before it, and
    // only the members left at the end are judged.
    for (pid_t pid : requests) waitpid(pid, nullptr, 0);
    EXPECT_GE(Members(nas, "md0").size(), 3u) << "round " << round;
    EXPECT_GE(Members(nas, "md1").size(), 3u) << "round " << round;
  }
}

}  // namespace
}  // namespace zelo::test
