// Drive names by place, the naming record, and slot texts both ways.
#include <gtest/gtest.h>

#include <cstring>

#include "disk_lib/disk_lib.h"
#include "disk_lib/drive_strings.h"
#include "support/sim_nas.h"
#include "zelo/json_ext.h"

using ZELO::QMX::STORAGE_MANAGER::_tag_EBOX_WRAPPER;
using ZELO::QMX::STORAGE_MANAGER::Disk;
using zelo::test::SimNas;

namespace {

// The kind of place goes into id.port as a DISK_KIND value, and a pciSlot of -1 means the drive
// sits on no PCIe slot. Fields not set here are zero, and a path longer than dev_path is cut.
_tag_disk_info_ Record(unsigned int number, unsigned int port, int pciSlot, const char* path = "/dev/sdx") {
  _tag_disk_info_ disk{};
  disk.id.number = number;
  disk.id.port = port;
  disk.id.pci_slot = pciSlot;
  std::snprintf(disk.dev_path, sizeof(disk.dev_path), "%s", path);
  return disk;
}


}  // namespace

TEST(DriveNames, EachPlaceOfTheUnit) {
  SimNas nas;
  zelo::test::WriteDriveStrings(nas);
  // A list of one card, in slot 3. A drive in slot 3 can therefore be located by the card's name,
  // while slot 2 finds no card and gets "PCIe Unknown Slot".
  _tag_ZELO_PCIE_CARD_INFO_LIST card{"CARDX", 3, nullptr};
  struct Case {
    _tag_disk_info_ disk;
    const char* name;
    const char* record;
    const char* location;
    const char* container;
  };
  // A PCI slot outranks the kind: the bay record with slot 2 is named as a cache device, "2-1",
  // from slot and number. Slot 0 is the unit's own M.2 place and adds no prefix. Without expansion
  // unit wrappers the ebox record falls back to a general label and its container has no power
  // button entry. The last record has a kind that is not handled, so its texts are empty and its
  // container is an empty object.
  const Case cases[] = {
      {Record(3, DISK_KIND_BAY, -1), "Drive 3", R"j(["tmq:volume:volume_disk"," ","3"])j", "Main",
       R"({"str":"ZN-8","order":0,"type":"internal","supportPwrBtnDisable":false})"},
      {Record(1, DISK_KIND_SYSTEM, -1), "System Drive 1", R"j(["tmq:volume:volume_system_disk"," ","1"])j", "System",
       R"({"str":"ZN-8","order":0,"type":"system","supportPwrBtnDisable":false})"},
      {Record(12, DISK_KIND_CACHE, -1), "Cache device 2", R"j(["tmq:volume:dedicated_ssd_cache"," ","2"])j", "LCM",
       R"({"str":"ZN-8","order":0,"type":"internal","supportPwrBtnDisable":false})"},
      {Record(1, DISK_KIND_CACHE, 0), "Cache device 1", R"j(["tmq:volume:dedicated_ssd_cache"," ","1"])j", "Native M.2",
       R"({"str":"ZN-8, M.2 slot 1","order":0,"type":"internal","supportPwrBtnDisable":false})"},
      {Record(1, DISK_KIND_BAY, 2), "Cache device 2-1", R"j(["tmq:volume:dedicated_ssd_cache"," ","2-1"])j",
       "PCIe Unknown Slot", R"({"str":"ZN-8, PCIe 2, M.2 slot 1","order":0,"type":"internal","supportPwrBtnDisable":false})"},
      {Record(1, DISK_KIND_CACHE, 3), "Cache device 3-1", R"j(["tmq:volume:dedicated_ssd_cache"," ","3-1"])j", "CARDX-3",
       R"({"str":"ZN-8, PCIe 3, M.2 slot 1","order":0,"type":"internal","supportPwrBtnDisable":false})"},
      {Record(5, DISK_KIND_EBOX, -1), "Drive 5 (Expansion Unit)",
       R"j(["tmq:volume:volume_disk"," ","5"," ","(","tmq:volume:volume_expansion",")"])j", "Main",
       R"({"str":"Expansion Unit","order":0,"type":"ebox"})"},
      {Record(5, 0x08, -1), "", "[]", "", "{}"},
  };
  Disk disk(false, false);
  for (const Case& c : cases) {
    Json::Value out;
    disk.ToJsonDiskStr(&c.disk, &card, nullptr, out);
    EXPECT_EQ(out["name"], c.name);
    EXPECT_EQ(out["longName"], c.name);
    // The naming record is compared as one string because it is stored as rendered JSON text, not
    // as a JSON array.
    EXPECT_EQ(out["i18nNamingInfo"], c.record) << c.name;
    EXPECT_EQ(out["disk_location"], c.location) << c.name;
    // Parsing the expected text makes this a comparison of values, so the order of the keys does
    // not matter.
    EXPECT_EQ(out["container"], zelo::test::ParseJson(c.container)) << c.name;
    // The raw number is kept even where the name shows another: record 12 is called "Cache device
    // 2" but its num_id stays 12.
    EXPECT_EQ(out["num_id"], static_cast<int>(c.disk.id.number));
    EXPECT_EQ(out["pciSlot"], c.disk.id.pci_slot);
  }
  EXPECT_TRUE(nas.LogContains("bad container: 8"));
  nas.ClearLogs();
  // A value that was never assigned is null in JSON, so this shows that a missing record adds not
  // even an empty object.
  Json::Value untouched;
  disk.ToJsonDiskStr(nullptr, nullptr, nullptr, untouched);
  EXPECT_TRUE(untouched.isNull());
  EXPECT_TRUE(nas.LogContains("Bad parameter: no disk information"));
}

