// The drive list against the simulated NAS with each kind of drive, the partner unit's view,
// the control files under /tmp, and the short eSATA and cache-port listings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "disk_lib/disk_lib.h"
#include "disk_lib/drive_strings.h"
#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "zelo/sim.h"
#include "zelo/sim_bays.h"
#include "zelo/sim_states.h"

using ZELO::QMX::STORAGE_MANAGER::Disk;
using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::DriveSpec;
using zelo::test::SimNas;

namespace {

// The drive objects of a listing by "id".
std::map<std::string, Json::Value> ById(const Json::Value& drives) {
  // Drives that share an id collapse into the last one and the listing's order is lost, so tests
  // that check counts or order index the array itself.
  std::map<std::string, Json::Value> byId;
  for (const Json::Value& drive : drives) byId[drive["id"].asString()] = drive;
  return byId;
}

// Space and Disk are built anew on each call, so whatever a test changed in the simulated unit
// since its last listing is seen by the next one.
Json::Value ListDrives(bool& result) {
  Space spaces(static_cast<unsigned int>(SPACE_REF_ALL));
  Disk disk(false, false);
  Json::Value out(Json::arrayValue);
  result = disk.DumpDisks(spaces, out);
  return out;
}

// The check is non-fatal: after a failed listing the caller still gets the output and goes on with
// its own checks.
Json::Value ListDrives() {
  bool result = false;
  Json::Value out = ListDrives(result);
  EXPECT_TRUE(result);
  return out;
}

// The value goes straight into the simulated drive record, under the key the simulator reads. A
// name that matches no drive changes nothing and raises no error, so a misspelt name shows only in
// later expectations.
void SetDrive(SimNas& nas, const std::string& name, const char* key, const Json::Value& value) {
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      if (d["name"] == name) d[key] = value;
    }
  });
}

// The defaults suit the first drive on a port. Callers that put a second drive there pass another
// slot, as nvme1n1 does with slot 2 beside nvme0n1 in slot 1.
DriveSpec Placed(const char* name, int port, int unit = 0, int slot = 1, bool ssd = false) {
  DriveSpec spec;
  spec.name = name;
  spec.port = port;
  spec.unit = unit;
  spec.slot = slot;
  spec.ssd = ssd;
  return spec;
}

// A unit with a drive of every kind: a pool on bays 1-3, a hot spare in bay 4, a drive of
// expansion unit 1, an NVMe SSD in a cache slot, an eSATA and a USB drive, a SATADOM, and the
// port of bay 8 switched off.
class DriveListUnit : public ::testing::Test {
 protected:
  // The order of the additions decides the names the tests use: the pool takes sda to sdc, and the
  // next drive, the spare, becomes sdd. Adding a drive ahead of them would shift every one of
  // these names.
  void SetUp() override {
    zelo::test::WriteDriveStrings(nas_);
    pool_ = nas_.AddHybridPool(3);
    spare_ = nas_.AddDrive();
    nas_.AddHotSpare(spare_, {pool_.path});
    // This entry describes the expansion unit that sdy sits in. Its name reaches the drive's label
    // without the part before the dash: "Zelotech-ZX1200" becomes "Drive 1 (ZX1200-1)".
    nas_.Mutate([](Json::Value& w) {
      Json::Value unit;
      unit["unit"] = 1;
      unit["name"] = "Zelotech-ZX1200";
      unit["power_button"] = true;
      w["eboxes"].append(unit);
    });
    nas_.AddDrive(Placed("sdy", -1, 1, 1));
    nas_.AddDrive(Placed("nvme0n1", DISK_PORT_CACHE_CARD, 0, 1, true));
    nas_.AddDrive(Placed("sdq", DISK_PORT_ESATA, 0, 1));
    nas_.AddDrive(Placed("sdu", DISK_PORT_USB, 0, 2));
    // Both flags matter to the tests: sdr has to stay out of the ordinary list, yet be the one
    // drive that an enumeration of system drives finds.
    nas_.AddDrive(Placed("sdr", -1, 0, 20));
    SetDrive(nas_, "sdr", "satadom", true);
    SetDrive(nas_, "sdr", "system", true);
    // A fatal failure in SetUp keeps the test body from running, so no test counts a placeholder
    // for a port that was never switched off.
    ASSERT_TRUE(zelo::sim::SwitchPortOff(DISK_PORT_INTERNAL, 8));
  }

