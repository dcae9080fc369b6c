// Switching the usage accounting of a Btrfs volume on and off from each state of the kernel,
// and the detached children that follow the rescan and tell the UI and the user.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "space_lib/space_lib.h"
#include "volume_space_usage/volume_space_usage.h"
#include "volume_space_usage/fixture.h"
#include "zelo/fs.h"

using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::VolumeSpaceUsage;
using zelo::test::Accounting;
using zelo::test::AddSubvolume;
using zelo::test::kVolume;
using zelo::test::SetAccounting;
using zelo::test::SubvolumeType;
using zelo::test::UsageEvents;
using zelo::test::WaitUntil;

namespace {

using UsageSwitchTest = zelo::test::UsageFixture;

// Enabling from each state the kernel may report.
TEST_F(UsageSwitchTest, EnableRefusesABusyOrUnknownStateAndLeavesAnEnabledOneAlone) {
  // States 1 and 4 both count as enabling in progress and share a result with 6, so only the
  // message tells them apart. State 5 is a success with nothing to do, hence 0 and no message.
  struct Case {
    int state;
    int result;
    const char* message;
  } cases[] = {
      {1, 0x6400, "already enabling"},
      {4, 0x6400, "already enabling"},
      {6, 0x6400, "is disabling"},
      {7, 0x8000, "Unknown space usage status: 7"},
      {5, 0, nullptr},
  };
  for (const Case& c : cases) {
    Json::Value fields;
    fields["state"] = c.state;
    SetAccounting(nas, kVolume, fields);
    nas.ClearLogs();
    EXPECT_EQ(VolumeSpaceUsage(kVolume).enableSpaceUsage(false), c.result) << c.state;
    // A null message, as for state 5, short-circuits the check, so LogContains is not called with
    // it.
    EXPECT_TRUE(!c.message || nas.LogContains(c.message)) << c.state;
    EXPECT_EQ(Accounting(nas, kVolume)["state"].asInt(), c.state) << "no command 1 or rescan";
  }
  EXPECT_EQ(VersionText(), "<none>") << "no attribute written";
  EXPECT_TRUE(nas.Events("exec").empty()) << "no listing";
  // Wait before looking at the events: a child that was still running could send one after the
  // check.
  EXPECT_TRUE(zelo::test::WaitForDetachedChildren());
  EXPECT_TRUE(UsageEvents(nas).empty()) << "no child";
}

// Covers the whole path: enabling types the subvolumes and the root, writes the version and forks
// a child, whose events then carry the sizes that follow from those types.
TEST_F(UsageSwitchTest, EnableTypesTheExistingSubvolumesAndFollowsTheRescanToTheEnd) {
  nas.Mutate([](Json::Value& w) {
    Json::Value share;
    share["name"] = "photos";
    share["path"] = "/share/photos";
    share["volume"] = kVolume;
    w["shares"].append(share);
    share["name"] = "media";
    share["path"] = "/share/media";
    // Kind 0x100 changes the name that is looked for on the volume: the share "media" is matched
    // with the subvolume "@media@", while "photos" is matched as it stands. The volume field is
    // carried over from the first share.
    share["enum_type"] = 0x100;
    w["shares"].append(share);
  });
  AddSubvolume(kVolume, "photos", 4000);
  AddSubvolume(kVolume, "@media@", 300);
  AddSubvolume(kVolume, "@iSCSI", 0);
  AddSubvolume(kVolume, "@iSCSI/LUN_1", 2000);
  AddSubvolume(kVolume, "@zelo", 10);
  AddSubvolume(kVolume, "@sharecopy_receiving/x", 50);
  // Set this after the subvolumes: AddSubvolume adds each size to the volume's used space, so an
  // earlier 10000 would end up as 16360 and change the "others" figure.
  nas.Mutate([](Json::Value& w) { w["volumes"][0]["used"] = 10000; });

  ASSERT_EQ(VolumeSpaceUsage(kVolume).enableSpaceUsage(false), 0);

  EXPECT_EQ(SubvolumeType(nas, kVolume, "photos"), 10);
  EXPECT_EQ(SubvolumeType(nas, kVolume, "@media@"), 10);
  EXPECT_EQ(SubvolumeType(nas, kVolume, "@iSCSI/LUN_1"), 20);
  EXPECT_EQ(SubvolumeType(nas, kVolume, "@zelo"), -1) << "the system subvolume gets no type";
  EXPECT_EQ(SubvolumeType(nas, kVolume, "@sharecopy_receiving/x"), 1);
  // 250 is the type of "others", so data that lies in no subvolume of its own is counted there.
  EXPECT_EQ(Accounting(nas, kVolume)["root_type"].asInt(), 250);
  EXPECT_EQ(VersionText(), "1");
  // Exactly one program may run, and its arguments are compared one by one, with the volume given
  // as its path inside the simulated NAS.
  const auto runs = nas.Events("exec");
  ASSERT_EQ(runs.size(), 1u);
  Json::Value argv(Json::arrayValue);
  for (const char* arg : {"/sbin/btrfs", "subvolume", "list"}) argv.append(arg);
  argv.append(nas.Path(kVolume));
  EXPECT_EQ(runs[0]["argv"], argv) << "an argument vector, no shell";
  EXPECT_EQ(runs[0]["status"].asInt(), 0);

  // LastEvent() waits for the child to end, so the full event list read further down is complete
  // as well.
  const Json::Value last = LastEvent();
  EXPECT_EQ(last["api"], "ZELO.Storage.CGI.Volume");
  EXPECT_EQ(last["receiver"], "_@client");
  EXPECT_EQ(last["data"]["status"], "enabled");
  Json::Value expected(Json::arrayValue);
  // The array is compared in order, so the names must come sorted, and empty categories must be
  // present with 0. "share" is 4000 + 300 and "lun" is 0 + 2000. All subvolumes together, with the
  // 10 of @zelo, make 6360, which leaves 3640 for "others".
  for (auto [name, size] : {std::pair{"drive", 0},
                            {"lun", 2000},
                            {"orlaspace", 0},
                            {"others", 10000 - 6360},
                            {"q4share", 0},
                            {"share", 4300},
                            {"snapshot", 50}}) {
    Json::Value category;
    category["category_name"] = name;
    category["size"] = size;
    expected.append(category);
  }
  EXPECT_EQ(last["data"]["categories"], expected) << "the root holds what the subvolumes do not; @zelo counts nowhere";
  const auto events = UsageEvents(nas);
  // The number of progress events in between is not fixed, so only the first and the last are
  // pinned down.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front()["data"]["status"], "enabling") << "one event right after the fork";
  EXPECT_TRUE(Notifications().empty()) << "a rescan that ends well sends no notification";
}

// Passing true marks the volume as new: the subvolume listing is skipped, but the root type and
// the version are still written and the rescan is still followed to its end.
TEST_F(UsageSwitchTest, NewVolumeIsEnabledWithoutListingItsSubvolumes) {
  const zelo::test::BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 0);
  std::string path;
  ASSERT_TRUE(Space::Allocate(pool.path, 2048, "/volume4", SPACE_REF_VOLUME, FS_TYPE_BTRFS, path));
  ASSERT_EQ(VolumeSpaceUsage("/volume4").enableSpaceUsage(true), 0);
  EXPECT_TRUE(nas.Events("exec").empty());
  EXPECT_EQ(Accounting(nas, "/volume4")["root_type"].asInt(), 250);
  char version[8] = {};
  // The result is the length of the value, so 1 means the single character "1" without a
  // terminator.
  EXPECT_EQ(ZELOEAXattrGet("/volume4", "zelo.vsu_version", version, sizeof(version)), 1);
  EXPECT_EQ(LastEvent()["data"]["status"], "enabled");
}

