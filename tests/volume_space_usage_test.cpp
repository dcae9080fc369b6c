// Usage accounting of Btrfs volumes: the classification of subvolumes, the version attribute,
// the kernel's accounting states as enable, disable and the reads meet them, and the children
// that follow a rescan.
#include "volume_space_usage.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>

#include "space_lib.h"
#include "support/sim_nas.h"
#include "support/sim_usage.h"
#include "zelo/fs.h"
#include "zelo/xattr.h"

using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::VolumeSpaceUsage;
using zelo::test::Accounting;
using zelo::test::AddSubvolume;
using zelo::test::SetAccounting;
using zelo::test::SubvolumeType;
using zelo::test::UsageEvents;
using zelo::test::WaitUntil;

namespace {

constexpr char kVolume[] = "/volume1";

// ---- classification ----

TEST(UsageClassification, SubvolumePathsFallIntoTheirCategories) {
  // The set holds share subvolumes by their names on disk, so "@media@" matches and the bare
  // "media" falls to the others with 250.
  const std::set<std::string> shares{"photos", "@media@", "@iSCSI"};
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
    // Starts as a category that only the receiving row expects, so in the other rows an output
    // left unwritten fails the comparison.
    VsuCategory category = VSU_CATEGORY_SNAPSHOT;
    EXPECT_EQ(VolumeSpaceUsage::getTypeNum(1, c.path, shares, category), c.type) << c.path;
    EXPECT_EQ(category, c.category) << c.path;
  }
}

TEST(UsageClassification, TheSystemSubvolumeAndUnknownVersionsGetNoType) {
  // Starts as LUN so that the change to OTHERS shows: type 0 for the system subvolume still comes
  // with a category written.
  VsuCategory category = VSU_CATEGORY_LUN;
  EXPECT_EQ(VolumeSpaceUsage::getTypeNum(1, "@zelo", {"photos"}, category), 0);
  EXPECT_EQ(category, VSU_CATEGORY_OTHERS);
  // The same path gets type 20 under version 1, so the 0 here comes from the version alone.
  for (int version : {0, 2, -1}) {
    category = VSU_CATEGORY_LUN;
    EXPECT_EQ(VolumeSpaceUsage::getTypeNum(version, "@iSCSI", {}, category), 0) << version;
    EXPECT_EQ(category, VSU_CATEGORY_LUN) << "untouched for version " << version;
  }
}

// ---- a Btrfs volume with accounting ----

class UsageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nas.AddRaidPool(3, RAID_TYPE_5, 1);
    zelo::test::PrepareUsageVolume(nas, kVolume);
  }
  // The fixture, and the simulated unit with it, is destroyed after this returns, so a child still
  // running would outlive the state it works on.
  void TearDown() override { EXPECT_TRUE(zelo::test::WaitForDetachedChildren()) << "a usage child is left running"; }

  // The text is stored without a terminator. A failing ASSERT in here leaves only this helper; the
  // calling test carries on.
  void SetVersionText(const std::string& text) const {
    ASSERT_EQ(ZELOEAXattrSet(kVolume, "zelo.vsu_version", text.data(), text.size(), 0), 0);
  }
  std::string VersionText() const {
    char text[16] = {};
    const int got = ZELOEAXattrGet(kVolume, "zelo.vsu_version", text, sizeof(text));
    return got < 0 ? "<none>" : std::string(text, static_cast<size_t>(got));
  }
  // The last usage event the UI received, once the child stopped following the rescan.
  Json::Value LastEvent() const {
    // The wait comes first because the child sends events while it follows the rescan; reading
    // earlier could return one from the middle. With no event at all the result is a null value,
    // so the callers' comparisons fail instead of reading past an empty vector.
    EXPECT_TRUE(zelo::test::WaitForDetachedChildren());
    const auto events = UsageEvents(nas);
    return events.empty() ? Json::Value() : events.back();
  }
  std::vector<Json::Value> Notifications() const { return nas.Events("notification"); }

  zelo::test::SimNas nas;
};

TEST_F(UsageTest, VersionComesFromTheAttribute) {
  int version = 0;
  EXPECT_EQ(VolumeSpaceUsage::getVsuVersion(kVolume, version), 0);
  EXPECT_EQ(version, 1) << "no attribute: version 1";
  // Parsing takes the leading integer: " 1" and "1x" both give 1, while "x" has no digits and
  // fails. A number that parses but is not 1 is refused with its own message.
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
    // Clears the messages of the previous row, which could otherwise satisfy this row's check.
    nas.ClearLogs();
    version = 0;
    EXPECT_EQ(VolumeSpaceUsage::getVsuVersion(kVolume, version), c.result) << c.text;
    EXPECT_TRUE(!c.message || nas.LogContains(c.message)) << c.text;
    // The version is checked only where the read succeeds; it was reset to 0, so the 1 must come
    // from this call.
    EXPECT_TRUE(c.result != 0 || version == 1) << c.text;
  }
}