  // GoogleTest builds a new fixture object for each test, so the drives, faults and files that one
  // test changes are set up again for the next.
  SimNas nas_;
  zelo::test::BuiltSpace pool_;
  std::string spare_;
};

}  // namespace

TEST_F(DriveListUnit, EachKindOfDrive) {
  const Json::Value drives = ListDrives();
  std::map<std::string, Json::Value> byId = ById(drives);
  // Bays, the expansion unit and the cache slot are listed; eSATA, USB and the SATADOM are not;
  // the switched-off port comes last as its placeholder.
  EXPECT_EQ(byId.count("sdq") + byId.count("sdu") + byId.count("sdr"), 0u);
  // Three pool drives, the spare, sdy, nvme0n1 and one placeholder make 3 + 1 + 1 + 1 + 1 = 7. The
  // check is fatal because the lines below index the array, and size() - 1 would wrap around on an
  // empty one.
  ASSERT_EQ(drives.size(), 7u);
  EXPECT_EQ(drives[drives.size() - 1]["id"], "disabled-8");
  // The test does not know the pool's id beforehand, so it takes it from the first listed drive.
  // The check for a non-empty id keeps the comparisons of sda and sdc from passing on two empty
  // strings.
  const std::string poolId = drives[0]["used_by"].asString();
  EXPECT_FALSE(poolId.empty());
  struct Case {
    const char* id;
    const char* usedBy;
    const char* portType;
    const char* diskType;
    const char* container;
    const char* summaryKey;
  };
  // The first two rows point into poolId's buffer, so poolId must stay alive and unchanged until
  // the loop is done.
  const Case cases[] = {
      {"sda", poolId.c_str(), "normal", "SATA", "internal", "good"},
      {"sdc", poolId.c_str(), "normal", "SATA", "internal", "good"},
      {"sdd", "hotspare", "normal", "SATA", "internal", "hotspare"},
      {"sdy", "", "normal", "SATA", "ebox", "free"},
      {"nvme0n1", "", "cache", "NVMe", "internal", "free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // This must come before byId[c.id], which would insert a null object for an absent drive and
    // bury the real cause under a row of mismatches.
    ASSERT_EQ(byId.count(c.id), 1u);
    const Json::Value& d = byId[c.id];
    EXPECT_EQ(d["device"], std::string("/dev/") + c.id);
    EXPECT_EQ(d["used_by"], c.usedBy);
    EXPECT_EQ(d["portType"], c.portType);
    EXPECT_EQ(d["diskType"], c.diskType);
    EXPECT_EQ(d["container"]["type"], c.container);
    EXPECT_EQ(d["summary_status_key"], c.summaryKey);
    EXPECT_FALSE(d["status"].asString().empty());
    // No partner is set up in this test, so these are the defaults. Comparing whole objects also
    // catches a member that was added or dropped.
    EXPECT_EQ(d["remote_info"], zelo::test::ParseJson(R"({"unc": 0, "compatibility": "disabled"})"));
    EXPECT_EQ(d["action"], zelo::test::ParseJson(R"({"notification": false, "selectable": true, "alert": false})"));
    EXPECT_EQ(d["firmware_status"], "-");
    EXPECT_EQ(d["disable_secera"], false);
  }
  // Both numbers come from the placement in SetUp: unit 1, slot 1.
  EXPECT_EQ(byId["sdy"]["container_id"].asInt(), 1);
  EXPECT_EQ(byId["sdy"]["slot_id"].asInt(), 1);
  EXPECT_EQ(byId["sda"]["size_total"], "4000787030016");
  EXPECT_EQ(byId["sda"]["has_system"], true);
  EXPECT_EQ(byId["sdy"]["has_system"], false);
  EXPECT_EQ(byId["sda"]["serial"].isString(), true);
  EXPECT_EQ(byId["nvme0n1"]["isSsd"], true);
  EXPECT_EQ(byId["sdy"]["name"], "Drive 1 (ZX1200-1)");
}

// Two ways to get nothing, told apart by the result: a failed enumeration returns false, while a
// unit with no kind of drive to list returns true. The output starts as null in both, so even an
// empty array written to it would show.
TEST_F(DriveListUnit, NoDriveKindOrNoEnumerationLeavesTheOutputAlone) {
  nas_.FailEvery("DiskInfoEnum", QLIBC_ERR_IO);
  {
    Space spaces(static_cast<unsigned int>(SPACE_REF_ALL));
    Disk disk(false, false);
    Json::Value out;
    EXPECT_FALSE(disk.DumpDisks(spaces, out));
    EXPECT_TRUE(out.isNull());
  }
  EXPECT_TRUE(nas_.LogContains("failed to enum disk info"));
  // Without this the second half would still run into the enumeration error and could not show the
  // successful result.
  nas_.ClearFaults();
  // The drives stay in the unit. Only the two settings change, so the untouched output comes from
  // them and not from an empty unit.
  nas_.Mutate([](Json::Value& w) {
    w["unit"]["virtual"] = true;
    w["support"]["support_ebox"] = 0;
  });
  Space spaces(static_cast<unsigned int>(SPACE_REF_ALL));
  Disk disk(false, false);
  Json::Value out;
  EXPECT_TRUE(disk.DumpDisks(spaces, out));
  EXPECT_TRUE(out.isNull());
}

TEST_F(DriveListUnit, DriveFactsFromThePlatform) {
  SetDrive(nas_, "sda", "zelo_drive", true);
  SetDrive(nas_, "sda", "fw_upgrade", 3);
  SetDrive(nas_, "sdb", "zelo_drive", true);
  SetDrive(nas_, "sdb", "fw_upgrade", 2);  // no state the page names
  SetDrive(nas_, "sdc", "fw_upgrade", 1);  // not a maker's drive: never asked
  // Negative and zero days take different forms: -1 on sda turns into the text "not_enough_time",
  // while 0 on sdb stays the number 0. sdc has no such record and reads as no bundle SSD.
  SetDrive(nas_, "sda", "bundle_ssd", zelo::test::ParseJson(R"({"days_left": -1, "warning": true})"));
  SetDrive(nas_, "sdb", "bundle_ssd", zelo::test::ParseJson(R"({"days_left": 0, "critical": true})"));
  SetDrive(nas_, "sdy", "compatibility", "not_support");
  // The erase record says nothing is running while the state is set. The listing is then expected
  // to show the drive as erasing but to leave out the progress member.
  SetDrive(nas_, "sda", "erase", zelo::test::ParseJson(R"({"running": false})"));
  SetDrive(nas_, "sda", "erase_state", 2);
  std::map<std::string, Json::Value> byId = ById(ListDrives());
  EXPECT_EQ(byId["sda"]["firmware_status"], "upgrade_firmware");
  EXPECT_EQ(byId["sdb"]["firmware_status"], "-");
  EXPECT_EQ(byId["sdc"]["firmware_status"], "-");
  EXPECT_EQ(byId["sda"]["sb_days_left"], "not_enough_time");
  EXPECT_EQ(byId["sda"]["sb_days_left_warning"], true);
  EXPECT_EQ(byId["sdb"]["sb_days_left"], 0);
  EXPECT_EQ(byId["sdb"]["sb_days_left_critical"], true);
  EXPECT_EQ(byId["sdc"]["is_bundle_ssd"], false);
  // An unsupported drive cannot be selected, and its summary falls under compatibility although
  // sdy is otherwise a free drive.
  EXPECT_EQ(byId["sdy"]["action"], zelo::test::ParseJson(R"({"notification": true, "selectable": false, "alert": true})"));
  EXPECT_EQ(byId["sdy"]["summary_status_category"], "compatibility");
  EXPECT_EQ(byId["sda"]["is_erasing"], true);
  EXPECT_FALSE(byId["sda"].isMember("erase_progress"));
}

TEST_F(DriveListUnit, PartnerViewOnlyFromARunningPairAndATrustedFile) {
  Json::Value remote(Json::objectValue);
  // The keys pair unit and slot: the drive in bay 1 of unit 0, sda, is looked up as "0-1" and sdb
  // as "0-2". There is no "0-3", which leaves sdc without an entry.
  remote["0-1"] = zelo::test::ParseJson(R"({"unc": 5, "compatibility": "unverified"})");
  remote["0-2"] = zelo::test::ParseJson(R"({"unc": "many", "compatibility": 7})");
  zelo::sim::SetHaPair(true, remote);
  std::map<std::string, Json::Value> byId = ById(ListDrives());
  EXPECT_EQ(byId["sda"]["remote_info"], remote["0-1"]);
  // Members of the wrong kind read as the defaults, not as an exception.
  EXPECT_EQ(byId["sdb"]["remote_info"], zelo::test::ParseJson(R"({"unc": 0, "compatibility": ""})"));
  // A missing entry gives "disabled", unlike the entry of the wrong kind above, which gives an
  // empty string.
  EXPECT_EQ(byId["sdc"]["remote_info"]["compatibility"], "disabled");

  // A link in /tmp is anybody's: it is ignored and logged.
  const std::string file = nas_.Path("/tmp/ha/info_hd.remote");
  // The target holds a well-formed entry for sda, so reading through the link would show as
  // "forged" with 9 instead of the default.
  nas_.WriteFile("/tmp/elsewhere", R"({"0-1": {"unc": 9, "compatibility": "forged"}})");
  // The old file has to go first, since symlink() fails when the path already exists.
  ASSERT_EQ(unlink(file.c_str()), 0);
  ASSERT_EQ(symlink(nas_.Path("/tmp/elsewhere").c_str(), file.c_str()), 0);
  // The logs are emptied so that the message found below must come from the listing that met the
  // link.
  nas_.ClearLogs();
  byId = ById(ListDrives());
  EXPECT_EQ(byId["sda"]["remote_info"]["compatibility"], "disabled");
  EXPECT_TRUE(nas_.LogContains("ignoring [/tmp/ha/info_hd.remote]"));

  // The pair stopped: the file is not read.
  ASSERT_EQ(unlink(file.c_str()), 0);
  nas_.WriteFile("/tmp/ha/info_hd.remote", zelo::toString(remote));
  nas_.Mutate([](Json::Value& w) { w["unit"]["ha"]["running"] = false; });
  EXPECT_EQ(ById(ListDrives())["sda"]["remote_info"]["compatibility"], "disabled");
}

TEST_F(DriveListUnit, SecureEraseSwitchedOffOnlyByARegularFile) {
  // One drive of each sort: sdb is switched off with "yes", sdc is named with "no", and sda has no
  // line at all. Only the first may come out as true.
  nas_.WriteFile("/tmp/.disable_sec_erase", "/dev/sdb=yes\n/dev/sdc=no\n");
  std::map<std::string, Json::Value> byId = ById(ListDrives());
  EXPECT_EQ(byId["sdb"]["disable_secera"], true);
  EXPECT_EQ(byId["sdc"]["disable_secera"], false);
  EXPECT_EQ(byId["sda"]["disable_secera"], false);
  const std::string file = nas_.Path("/tmp/.disable_sec_erase");
  // The link's target repeats the line that worked for sdb above, so false for sdb can only mean
  // that the link was not followed.
  nas_.WriteFile("/tmp/erase_keys", "/dev/sdb=yes\n");
  ASSERT_EQ(unlink(file.c_str()), 0);
  ASSERT_EQ(symlink(nas_.Path("/tmp/erase_keys").c_str(), file.c_str()), 0);
  EXPECT_EQ(ById(ListDrives())["sdb"]["disable_secera"], false);
  EXPECT_TRUE(nas_.LogContains("ignoring [/tmp/.disable_sec_erase]"));
}

TEST_F(DriveListUnit, SelectedDrivesAreListedUnfiltered) {
  const unsigned int kinds = DISK_KIND_SYSTEM;
  _tag_disk_info_list_* list = nullptr;
  // The count of 1 shows that sdr alone matches. The ordinary list leaves this drive out, so
  // finding it in the output proves that the caller's selection is not filtered again.
  ASSERT_EQ(DiskInfoEnum(&kinds, &list), 1);
  Space spaces(static_cast<unsigned int>(SPACE_REF_ALL));
  Disk disk(false, false);
  Json::Value out(Json::arrayValue);
  // An element already in the array shows that the drives are appended and earlier content is
  // kept.
  out.append("kept");
  disk.DumpSelectedDisks(list, spaces, out);
  // The list still belongs to the caller after the dump. It is freed ahead of the fatal checks,
  // which would otherwise leave the test without releasing it.
  DiskInfoEnumFree(list);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], "kept");
  EXPECT_EQ(out[1]["id"], "sdr");
  Json::Value untouched;
  // A null list adds nothing and does not even turn the null output into an array.
  disk.DumpSelectedDisks(nullptr, spaces, untouched);
  EXPECT_TRUE(untouched.isNull());
}