TEST(DriveNames, ExpansionUnitsByTheirOwnModel) {
  SimNas nas;
  zelo::test::WriteDriveStrings(nas);
  nas.Mutate([](Json::Value& w) {
    w["support"]["support_ebox"] = 1;
    for (int unit = 1; unit <= 3; ++unit) {
      Json::Value ebox;
      ebox["unit"] = unit;
      ebox["name"] = unit == 2 ? "ABC" : "Zelotech-ZX" + std::to_string(unit);
      // Unit 3 gets no power button entry at all, which differs from the false of unit 1: it
      // causes the log line checked below, yet both end up as false in the container.
      if (unit != 3) ebox["power_button"] = unit == 2;
      w["eboxes"].append(ebox);
    }
  });
  zelo::test::DriveSpec spec;
  for (int unit = 1; unit <= 3; ++unit) {
    // All three drives share slot 5, so only the unit can make their names differ.
    spec.unit = unit;
    spec.slot = 5;
    nas.AddDrive(spec);  // sda, sdb, sdc
  }
  EboxHandle* units = nullptr;
  // The call returns the wrapper list and also fills units with the handles. Both have to stay
  // until the last conversion that uses the wrappers, and they are released together at the end.
  _tag_EBOX_WRAPPER* wrappers = Disk::EboxWrappersGet(&units);
  ASSERT_NE(wrappers, nullptr);
  // The unit number is appended to the model name, and a "Zelotech-" in front is dropped:
  // "Zelotech-ZX1" becomes "ZX1-1", while "ABC" has nothing to drop and becomes "ABC-2".
  EXPECT_STREQ(wrappers->next->name, "ABC-2");
  EXPECT_TRUE(nas.LogContains("EboxHandle IsSupportPowerBtnDisable is NULL!, something wrong."));
  Disk disk(false, false);
  struct Case {
    const char* path;
    const char* name;
    const char* container;
  };
  for (const Case& c : {Case{"/dev/sda", "Drive 5 (ZX1-1)", R"({"str":"ZX1-1","order":1,"type":"ebox","supportPwrBtnDisable":false})"},
                        Case{"/dev/sdb", "Drive 5 (ABC-2)", R"({"str":"ABC-2","order":2,"type":"ebox","supportPwrBtnDisable":true})"},
                        Case{"/dev/sdc", "Drive 5 (ZX3-3)", R"({"str":"ZX3-3","order":3,"type":"ebox","supportPwrBtnDisable":false})"}}) {
    // The three records are equal except for the path, so the unit has to be found from the device
    // path and then matched to its wrapper.
    _tag_disk_info_ record = Record(5, DISK_KIND_EBOX, -1, c.path);
    Json::Value out;
    disk.ToJsonDiskStr(&record, nullptr, wrappers, out);
    EXPECT_EQ(out["name"], c.name);
    EXPECT_EQ(out["container"], zelo::test::ParseJson(c.container)) << c.path;
  }
  Disk::FreeEboxWrappers(wrappers, units);
}