TEST_F(UsageTest, VersionIsWrittenAsItsDigitsAlone) {
  EXPECT_EQ(VolumeSpaceUsage::setVsuVersion(kVolume, 1), 0);
  EXPECT_EQ(VersionText(), "1");
  // Eight digits are refused at writing, just as nine are at reading, and the last check shows
  // that the refused write left the earlier "1" in place.
  EXPECT_EQ(VolumeSpaceUsage::setVsuVersion(kVolume, 12345678), 0x3B00) << "8 characters do not fit";
  EXPECT_EQ(VolumeSpaceUsage::setVsuVersion("/volume7", 1), 0x2A00) << "no such volume directory";
  EXPECT_EQ(VersionText(), "1");
}

// Enabling from each state the kernel may report.
TEST_F(UsageTest, EnableRefusesABusyOrUnknownStateAndLeavesAnEnabledOneAlone) {
  // States 1, 4 and 6 are busy and give 0x6400, 7 is unknown and gives 0x8000, and 5 counts as
  // success with nothing done. The state is read back after each call to show that none of the
  // five rows moved the accounting.
  struct Case {
    int state;
    int result;
    const char* message;
  } cases[] = {
      {1, 0x6400, "already enabling"}, {4, 0x6400, "already enabling"}, {6, 0x6400, "is disabling"},
      {7, 0x8000, "Unknown space usage status: 7"}, {5, 0, nullptr},
  };
  for (const Case& c : cases) {
    Json::Value fields;
    fields["state"] = c.state;
    SetAccounting(nas, kVolume, fields);
    nas.ClearLogs();
    EXPECT_EQ(VolumeSpaceUsage(kVolume).enableSpaceUsage(false), c.result) << c.state;
    EXPECT_TRUE(!c.message || nas.LogContains(c.message)) << c.state;
    EXPECT_EQ(Accounting(nas, kVolume)["state"].asInt(), c.state) << "no command 1 or rescan";
  }
  // Checked once after the loop: one attribute, listing or event from any row would fail here.
  EXPECT_EQ(VersionText(), "<none>") << "no attribute written";
  EXPECT_TRUE(nas.Events("exec").empty()) << "no listing";
  EXPECT_TRUE(zelo::test::WaitForDetachedChildren());
  EXPECT_TRUE(UsageEvents(nas).empty()) << "no child";
}