TEST(DiskCompatibilityAction, EachStateAndNoAnswer) {
  SimNas nas;
  const std::string drive = nas.AddDrive();
  const std::string path = "/dev/" + drive;
  struct Case {
    const char* state;
    bool notification, selectable, alert;
  };
  // The flags step up with the state: "unverified" only notifies, "warning" also alerts, and
  // "not_support" is the one state that takes away selection.
  for (const Case& c : {Case{"support", false, true, false}, Case{"unverified", true, true, false},
                        Case{"warning", true, true, true}, Case{"not_support", true, false, true}}) {
    SetDrive(nas, drive, "compatibility", c.state);
    const Json::Value action = Disk::DiskCompatibilityAction(path.c_str());
    EXPECT_EQ(action["notification"], c.notification) << c.state;
    EXPECT_EQ(action["selectable"], c.selectable) << c.state;
    EXPECT_EQ(action["alert"], c.alert) << c.state;
  }
  // A drive that gives no answer gets all three members as false, so it cannot be selected either.
  // A null path differs: its object has no members at all.
  EXPECT_EQ(Disk::DiskCompatibilityAction("/dev/sdzz"),
            zelo::test::ParseJson(R"({"notification": false, "selectable": false, "alert": false})"));
  EXPECT_TRUE(nas.LogContains("Failed to get disk compatibility action for /dev/sdzz"));
  EXPECT_EQ(Disk::DiskCompatibilityAction(nullptr), Json::Value(Json::objectValue));
}