// What the progress child tells the user when the rescan stops with an error, or not at all.
TEST_F(UsageSwitchTest, ProgressChildNotifiesARescanThatStops) {
  struct Case {
    const char* name;
    Json::Value fields;
    const char* tag;
  } cases[] = {
      {"out of space", Json::Value(), "usage_detail_notify_out_of_space"},
      {"I/O error", Json::Value(), "usage_detail_notify_internal_error"},
      {"never leaves enabling", Json::Value(), "usage_detail_notify_internal_error"},
  };
  // The error decides the tag: 28 gives the out-of-space text, while 5 gives the internal one. The
  // third case has no error at all; its rescan just never ends, and that is reported as internal
  // too.
  cases[0].fields["fail_at"] = 2;
  cases[0].fields["fail_error"] = 28;
  cases[1].fields["fail_at"] = 1;
  cases[1].fields["fail_error"] = 5;
  cases[2].fields["stuck"] = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the accounting of the previous case, so that a field such as fail_at cannot carry over
    // into this one.
    nas.Mutate([](Json::Value& w) { w["usage_accounting"].removeMember(kVolume); });
    SetAccounting(nas, kVolume, c.fields);
    // Notifications pile up over the cases, so each case is checked by the difference from this
    // count.
    const size_t before = Notifications().size();
    // Enabling still answers 0, because the rescan stops only later, when the child alone can
    // report it.
    ASSERT_EQ(VolumeSpaceUsage(kVolume).enableSpaceUsage(true), 0);
    // This call also waits for the child, so it must come before the notifications are counted.
    EXPECT_EQ(LastEvent()["data"]["status"], "enabling");
    const auto notes = Notifications();
    ASSERT_EQ(notes.size(), before + 1) << "exactly one notification";
    EXPECT_EQ(notes.back()["tag"], c.tag);
    EXPECT_EQ(notes.back()["values"]["%VOLUME_ID%"], "1");
  }
  EXPECT_TRUE(nas.LogContains("still enabling")) << "the stuck rescan is given up after a bounded time";
}