TEST_F(UsageTest, EnableTypesTheExistingSubvolumesAndFollowsTheRescanToTheEnd) {
  nas.Mutate([](Json::Value& w) {
    Json::Value share;
    share["name"] = "photos";
    share["path"] = "/share/photos";
    share["volume"] = kVolume;
    w["shares"].append(share);
    // The same object is changed and appended again, so the second share keeps the first one's
    // volume. Its subvolume is added below as "@media@", not under the plain share name.
    share["name"] = "media";
    share["path"] = "/share/media";
    share["enum_type"] = 0x100;
    w["shares"].append(share);
  });
  // The sizes add up to 4000 + 300 + 0 + 2000 + 10 + 50 = 6360. With 10000 used on the volume,
  // 3640 remain for the root.
  AddSubvolume(kVolume, "photos", 4000);
  AddSubvolume(kVolume, "@media@", 300);
  AddSubvolume(kVolume, "@iSCSI", 0);
  AddSubvolume(kVolume, "@iSCSI/LUN_1", 2000);
  AddSubvolume(kVolume, "@zelo", 10);
  AddSubvolume(kVolume, "@sharecopy_receiving/x", 50);
  nas.Mutate([](Json::Value& w) { w["volumes"][0]["used"] = 10000; });

  // False asks for the existing subvolumes to be listed and typed before the rescan, which the
  // exec event below confirms.
  ASSERT_EQ(VolumeSpaceUsage(kVolume).enableSpaceUsage(false), 0);

  EXPECT_EQ(SubvolumeType(nas, kVolume, "photos"), 10);
  EXPECT_EQ(SubvolumeType(nas, kVolume, "@media@"), 10);
  EXPECT_EQ(SubvolumeType(nas, kVolume, "@iSCSI/LUN_1"), 20);
  EXPECT_EQ(SubvolumeType(nas, kVolume, "@zelo"), -1) << "the system subvolume gets no type";
  EXPECT_EQ(SubvolumeType(nas, kVolume, "@sharecopy_receiving/x"), 1);
  // The root carries the same number as the others category, so data outside the subvolumes is
  // counted there.
  EXPECT_EQ(Accounting(nas, kVolume)["root_type"].asInt(), 250);
  EXPECT_EQ(VersionText(), "1");
  const auto runs = nas.Events("exec");
  ASSERT_EQ(runs.size(), 1u);
  Json::Value argv(Json::arrayValue);
  for (const char* arg : {"/sbin/btrfs", "subvolume", "list"}) argv.append(arg);
  argv.append(nas.Path(kVolume));
  EXPECT_EQ(runs[0]["argv"], argv) << "an argument vector, no shell";
  EXPECT_EQ(runs[0]["status"].asInt(), 0);

  // Waits for the child to end, so the full event list read further down is complete as well.
  const Json::Value last = LastEvent();
  EXPECT_EQ(last["api"], "ZELO.Storage.CGI.Volume");
  EXPECT_EQ(last["receiver"], "_@client");
  EXPECT_EQ(last["data"]["status"], "enabled");
  Json::Value expected(Json::arrayValue);
  // The first pair fixes the element type for the braces after it. Arrays compare in order, so the
  // categories must arrive in this sequence, with the empty ones present at size 0. Share is 4000
  // + 300 = 4300. The sizes add up to 9990, ten short of the 10000 used, because the 10 of @zelo
  // are taken from the root but added to no category.
  for (auto [name, size] : {std::pair{"drive", 0}, {"lun", 2000}, {"orlaspace", 0}, {"others", 10000 - 6360},
                            {"q4share", 0}, {"share", 4300}, {"snapshot", 50}}) {
    Json::Value category;
    category["category_name"] = name;
    category["size"] = size;
    expected.append(category);
  }
  EXPECT_EQ(last["data"]["categories"], expected) << "the root holds what the subvolumes do not; @zelo counts nowhere";
  const auto events = UsageEvents(nas);
  // Only the first and the last event are fixed; how many come between them is left open.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front()["data"]["status"], "enabling") << "one event right after the fork";
  EXPECT_TRUE(Notifications().empty()) << "a rescan that ends well sends no notification";
}

TEST_F(UsageTest, NewVolumeIsEnabledWithoutListingItsSubvolumes) {
  // This pool starts without a volume, so /volume4 can be allocated on it as a fresh one.
  const zelo::test::BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 0);
  std::string path;
  ASSERT_TRUE(Space::Allocate(pool.path, 2048, "/volume4", SPACE_REF_VOLUME, FS_TYPE_BTRFS, path));
  // True marks the volume as new: no btrfs listing runs, yet the root type and the version
  // attribute are set as for an existing volume.
  ASSERT_EQ(VolumeSpaceUsage("/volume4").enableSpaceUsage(true), 0);
  EXPECT_TRUE(nas.Events("exec").empty());
  EXPECT_EQ(Accounting(nas, "/volume4")["root_type"].asInt(), 250);
  char version[8] = {};
  // The call returns the length of the value, here the single digit.
  EXPECT_EQ(ZELOEAXattrGet("/volume4", "zelo.vsu_version", version, sizeof(version)), 1);
  EXPECT_EQ(LastEvent()["data"]["status"], "enabled");
}

// What the progress child tells the user when the rescan stops with an error, or not at all.
TEST_F(UsageTest, ProgressChildNotifiesARescanThatStops) {
  struct Case {
    const char* name;
    Json::Value fields;
    const char* tag;
  } cases[] = {
      {"out of space", Json::Value(), "usage_detail_notify_out_of_space"},
      {"I/O error", Json::Value(), "usage_detail_notify_internal_error"},
      {"never leaves enabling", Json::Value(), "usage_detail_notify_internal_error"},
  };
  // Errors 28 and 5 are ENOSPC and EIO. Only the first has a tag of its own; the second shares the
  // internal error tag with a rescan that never ends.
  cases[0].fields["fail_at"] = 2;
  cases[0].fields["fail_error"] = 28;
  cases[1].fields["fail_at"] = 1;
  cases[1].fields["fail_error"] = 5;
  cases[2].fields["stuck"] = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the accounting left by the previous row, whose failure settings would otherwise carry
    // over.
    nas.Mutate([](Json::Value& w) { w["usage_accounting"].removeMember(kVolume); });
    SetAccounting(nas, kVolume, c.fields);
    // Notifications pile up over the rows, so each row is measured against the count before it.
    const size_t before = Notifications().size();
    // Enabling still returns 0, because the rescan fails later, in the child, which reports it by
    // notification.
    ASSERT_EQ(VolumeSpaceUsage(kVolume).enableSpaceUsage(true), 0);
    // A stopped rescan brings no closing status event: the last one sent still says enabling.
    EXPECT_EQ(LastEvent()["data"]["status"], "enabling");
    const auto notes = Notifications();
    ASSERT_EQ(notes.size(), before + 1) << "exactly one notification";
    EXPECT_EQ(notes.back()["tag"], c.tag);
    EXPECT_EQ(notes.back()["values"]["%VOLUME_ID%"], "1");
  }
  EXPECT_TRUE(nas.LogContains("still enabling")) << "the stuck rescan is given up after a bounded time";
}