TEST(EsataListing, DrivesOnTheEsataPorts) {
  SimNas nas;
  // The two bay drives and the USB drive further down are there to be left out: the list must hold
  // one entry, not four.
  nas.AddDrives(2);
  DriveSpec esata = Placed("sdq", DISK_PORT_ESATA);
  esata.model = "EXT-HDD";
  esata.size = 2000398934016ULL;
  nas.AddDrive(esata);
  SetDrive(nas, "sdq", "temperature", 35);
  nas.AddDrive(Placed("sdu", DISK_PORT_USB, 0, 2));
  Disk disk(false, false);
  Json::Value list(Json::arrayValue);
  ASSERT_TRUE(disk.DumpSATADev(list));
  ASSERT_EQ(list.size(), 1u);
  // The whole object is compared, so an extra member such as smart_status would fail here. The
  // size is expected as a string, not as a number.
  EXPECT_EQ(list[0], zelo::test::ParseJson(R"({"container": {"str": "eSATA", "type": "eSATA"}, "id": "sdq",
    "model": "EXT-HDD", "name": "eSATA", "size_total": "2000398934016", "status": "", "used_by": "",
    "device": "/dev/sdq", "temp": 35, "portType": "esata"})"));
}

TEST(EsataListing, SmartGate) {
  SimNas nas;
  nas.AddDrive(Placed("sdq", DISK_PORT_ESATA));
  struct Case {
    bool flag;
    const char* setting;
    bool smart;
  };
  // SMART state needs both the constructor's flag and the setting, whose case does not matter:
  // "YES" and "yes" both pass, while either half missing drops the member.
  for (const Case& c : {Case{true, "YES", true}, Case{true, "yes", true}, Case{true, "no", false}, Case{false, "yes", false}}) {
    // The setting is written before the Disk is built, so each round's object and listing both see
    // the current value.
    nas.WriteFile("/etc/zeloinfo.conf", std::string("supportsmart=\"") + c.setting + "\"\n");
    Disk disk(c.flag, false);
    Json::Value list(Json::arrayValue);
    ASSERT_TRUE(disk.DumpSATADev(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].isMember("smart_status"), c.smart) << c.flag << c.setting;
  }
}