TEST_F(UsageSwitchTest, ChildrenAreNeverLeftAsZombiesOfTheCaller) {
  ASSERT_EQ(VolumeSpaceUsage(kVolume).enableSpaceUsage(true), 0);
  ASSERT_TRUE(zelo::test::WaitForDetachedChildren());
  ASSERT_EQ(VolumeSpaceUsage(kVolume).disableSpaceUsage(), 0);
  ASSERT_TRUE(zelo::test::WaitForDetachedChildren());
  // With WNOHANG, waitpid gives 0 for a child that still runs and a pid for one that has ended but
  // was not reaped. Only -1 with ECHILD proves that there is none, and errno is cleared so that
  // the value comes from this call.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "nothing of the library's is this process's child";
  EXPECT_EQ(errno, ECHILD);
}

// From 0 there is nothing to do and the answer is success; 6 and 7 are refused and stay as they
// are; 5 and 2 are both accepted and end in 6.
TEST_F(UsageSwitchTest, DisableFromEachState) {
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
    // The child makes the change after disableSpaceUsage() has returned, so the state is read only
    // once the child is gone.
    EXPECT_TRUE(zelo::test::WaitForDetachedChildren());
    EXPECT_EQ(Accounting(nas, kVolume)["state"].asInt(), c.after) << c.state;
  }
}

// The kernel refuses to change the accounting of a read-only file system; a disable must say so
// rather than answer success and leave its child to fail unseen.
TEST_F(UsageSwitchTest, ReadOnlyVolumeIsRefusedWithItsAccountingUnchanged) {
  nas.Mutate([](Json::Value& w) { w["volumes"][0]["read_only"] = true; });
  // Each state picks the call that would really change something: enabling from 0, disabling from
  // 5. Both must answer EROFS to the caller itself.
  for (int state : {0, 5}) {
    Json::Value fields;
    fields["state"] = state;
    SetAccounting(nas, kVolume, fields);
    EXPECT_EQ(state == 0 ? VolumeSpaceUsage(kVolume).enableSpaceUsage(false) : VolumeSpaceUsage(kVolume).disableSpaceUsage(),
              EROFS)
        << state;
    EXPECT_TRUE(zelo::test::WaitForDetachedChildren());
    EXPECT_EQ(Accounting(nas, kVolume)["state"].asInt(), state);
  }
  EXPECT_EQ(VersionText(), "<none>");
  EXPECT_TRUE(UsageEvents(nas).empty());
  // The accounting is still in state 5 from the last round, which is why the read reports
  // "enabled".
  VolumeSpaceUsage usage(kVolume);
  EXPECT_EQ(usage.getSpaceUsage(), 0) << "reading is not writing";
  EXPECT_EQ(usage.toJson()["status"], "enabled");
}

TEST_F(UsageSwitchTest, DisableDuringEnablingEndsTheProgressChildQuietly) {
  Json::Value fields;
  fields["stuck"] = true;
  SetAccounting(nas, kVolume, fields);
  // The stuck rescan must still be followed when the disable arrives, so the child waits in real
  // time here instead of running through its bounded wait at once.
  nas.Mutate([](Json::Value& w) { w["clock"] = "real"; });
  ASSERT_EQ(VolumeSpaceUsage(kVolume).enableSpaceUsage(true), 0);
  // The first event proves that the child is at work. Without this wait the disable could come
  // before there is anything to interrupt.
  ASSERT_TRUE(WaitUntil([&] { return !UsageEvents(nas).empty(); }));
  ASSERT_EQ(VolumeSpaceUsage(kVolume).disableSpaceUsage(), 0);
  EXPECT_EQ(LastEvent()["data"]["status"], "disabling");
  // The same stuck rescan ends in an internal-error notification when nobody disables it; a
  // disable asked for by the caller must not look like a failure.
  EXPECT_TRUE(Notifications().empty());
}