// The second constructor argument selects localised labels. Both objects read the enu strings
// here, so they agree while the key exists; the built-in "Drive" appears once the file is empty.
TEST(DriveNames, LocalisedLabelsComeFromTheBundle) {
  SimNas nas;
  nas.WriteFile("/usr/zelo/zeloman/webman/texts/enu/strings", "[disk_info]\nvolume_disk=\"Platte\"\n");
  _tag_disk_info_ record = Record(3, DISK_KIND_BAY, -1);
  Json::Value english, localised;
  Disk(false, false).ToJsonDiskStr(&record, nullptr, nullptr, english);
  Disk(false, true).ToJsonDiskStr(&record, nullptr, nullptr, localised);
  EXPECT_EQ(english["name"], "Platte 3");  // the English file holds the same key
  EXPECT_EQ(localised["name"], "Platte 3");
  nas.WriteFile("/usr/zelo/zeloman/webman/texts/enu/strings", "");
  Disk(false, false).ToJsonDiskStr(&record, nullptr, nullptr, english);
  EXPECT_EQ(english["name"], "Drive 3");  // the English default
}

// The record is a JSON array written into the caller's buffer: first the major parts, then the
// minor parts between parentheses. A result that does not fit is refused with -1 instead of being
// cut.
TEST(DriveNames, NamingRecordRendering) {
  SimNas nas;
  Disk disk(false, false);
  QLIBSZLIST* major = QLIBCSzListAlloc(4);
  QLIBSZLIST* minor = QLIBCSzListAlloc(4);
  QLIBCSzListPush(&minor, "x");
  char out[64];
  ASSERT_EQ(disk.ToI18nStr(out, sizeof(out), nullptr, minor), 0);
  EXPECT_STREQ(out, R"j(["(","x",")"])j");
  // The separating space depends on the major list being present, not on its having entries: an
  // empty list still puts " " in front.
  ASSERT_EQ(disk.ToI18nStr(out, sizeof(out), major, minor), 0);
  EXPECT_STREQ(out, R"j([" ","(","x",")"])j");
  ASSERT_EQ(disk.ToI18nStr(out, sizeof(out), nullptr, nullptr), 0);
  EXPECT_STREQ(out, "[]");
  // The text for this minor list takes 13 characters and a terminator, so 5 bytes cannot hold it.
  EXPECT_EQ(disk.ToI18nStr(out, 5, nullptr, minor), -1);
  EXPECT_TRUE(nas.LogContains("String space not enough"));
  EXPECT_EQ(disk.ToI18nStr(nullptr, 5, nullptr, minor), -1);
  EXPECT_TRUE(nas.LogContains("Invalid input parameter"));
  QLIBCSzListFree(major);
  QLIBCSzListFree(minor);
}