TEST(EsataListing, NoneFailureAndADrivePluggedWhileListed) {
  SimNas nas;
  Disk disk(false, false);
  Json::Value list(Json::arrayValue);
  list.append("kept");
  // With no eSATA drive the listing succeeds and adds nothing. The failure further down leaves the
  // array just as it is but returns false.
  ASSERT_TRUE(disk.DumpSATADev(list));
  EXPECT_EQ(list.size(), 1u);
  nas.AddDrive(Placed("sdq", DISK_PORT_ESATA));
  nas.FailEvery("ZELOUSBDevEnum", QLIBC_ERR_IO);
  EXPECT_FALSE(disk.DumpSATADev(list));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(nas.LogContains("Failed to enum ESATA device."));
  nas.ClearFaults();
  // A second drive with a long name arrives between the sizing and the filling call: the
  // listing is sized again rather than read past its buffer.
  nas.Mutate([](Json::Value& w) {
    // The name has 15 characters against the 3 of "sdq", so a buffer sized for the first answer is
    // too small in both the number of drives and the length.
    Json::Value plug;
    plug["after"] = "ZELOUSBDevEnum";
    plug["drive"]["name"] = "sdqrstuvwxyzabc";
    plug["drive"]["port"] = DISK_PORT_ESATA;
    plug["drive"]["slot"] = 2;
    plug["drive"]["unit"] = 0;
    w["hotplug_pending"].append(plug);
  });
  ASSERT_TRUE(disk.DumpSATADev(list));
  // One element kept from the start, sdq and the drive that arrived midway make three.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1]["id"], "sdq");
  EXPECT_EQ(list[2]["id"], "sdqrstuvwxyzabc");
}