TEST_F(UsageSwitchTest, OnlyBtrfsVolumeMountPathsAreSwitched) {
  nas.AddRaidPool(3, RAID_TYPE_5, 1);
  nas.Mutate([](Json::Value& w) { w["volumes"][1]["fs"] = "ext4"; });
  // One path for each reason to refuse: an ext4 volume, a detour through "..", a number with a
  // leading zero, a volume that does not exist, and a path that is no volume. An empty path has
  // its own code, checked below.
  for (const char* path : {"/volume2", "/volume1/../volume2", "/volume01", "/volume9", "/share/photos"}) {
    EXPECT_EQ(VolumeSpaceUsage(path).enableSpaceUsage(false), 22) << path;
    EXPECT_EQ(VolumeSpaceUsage(path).disableSpaceUsage(), 22) << path;
  }
  EXPECT_EQ(VolumeSpaceUsage("").enableSpaceUsage(false), 0xD00);
  EXPECT_EQ(VolumeSpaceUsage("").disableSpaceUsage(), 0xD00);
  EXPECT_EQ(VolumeSpaceUsage("/volume2").getSpaceUsage(), 0xBE00);
  EXPECT_TRUE(nas.Events("exec").empty()) << "no program ran for a refused path";
}

// A failure on the way to the rescan ends enabling with its reason and turns the accounting
// back off, so that the volume is not left "enabling" with nothing to end it; a subvolume that
// cannot be typed does not.
TEST_F(UsageSwitchTest, EnableFailuresBeforeTheRescan) {
  AddSubvolume(kVolume, "photos", 0);
  AddSubvolume(kVolume, "@iSCSI", 0);
  struct Case {
    const char* name;
    zelo::test::Fault fault;
    int result;
    const char* message;
  } cases[] = {
      {"enable", {"ZELOKernelIoctl", 1, Json::Value(), false, 30}, 30, "Failed to enable volume zelo space."},
      {"shared folders", {"ZELOShareEnumByMntPathAndEnumType", 0}, 0x9900, "Failed to get share names."},
      {"listing", {"QLIBCPopen", 0}, 0x9900, "Failed to do [/sbin/btrfs subvolume list /volume1]"},
      {"version", {"ZELOEAXattrSet", 0, Json::Value(), false, 5}, 0x2A00, "Failed to set VSU version. path: /volume1"},
      {"rescan", {"ZELOKernelIoctl", 1, Json::Value(), false, 28}, 28, "Failed to start rescanning volume zelo space."},
      {"fork", {"QLIBCProcForkChildNoWait", 0}, 0x9700, "Failed to fork child process"},
  };
  // Ties the fault to one ioctl command, 1 to enable and 4 to start the rescan. Without it,
  // whichever ioctl came first would fail, and the wrong step would be tested.
  cases[0].fault.args["command"] = 1;
  cases[4].fault.args["command"] = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nas.Mutate([](Json::Value& w) { w["usage_accounting"].removeMember(kVolume); });
    nas.ClearFaults();
    nas.ClearLogs();
    nas.AddFault(c.fault);
    EXPECT_EQ(VolumeSpaceUsage(kVolume).enableSpaceUsage(false), c.result);
    EXPECT_TRUE(nas.LogContains(c.message));
    // The fault must be gone before the state is followed, or it could also hit the reads below.
    nas.ClearFaults();
    const int state = Accounting(nas, kVolume)["state"].asInt();
    EXPECT_TRUE(state == 0 || state == 6) << "left in state " << state;
    // Turning off may still be under way in state 6, so the usage is read until the state is 0.
    // The limit of five makes a volume that never gets there fail the check below instead of
    // looping forever.
    for (int i = 0; i < 5 && Accounting(nas, kVolume)["state"].asInt() != 0; ++i)
      EXPECT_EQ(VolumeSpaceUsage(kVolume).getSpaceUsage(), 0);
    EXPECT_EQ(Accounting(nas, kVolume)["state"].asInt(), 0) << "the volume can be enabled again";
  }
  EXPECT_TRUE(zelo::test::WaitForDetachedChildren());
  EXPECT_TRUE(UsageEvents(nas).empty()) << "no child followed a failed enabling";

  // Second half: a fresh start with no fault, where only the typing of one subvolume fails. 2304
  // is 0x900, the code setSubvolType gives for a path that does not exist, and enabling still
  // succeeds.
  nas.Mutate([](Json::Value& w) { w["usage_accounting"].removeMember(kVolume); });
  nas.ClearLogs();
  std::filesystem::remove(nas.Path("/volume1/photos"));  // listed, but gone when it is typed
  EXPECT_EQ(VolumeSpaceUsage(kVolume).enableSpaceUsage(false), 0);
  EXPECT_TRUE(nas.LogContains("Failed to set subvolume space usage type. path=photos, ret: 2304"));
  EXPECT_EQ(SubvolumeType(nas, kVolume, "@iSCSI"), 20) << "the others are typed all the same";
}

}  // namespace
