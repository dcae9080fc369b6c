// Usage accounting of Btrfs volumes: the classification of subvolumes, the version attribute,
// and reading the usage by category from each state of the kernel's accounting.
#include "volume_space_usage/volume_space_usage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "volume_space_usage/fixture.h"

using ZELO::QMX::STORAGE_MANAGER::VolumeSpaceUsage;
using zelo::test::AddSubvolume;
using zelo::test::kVolume;
using zelo::test::SetAccounting;
using zelo::test::SubvolumeType;

namespace {

// ---- classification ----

TEST(UsageClassification, SubvolumePathsFallIntoTheirCategories) {
  // "@iSCSI" is deliberately among the share names too: it must still come out as a LUN, which
  // shows that the fixed rows win over shared folders.
  const std::set<std::string> shares{"photos", "@media@", "@iSCSI"};
  // Some rows match as a prefix and some only exactly. "@Q4Share/cachefoo" still gets 54 through
  // its prefix, while "@node_tile/x" falls to 250 because "@node_tile" must match as a whole.
  // Share names match as a whole as well, so "photos/sub" and "media" without its signs are
  // others.
  struct Case {
    const char* path;
    VsuCategory category;
    int type;
  } cases[] = {
      {"@iSCSI", VSU_CATEGORY_LUN, 20},
      {"@iSCSI/LUN", VSU_CATEGORY_LUN, 20},
      {"@iSCSI/LUNX", VSU_CATEGORY_LUN, 20},  // a plain text prefix
      {"@iSCSI/LUN/x", VSU_CATEGORY_LUN, 20},
      {"@iSCSI/tmp", VSU_CATEGORY_LUN, 20},
      {"@iSCSI/other", VSU_CATEGORY_OTHERS, 250},  // the exact item does not match below it
      {"@iSCSI/", VSU_CATEGORY_OTHERS, 250},
      {"@sharecopy_receiving/a", VSU_CATEGORY_SNAPSHOT, 1},
      {"photos", VSU_CATEGORY_SHARE, 10},
      {"photos/sub", VSU_CATEGORY_OTHERS, 250},
      {"@media@", VSU_CATEGORY_SHARE, 10},
      {"media", VSU_CATEGORY_OTHERS, 250},
      {"@zelotechdrive", VSU_CATEGORY_TECH_DRIVE, 30},
      {"@ZeloDrive/office", VSU_CATEGORY_DRIVE_OFFICE, 35},
      {"@ZeloDrive/MemoHarbour", VSU_CATEGORY_MEMO_HARBOUR, 40},
      {"@Q4Share/auxiliary", VSU_CATEGORY_Q4SHARE_AUXILIARY, 48},
      {"@Q4Share/database/x", VSU_CATEGORY_Q4SHARE_DATABASE, 51},
      {"@Q4Share/cache", VSU_CATEGORY_Q4SHARE_CACHE, 54},
      {"@Q4Share/cachefoo", VSU_CATEGORY_Q4SHARE_CACHE, 54},
      {"@Q4Share/noquota", VSU_CATEGORY_Q4SHARE_NOQUOTA, 57},
      {"@node_tile", VSU_CATEGORY_NODE_TILE, 60},
      {"@node_tile/x", VSU_CATEGORY_OTHERS, 250},
      {"@zelo/x", VSU_CATEGORY_OTHERS, 250},
  };
  for (const Case& c : cases) {
    // Starts as a category that a single row expects, so the other rows also prove that the
    // out-argument is written.
    VsuCategory category = VSU_CATEGORY_SNAPSHOT;
    EXPECT_EQ(VolumeSpaceUsage::getTypeNum(1, c.path, shares, category), c.type) << c.path;
    EXPECT_EQ(category, c.category) << c.path;
  }
}

// A result of 0 means "no type" in both cases, but the category differs: @zelo sets it to others,
// an unknown version leaves it alone. Callers must therefore check the result before they use the
// category.
TEST(UsageClassification, TheSystemSubvolumeAndUnknownVersionsGetNoType) {
  VsuCategory category = VSU_CATEGORY_LUN;
  EXPECT_EQ(VolumeSpaceUsage::getTypeNum(1, "@zelo", {"photos"}, category), 0);
  EXPECT_EQ(category, VSU_CATEGORY_OTHERS);
  for (int version : {0, 2, -1}) {
    category = VSU_CATEGORY_LUN;
    EXPECT_EQ(VolumeSpaceUsage::getTypeNum(version, "@iSCSI", {}, category), 0) << version;
    EXPECT_EQ(category, VSU_CATEGORY_LUN) << "untouched for version " << version;
  }
}

// ---- a Btrfs volume with accounting ----

using UsageTest = zelo::test::UsageFixture;

TEST_F(UsageTest, VersionComesFromTheAttribute) {
  int version = 0;
  EXPECT_EQ(VolumeSpaceUsage::getVsuVersion(kVolume, version), 0);
  EXPECT_EQ(version, 1) << "no attribute: version 1";
  // The text is read as a leading integer: blanks before it and letters after it are ignored, so "
  // 1" and "1x" are both 1. A text without digits fails to parse, while 0, -3 and 2 parse but name
  // no known version. All failures share one code and differ in the log.
  struct Case {
    const char* text;
    int result;
    const char* message;
  } cases[] = {
      {"1", 0, nullptr},
      {" 1", 0, nullptr},
      {"1x", 0, nullptr},
      {"0", 0xBE00, "No such VSU version: 0."},
      {"-3", 0xBE00, "No such VSU version: -3."},
      {"2", 0xBE00, "No such VSU version: 2."},
      {"x", 0xBE00, "Failed to parse VSU version integer."},
      {"123456789", 0xBE00, "Failed to get VSU version."},  // longer than the 8 bytes read
  };
  for (const Case& c : cases) {
    SetVersionText(c.text);
    nas.ClearLogs();
    // Reset for each row, so a success has to write the 1 again and cannot pass on the value of
    // the row before.
    version = 0;
    EXPECT_EQ(VolumeSpaceUsage::getVsuVersion(kVolume, version), c.result) << c.text;
    EXPECT_TRUE(!c.message || nas.LogContains(c.message)) << c.text;
    EXPECT_TRUE(c.result != 0 || version == 1) << c.text;
  }
}

TEST_F(UsageTest, VersionIsWrittenAsItsDigitsAlone) {
  EXPECT_EQ(VolumeSpaceUsage::setVsuVersion(kVolume, 1), 0);
  EXPECT_EQ(VersionText(), "1");
  EXPECT_EQ(VolumeSpaceUsage::setVsuVersion(kVolume, 12345678), 0x3B00) << "8 characters do not fit";
  EXPECT_EQ(VolumeSpaceUsage::setVsuVersion("/volume7", 1), 0x2A00) << "no such volume directory";
  // The refused eight-digit write came after the good one, so this shows that it left the stored
  // value as it was.
  EXPECT_EQ(VersionText(), "1");
}

// A subvolume named like a shared folder is typed as one unless the name cannot be a
// shared folder's; the type goes on the path exactly as received.
TEST_F(UsageTest, NewSubvolumeIsClassifiedAndTyped) {
  AddSubvolume(kVolume, "My Share", 0);
  AddSubvolume(kVolume, "@iSCSI", 0);
  AddSubvolume(kVolume, "@Q4Share/cache", 0);
  // The first row shows the two uses of the path. The reported name stops at the blank and becomes
  // "My", yet the type must land on "My Share". No shared folder is registered in this test: the
  // form of the name alone makes it a share.
  struct Case {
    const char* path;
    const char* volume;
    const char* name;
    int type;
    const char* category;
    const char* typed;  // the subvolume that received the type
  } cases[] = {
      {"/volume1/My Share", "/volume1", "My", 10, "share", "My Share"},
      {"/volume1/@Q4Share/cache", "/volume1", "@Q4Share/cache", 54, "q4share", "@Q4Share/cache"},
  };
  for (const Case& c : cases) {
    std::string volume, name, category;
    int version = 0, type = 0;
    EXPECT_EQ(VolumeSpaceUsage::classifyNewSubvol(c.path, volume, name, version, type, category), 0) << c.path;
    EXPECT_EQ(volume, c.volume) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(version, 1) << c.path;
    EXPECT_EQ(type, c.type) << c.path;
    EXPECT_EQ(category, c.category) << c.path;
    // Looks up the full subvolume name, not the reported one, to prove where the type was really
    // written.
    EXPECT_EQ(SubvolumeType(nas, kVolume, c.typed), c.type) << c.path;
  }
}

TEST_F(UsageTest, NewSubvolumeOfAnUnreadablePathIsRefused) {
  nas.AddRaidPool(3, RAID_TYPE_5, 1);
  // Turns the second volume into ext4, so /volume2 exists but is refused for its file system,
  // unlike /volume9, which is not there at all.
  nas.Mutate([](Json::Value& w) { w["volumes"][1]["fs"] = "ext4"; });
  // The rows follow the order of the work: first the form of the path, then the volume, the type,
  // and last the writing of it. The long paths have 7 + 4090 = 4097 and 9 + 4090 = 4099 characters
  // and get 36 instead of 22, even though the first one has no subvolume part either.
  struct Case {
    std::string path;
    int result;
    const char* message;
  } cases[] = {
      {"/volume1", 22, nullptr},
      {"/volume1/", 22, nullptr},
      {"/volume1/  ", 22, nullptr},
      {"/volume/x", 22, nullptr},
      {"/volume99999999999999999999/x", 22, nullptr},  // beyond an int: no wrapped number
      {"/volume-1/x", 22, nullptr},
      {"/share/x", 22, nullptr},
      {"/volume" + std::string(4090, '9'), 36, nullptr},
      {"/volume1/" + std::string(4090, 'a'), 36, nullptr},
      {"/volume2/photos", 22, "Not a btrfs volume. path: /volume2"},
      {"/volume9/photos", 22, "Failed to get fs info. path: /volume9"},
      {"/volume1/@zelo", 22, "Failed to get subvolume type. ver: 1, subvol: @zelo"},
      {"/volume1/nosuch", 22, "Failed to set subvolume space usage type. path: /volume1/nosuch"},
      {"/volume01/@iSCSI", 22, "Failed to set subvolume space usage type. path: /volume01/@iSCSI"},  // as received
  };
  for (const Case& c : cases) {
    std::string volume = "untouched", name = "untouched", category = "untouched";
    int version = 0, type = 0;
    nas.ClearLogs();
    EXPECT_EQ(VolumeSpaceUsage::classifyNewSubvol(c.path, volume, name, version, type, category), c.result)
        << c.path.substr(0, 40);
    EXPECT_TRUE(!c.message || nas.LogContains(c.message)) << c.path;
  }
  std::string volume, name, category;
  int version = 0, type = 0;
  // "/volume01" is read as number 1, so the volume comes back as "/volume1" and the type as 20.
  // Only the last step fails, because it uses the path as received and no such directory exists.
  // Filled out-arguments are thus no sign of success.
  EXPECT_EQ(VolumeSpaceUsage::classifyNewSubvol("/volume01/@iSCSI", volume, name, version, type, category), 22);
  EXPECT_EQ(volume, "/volume1") << "the out-arguments written before the failure stay";
  EXPECT_EQ(type, 20);
  // Comes last because the attribute stays on the volume and would make any later classification
  // in this test fail.
  SetVersionText("2");
  EXPECT_EQ(VolumeSpaceUsage::classifyNewSubvol("/volume1/photos", volume, name, version, type, category), 22)
      << "a version without rows";
}

TEST_F(UsageTest, SubvolumeTypeNeedsASubvolumeOfABtrfsVolume) {
  AddSubvolume(kVolume, "@iSCSI", 0);
  // 20 + 256 is 276; keeping the low 8 bits gives 276 - 256 = 20, so the call succeeds and does
  // not reject the larger number.
  EXPECT_EQ(VolumeSpaceUsage::setSubvolType("/volume1/@iSCSI", 20 + 256), 0);
  EXPECT_EQ(SubvolumeType(nas, kVolume, "@iSCSI"), 20) << "the low 8 bits";
  EXPECT_EQ(VolumeSpaceUsage::setSubvolType("/volume1/nosuch", 20), 0x900);
  // Writing the file also creates /volume1/plain as an ordinary directory. The path then exists,
  // and the answer is EINVAL instead of the 0x900 for a missing one.
  nas.WriteFile("/volume1/plain/file", "");
  EXPECT_EQ(VolumeSpaceUsage::setSubvolType("/volume1/plain", 20), EINVAL) << "a directory, not a subvolume";
}

// Kind 1 keeps its plain name, while 0x100 and 0x200 are wrapped in @ signs, the form their
// subvolumes have on the volume. The share on /volume2 must not appear.
TEST_F(UsageTest, SharedFolderNamesOfBothKinds) {
  nas.Mutate([](Json::Value& w) {
    for (auto [name, kind, volume] : {std::tuple{"photos", 1, kVolume},
                                      {"media", 0x100, kVolume},
                                      {"backup", 0x200, kVolume},
                                      {"elsewhere", 1, "/volume2"}}) {
      Json::Value share;
      share["name"] = name;
      share["volume"] = volume;
      share["enum_type"] = kind;
      w["shares"].append(share);
    }
  });
  // "kept" shows that the names are added to the set and that it is not cleared first.
  std::set<std::string> names{"kept"};
  EXPECT_EQ(VolumeSpaceUsage::getShareNameSet(kVolume, names), 0);
  EXPECT_EQ(names, (std::set<std::string>{"kept", "photos", "@media@", "@backup@"}));
  nas.FailCall("ZELOShareEnumByMntPathAndEnumType", 4, 0x0500);  // the hidden kinds of the second run
  EXPECT_EQ(VolumeSpaceUsage::getShareNameSet(kVolume, names), 0x9900);
  EXPECT_TRUE(nas.LogContains("ZELOShareEnum failed. [0x0500"));
}

// ---- reading the usage ----

class UsageReadTest : public zelo::test::UsageFixture {
 protected:
  // Subvolumes typed as enabling would type them, the accounting in state.
  void Typed(int state) {
    // This must come before the subvolumes, whose sizes are added to it: 10 + 5 + 7 + 100 + 20 is
    // 142, so the volume ends with 1142 used and the root keeps 1000 of its own. The size checks
    // of the tests below rest on these numbers.
    nas.Mutate([](Json::Value& w) { w["volumes"][0]["used"] = 1000; });
    for (auto [path, used, type] : {std::tuple{"@zelotechdrive", 10, 30},
                                    {"@ZeloDrive/office", 5, 35},
                                    {"hidden", 7, 25},
                                    {"photos", 100, 10},
                                    {"@iSCSI", 20, 20}}) {
      AddSubvolume(kVolume, path, static_cast<unsigned long long>(used));
      EXPECT_EQ(VolumeSpaceUsage::setSubvolType(std::string(kVolume) + "/" + path, type), 0);
    }
    // Typing the volume path itself types the root, which makes its 1000 count as "others".
    EXPECT_EQ(VolumeSpaceUsage::setSubvolType(kVolume, 250), 0);
    Json::Value fields;
    fields["state"] = state;
    SetAccounting(nas, kVolume, fields);
  }
  // Turns the category array into a map, so the comparison does not depend on order. A name listed
  // twice would keep only its last size, so the sums must already be made in toJson().
  static std::map<std::string, unsigned long long> Sizes(const Json::Value& json) {
    std::map<std::string, unsigned long long> sizes;
    for (const Json::Value& c : json["categories"]) sizes[c["category_name"].asString()] = c["size"].asUInt64();
    return sizes;
  }
};

// "drive" is made of two types, 10 from type 30 and 5 from type 35, shown as one entry of 15.
TEST_F(UsageReadTest, CategoriesSharingANameAreSummedAndTheUnnamedOneIsNeverShown) {
  Typed(5);
  VolumeSpaceUsage usage(kVolume);
  ASSERT_EQ(usage.getSpaceUsage(), 0);
  const Json::Value json = usage.toJson();
  EXPECT_EQ(json["status"], "enabled");
  EXPECT_EQ(json["total_size"].asUInt64(), nas.World()["volumes"][0]["size"].asUInt64());
  EXPECT_EQ(Sizes(json), (std::map<std::string, unsigned long long>{{"drive", 15},
                                                                    {"lun", 20},
                                                                    {"orlaspace", 0},
                                                                    {"others", 1000},
                                                                    {"q4share", 0},
                                                                    {"share", 100},
                                                                    {"snapshot", 0}}))
      << "type 25 has no name: its 7 bytes show nowhere";
  // Starts at 1 so that the result must be assigned: 100 of shares and 20 of LUNs make 120, not
  // 121.
  unsigned long size = 1;
  EXPECT_EQ(usage.getShareAndLunUsedSize(size), 0);
  EXPECT_EQ(size, 120u);
  EXPECT_TRUE(usage.isVolumeSpaceUsageReady());
}

TEST_F(UsageReadTest, EachStateReadsAsItsStatus) {
  // The subvolumes are typed once; their types outlast the changes of state made in the loop.
  Typed(0);
  struct Case {
    int state;
    const char* status;
    unsigned long long done, total;  // as read
  } cases[] = {{0, "disabled", 0, 0}, {3, "enabling", 4, 9}, {5, "enabled", 0, 0}, {6, "disabling", 4, 9}};
  for (const Case& c : cases) {
    Json::Value fields;
    fields["state"] = c.state;
    // Every state gets the same 4 of 9, but only enabling and disabling report it; disabled and
    // enabled must read as 0 and 0.
    fields["done"] = 4;
    fields["total"] = 9;
    // Holds the state still, since an enabling or disabling volume could otherwise move on before
    // the later checks.
    fields["stuck"] = true;
    SetAccounting(nas, kVolume, fields);
    VolumeSpaceUsage usage(kVolume);
    EXPECT_EQ(usage.getSpaceUsage(), 0) << c.state;
    const Json::Value json = usage.toJson();
    EXPECT_EQ(json["status"], c.status) << c.state;
    EXPECT_EQ(json["progress_done"].asUInt64(), c.done) << c.state;
    EXPECT_EQ(json["progress_total"].asUInt64(), c.total) << c.state;
    EXPECT_EQ(json["categories"].size(), 7u) << "every named category is asked, in every state";
    unsigned long size = 77;
    // The sum is given out only in state 5. In the others the call fails with 0x2700 and the
    // caller's 77 must survive.
    EXPECT_EQ(usage.getShareAndLunUsedSize(size), c.state == 5 ? 0 : 0x2700) << c.state;
    EXPECT_EQ(size, c.state == 5 ? 120u : 77u) << "untouched unless enabled";
  }
}

TEST_F(UsageReadTest, ReadingStopsAtTheFirstFailure) {
  Typed(5);
  zelo::test::Fault fault;
  fault.call = "ZELOKernelIoctl";
  // Command 8 asks for the usage of one type. Counting only these calls makes the third one the
  // LUN query, so the types 1 and 10, snapshot and share, have been read by then and stay in the
  // result.
  fault.args["command"] = 8;
  fault.nth = 3;  // the third category asked: "lun"
  fault.error = 5;
  nas.AddFault(fault);
  VolumeSpaceUsage usage(kVolume);
  EXPECT_EQ(usage.getSpaceUsage(), 5);
  EXPECT_TRUE(nas.LogContains("Failed to get zelo usage by type: 20"));
  EXPECT_EQ(Sizes(usage.toJson()), (std::map<std::string, unsigned long long>{{"share", 100}, {"snapshot", 0}}))
      << "the entries gathered so far stay";

  nas.ClearFaults();
  Json::Value fields;
  fields["state"] = 7;
  SetAccounting(nas, kVolume, fields);
  EXPECT_EQ(usage.getSpaceUsage(), 0x8000);
  EXPECT_TRUE(nas.LogContains("Unknown space usage status: 7"));
  EXPECT_FALSE(usage.isVolumeSpaceUsageReady());
  // State 7 is still set, yet the answer is now 0xBE00 and not 0x8000: the version is checked
  // before the state.
  SetVersionText("2");
  EXPECT_EQ(usage.getSpaceUsage(), 0xBE00);
  EXPECT_EQ(VolumeSpaceUsage().getSpaceUsage(), 0xD00);
  EXPECT_EQ(VolumeSpaceUsage("/volume9").getSpaceUsage(), 0xBE00);
}

// An object that has read nothing must still give every field, with categories as an empty array
// and not null, so a reader of the JSON needs no special case.
TEST(UsageForms, JsonAndTextOfTheFields) {
  const VolumeSpaceUsage fresh;
  Json::Value expected(Json::objectValue);
  expected["volume_path"] = "";
  expected["status"] = "";
  expected["error_code"] = 0;
  // Json::Value compares types as well as values, so these zeros must be unsigned, while
  // error_code is a signed one.
  for (const char* key : {"progress_total", "progress_done", "total_size", "free_size"})
    expected[key] = Json::UInt64(0);
  expected["categories"] = Json::Value(Json::arrayValue);
  EXPECT_EQ(fresh.toJson(), expected);
  EXPECT_EQ(fresh.toString(),
            "volume_path: , status: , error_code: 0, progress_total: 0, progress_done: 0, total_size: 0, free_size: 0, "
            "categories: {}");
}

TEST_F(UsageReadTest, TextListsTheCategoriesInNameOrder) {
  Typed(5);
  VolumeSpaceUsage usage(kVolume);
  ASSERT_EQ(usage.getSpaceUsage(), 0);
  const std::string size = nas.World()["volumes"][0]["size"].asString();
  // The free size is the total minus everything used, 1000 of the root and 142 of the subvolumes.
  // That includes the 7 bytes of type 25, so the listed categories add up to 1135 only.
  EXPECT_EQ(usage.toString(),
            "volume_path: /volume1, status: enabled, error_code: 0, progress_total: 0, "
            "progress_done: 0, total_size: " +
                size + ", free_size: " + std::to_string(std::stoull(size) - 1142) +
                ", categories: {drive: 15, lun: 20, orlaspace: 0, others: 1000, q4share: 0, "
                "share: 100, snapshot: 0}");
}

TEST_F(UsageTest, NotificationNamesTheVolumeByNumber) {
  // The number is taken from the path alone: the fixture has no /volume3, and the notification is
  // sent all the same.
  EXPECT_EQ(VolumeSpaceUsage::sendNotification("usage_detail_notify_out_of_space", "/volume3"), 0);
  const auto notes = nas.Events("notification");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["tag"], "usage_detail_notify_out_of_space");
  EXPECT_EQ(notes[0]["values"]["%VOLUME_ID%"], "3");
  EXPECT_EQ(VolumeSpaceUsage::sendNotification("usage_detail_notify_out_of_space", "/share/x"), 0x8000);
  EXPECT_TRUE(nas.LogContains("Failed to parse volume ID. path: /share/x."));
  // A failure of the sending call itself gives 0x8000 too, the same code as an unreadable path;
  // its own 0x0500 is not passed on. The count of 1 at the end shows that neither failed call left
  // a notification.
  nas.FailEvery("ZELOSysNotifySendNotifiction", 0x0500);
  EXPECT_EQ(VolumeSpaceUsage::sendNotification("usage_detail_notify_out_of_space", "/volume3"), 0x8000);
  EXPECT_EQ(nas.Events("notification").size(), 1u);
}

}  // namespace