TEST(CachePortListing, DrivesOfTheCachePorts) {
  SimNas nas;
  const zelo::test::BuiltSpace cache = nas.AddSsdCache(2);
  // Only one of the two cache drives moves to a cache port. The other stays where it was and must
  // be absent, so the listing goes by port and not by membership in a cache.
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      if (d["name"] == cache.drives[1]) d["port"] = DISK_PORT_CACHE_CARD;
    }
  });
  nas.AddDrive(Placed("nvme0n1", DISK_PORT_CACHE_CARD, 0, 1, true));
  nas.AddDrive(Placed("nvme1n1", DISK_PORT_CACHE_CARD, 0, 2, true));
  // Both objects are built before the call count is read below, so record reads in their
  // constructors cannot shift which call fails.
  Space spaces(static_cast<unsigned int>(SPACE_REF_ALL));
  Disk disk(false, false);
  Json::Value out(Json::arrayValue);
  // The record of nvme0n1 cannot be read: it is left out, the others still listed.
  nas.FailCall("DiskInfoGet", static_cast<int>(zelo::sim::CallCount("DiskInfoGet")) + 2, QLIBC_ERR_IO);
  // Counted from here, the first DiskInfoGet reads the moved cache drive and the second reads
  // nvme0n1. With 10 calls so far, the 12th is the one that fails.
  ASSERT_TRUE(disk.DumpCacheDevices(spaces, out));
  EXPECT_TRUE(nas.LogContains("Failed to get disk information /dev/nvme0n1"));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["id"], cache.drives[1]);
  EXPECT_EQ(out[0]["diskType"], "SSD");
  EXPECT_FALSE(out[0]["used_by"].asString().empty());
  EXPECT_EQ(out[1]["id"], "nvme1n1");
  EXPECT_EQ(out[1]["used_by"], "");
  EXPECT_EQ(out[1]["status"], "not_init");
  EXPECT_FALSE(out[1].isMember("smart_status"));
  // The failed record read still gave a true result, with one drive fewer. The port enumeration is
  // made to fail next, and that turns the result false and leaves the output null.
  nas.ClearFaults();
  nas.FailEvery("ZELODiskPortEnum", QLIBC_ERR_IO);
  Json::Value untouched;
  EXPECT_FALSE(disk.DumpCacheDevices(spaces, untouched));
  EXPECT_TRUE(untouched.isNull());
  EXPECT_TRUE(nas.LogContains("Enum cache drives error"));
}