TEST_F(UsageTest, ChildrenAreNeverLeftAsZombiesOfTheCaller) {
  ASSERT_EQ(VolumeSpaceUsage(kVolume).enableSpaceUsage(true), 0);
  ASSERT_TRUE(zelo::test::WaitForDetachedChildren());
  ASSERT_EQ(VolumeSpaceUsage(kVolume).disableSpaceUsage(), 0);
  ASSERT_TRUE(zelo::test::WaitForDetachedChildren());
  errno = 0;
  // With WNOHANG, waitpid gives 0 for a child still running and its pid for a zombie. Only a
  // process with no children at all gets -1 with ECHILD.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "nothing of the library's is this process's child";
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(UsageTest, DisableFromEachState) {
  // State 0 succeeds and stays 0, 6 and 7 are refused and stay as they are, and 5 and 2 both end
  // in 6.
  struct Case {
    int state;
    int result;
    int after;  // the state the child leaves behind
  } cases[] = {{0, 0, 0}, {6, 0x6400, 6}, {7, 0x8000, 7}, {5, 0, 6}, {2, 0, 6}};
  for (const Case& c : cases) {
    Json::Value fields;
    fields["state"] = c.state;
    SetAccounting(nas, kVolume, fields);
    EXPECT_EQ(VolumeSpaceUsage(kVolume).disableSpaceUsage(), c.result) << c.state;
    // The state is changed by a detached child after the call has returned, so it is read only
    // once that child has ended.
    EXPECT_TRUE(zelo::test::WaitForDetachedChildren());
    EXPECT_EQ(Accounting(nas, kVolume)["state"].asInt(), c.after) << c.state;
  }
}

TEST_F(UsageTest, DisableDuringEnablingEndsTheProgressChildQuietly) {
  Json::Value fields;
  // A rescan that never ends keeps the progress child following it, so the disable below meets a
  // child still at work.
  fields["stuck"] = true;
  SetAccounting(nas, kVolume, fields);
  nas.Mutate([](Json::Value& w) { w["clock"] = "real"; });
  ASSERT_EQ(VolumeSpaceUsage(kVolume).enableSpaceUsage(true), 0);
  // The first event proves that the child is running; disabling before it could miss the case
  // under test.
  ASSERT_TRUE(WaitUntil([&] { return !UsageEvents(nas).empty(); }));
  ASSERT_EQ(VolumeSpaceUsage(kVolume).disableSpaceUsage(), 0);
  EXPECT_EQ(LastEvent()["data"]["status"], "disabling");
  // Left alone, a stuck rescan would bring the internal error notification, so an empty list shows
  // that the disable ended the child first.
  EXPECT_TRUE(Notifications().empty());
}

TEST_F(UsageTest, OnlyBtrfsVolumeMountPathsAreSwitched) {
  nas.AddRaidPool(3, RAID_TYPE_5, 1);
  // The second pool's volume, /volume2, becomes ext4, so it is a real volume that fails on its
  // file system alone.
  nas.Mutate([](Json::Value& w) { w["volumes"][1]["fs"] = "ext4"; });
  for (const char* path : {"/volume2", "/volume1/../volume2", "/volume01", "/volume9", "/share/photos"}) {
    // 22 is EINVAL. The path must match as written: "/volume01" does not pass for /volume1,
    // although the number is the same. An empty path is told apart below by 0xD00.
    EXPECT_EQ(VolumeSpaceUsage(path).enableSpaceUsage(false), 22) << path;
    EXPECT_EQ(VolumeSpaceUsage(path).disableSpaceUsage(), 22) << path;
  }
  EXPECT_EQ(VolumeSpaceUsage("").enableSpaceUsage(false), 0xD00);
  EXPECT_EQ(VolumeSpaceUsage("").disableSpaceUsage(), 0xD00);
  EXPECT_EQ(VolumeSpaceUsage("/volume2").getSpaceUsage(), 0xBE00);
  EXPECT_TRUE(nas.Events("exec").empty()) << "no program ran for a refused path";
}

}  // namespace