TEST(DriveSlotText, BothWaysForEveryKindOfPlace) {
  SimNas nas;
  zelo::test::WriteDriveStrings(nas);
  // The bay count decides where cache numbers begin: with 12 bays, slot 14 is cache device 14 - 12
  // = 2 if the caller asks for cache awareness, and plain drive 14 if not.
  nas.Mutate([](Json::Value& w) { w["unit"]["bays"] = 12; });
  nas.AddDrive();  // sda
  zelo::test::DriveSpec nvme;
  nvme.name = "nvme0n1";
  nvme.port = DISK_PORT_CACHE_CARD;
  nvme.pciSlot = 0;
  nas.AddDrive(nvme);
  struct Case {
    const char* drive;
    const char* slot;
    bool cacheAware;
    const char* name;  // "-" when nothing is written
    const char* back;  // the slot text the name gives back
  };
  // The reverse form is the slot label, a space and the number. A bay has an empty label, which
  // leaves " 3", and the cache label ends in a space of its own, which gives two spaces before the
  // 2. A slot text that is no number counts as 0. Rows without a reverse text skip the way back.
  const Case cases[] = {
      {"sda", "3", true, "Drive 3", " 3"},
      {"sda", "14", true, "Cache device 2", "Cache device  2"},
      {"sda", "14", false, "Drive 14", " 14"},
      {"sda", "Cache device 2", false, "Cache device 2", "Cache device  2"},
      {"sda", "System device 1", false, "System Drive 1", nullptr},
      {"sda", "System device", false, "System Drive ", nullptr},
      {"sda", "x", false, "Drive 0", " 0"},
      {"nvme0n1", "1", true, "-", nullptr},
      {"nvc1", "1", true, "-", nullptr},
      {"sda", "", true, "-", nullptr},
  };
  for (const Case& c : cases) {
    char out[64] = "-";
    // The result is 0 even for the NVMe names and the empty slot, for which nothing is written;
    // only the untouched dash shows that.
    EXPECT_EQ(Disk::DiskSlotConverter(c.drive, c.slot, c.cacheAware, out, sizeof(out)), 0) << c.slot;
    EXPECT_STREQ(out, c.name) << c.drive << " " << c.slot;
    if (!c.back) continue;
    char back[64] = {};
    // Unlike the forward conversion, which returns 0, this one returns the length of the text it
    // wrote.
    EXPECT_EQ(Disk::DiskSlotReverseConverter(out, back, sizeof(back)), static_cast<int>(std::strlen(c.back)));
    EXPECT_STREQ(back, c.back);
    // The reverse form reads forward again to the same name.
    char again[64] = "-";
    // Cache awareness has to be off here: with it, " 14" would come out as "Cache device 2"
    // instead of "Drive 14".
    EXPECT_EQ(Disk::DiskSlotConverter("sda", back, false, again, sizeof(again)), 0);
    EXPECT_STREQ(again, c.name) << back;
  }
  char out[8] = "-";
  EXPECT_EQ(Disk::DiskSlotConverter(nullptr, "3", false, out, sizeof(out)), -1);
  EXPECT_EQ(Disk::DiskSlotConverter("sda", nullptr, false, out, sizeof(out)), -1);
  EXPECT_EQ(Disk::DiskSlotConverter("sda", "3", false, nullptr, 8), -1);
  // A name that starts with no known drive label is refused and the buffer keeps its dash.
  EXPECT_EQ(Disk::DiskSlotReverseConverter("Volume 1", out, sizeof(out)), -1);
  EXPECT_STREQ(out, "-");
  // A name longer than the buffer is cut, never written past it.
  char small[6] = {};
  // Six bytes hold five characters and the terminator. The cut is not reported: the result is
  // still 0.
  EXPECT_EQ(Disk::DiskSlotConverter("sda", "Cache device 123456", false, small, sizeof(small)), 0);
  EXPECT_STREQ(small, "Cache");
}

TEST(DriveIds, WithoutTheDevicePrefix) {
  EXPECT_EQ(Disk::ToJsonDiskID("/dev/sda"), "sda");
  EXPECT_EQ(Disk::ToJsonDiskID("sda"), "sda");
  EXPECT_EQ(Disk::ToJsonDiskID("/dev/nvme0n1"), "nvme0n1");
  // The prefix goes first and the limit of 63 characters applies to what is left; cutting first
  // would leave only 58 of the letters.
  EXPECT_EQ(Disk::ToJsonDiskID(("/dev/" + std::string(80, 'a')).c_str()), std::string(63, 'a'));
  EXPECT_EQ(Disk::ToJsonDiskID(nullptr), "");
}