// The statuses of drives that no space uses come from the space table as each listing finds it:
// a pool gone missing while its drives are present lists them as its own, and a drive that fails
// between two listings shows failed in the second.
TEST(DriveListStatus, TableRecordsAndLaterFailuresReachEachListing) {
  SimNas nas;
  const zelo::test::BuiltSpace present = nas.AddRaidPool(2, RAID_TYPE_1);
  const zelo::test::BuiltSpace missing = nas.AddRaidPool(2, RAID_TYPE_1);
  const std::string blank = nas.AddDrive();
  // The order of the three updates matters: the first records both pools while they are whole, the
  // second finds one of them gone, and the third runs with its drives back in place.
  ZELO::QMX::STORAGE_MANAGER::MissingSpace::DoUpdateAll();
  for (const std::string& drive : missing.drives) nas.PullDrive(drive);
  ZELO::QMX::STORAGE_MANAGER::MissingSpace::DoUpdateAll();
  for (const std::string& drive : missing.drives) nas.InsertDrive(drive);
  ZELO::QMX::STORAGE_MANAGER::MissingSpace::DoUpdateAll();
  std::map<std::string, Json::Value> first = ById(ListDrives());
  for (const std::string& drive : present.drives) EXPECT_EQ(first[drive]["status"], "data") << drive;
  for (const std::string& drive : missing.drives) {
    EXPECT_EQ(first[drive]["used_by"], "reuse_2") << drive << ": the table's entry";
    EXPECT_EQ(first[drive]["status"], "detected") << drive;
  }
  EXPECT_EQ(first[blank]["used_by"], "");
  EXPECT_EQ(first[blank]["status"], "not_init");
  // The second drive of the missing pool is left healthy as a control: it must still read
  // "detected" afterwards.
  for (const std::string& drive : {missing.drives[0], blank}) SetDrive(nas, drive, "state", "error");
  // No table update runs in between, so the failure has to reach the statuses through the new
  // listing alone.
  std::map<std::string, Json::Value> second = ById(ListDrives());
  EXPECT_EQ(second[missing.drives[0]]["status"], "failed");
  EXPECT_EQ(second[blank]["status"], "failed");
  EXPECT_EQ(second[missing.drives[1]]["status"], "detected");
}
