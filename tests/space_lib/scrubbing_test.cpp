// Space: bad-sector remapping and data scrubbing against the simulated NAS.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "zelo/sim.h"
#include "zelo/space_build.h"

using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using zelo::test::BuiltSpace;
using zelo::test::SimNas;
using zelo::test::WaitUntil;

namespace {

// The process is gone, or a zombie that its new parent has yet to reap.
bool Ended(int pid) {
  // Signal 0 sends nothing and only asks whether the pid can be signalled. A zombie still answers,
  // hence the look at its state below.
  if (kill(pid, 0) != 0) return true;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself contain one, so the last is searched.
  // The state follows two characters on: in "42 (dd) Z 1" the parenthesis is at 6 and the Z at 8.
  const size_t close = stat.rfind(')');
  // If the process vanishes before its stat is read, the text is empty and the answer is false; a
  // caller that polls gets true from kill on its next try.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Covers both ways to remap. A redundant layout is rebuilt by the platform, while a single drive
// is read from end to end by a detached process, which the tests can follow only through recorded
// events.
class RemapTest : public ::testing::Test {
 protected:
  Json::Value Array(const std::string& md) const {
    Json::Value world = nas.World();
    return *zelo::test::FindEntry(world, "arrays", "name", md);
  }
  // A space of one drive, whose only way to remap is to read it.
  BuiltSpace SingleDrive() {
    // Even one drive sits on an array, a RAID 1 with a single member, so arrays[0] exists and
    // carries the remapping switch.
    zelo::test::PoolSpec spec;
    spec.drives = 1;
    spec.devType = SPACE_DEV_BASIC;
    spec.level = RAID_TYPE_1;
    spec.volumes = 0;
    return nas.AddPool(spec);
  }
  // Waits until the detached reader switched the remapping of md off again and ended.
  void WaitForTheReader(const std::string& md) {
    // Two events are expected, on and then off. The pid is taken from the first, which the reader
    // itself caused. Waiting for its end as well keeps the reader from outliving the simulated
    // unit that it works on.
    ASSERT_TRUE(WaitUntil([&] { return nas.Events("bad_sector_remap").size() >= 2; }));
    const int reader = nas.Events("bad_sector_remap")[0]["pid"].asInt();
    ASSERT_TRUE(WaitUntil([&] { return Ended(reader); }));
    EXPECT_FALSE(Array(md)["bad_sector_remap"].asBool());
  }

  SimNas nas;
  StorageUtil util;
};

TEST_F(RemapTest, RedundantLayoutIsRebuiltAndTheSlowdownAnnounced) {
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 0);
  // The progress is begun first because the remapping updates this record: its step moves from
  // waiting to the RAID build, and the array is entered as a device.
  util.ProgressBegin(SPACE_TASK_DATA_SCRUBBING, SPACE_STEP_WAITING, SPACE_REF_STORAGE_POOL, pool.path, nullptr, 0,
                     "", "", nullptr, nullptr);
  ASSERT_TRUE(Space::DoBadSectorRemap(RAID_TYPE_5, 3, pool.path, util));
  // Still recovering on return: the call starts the rebuild and does not wait for it.
  EXPECT_EQ(Array(pool.arrays[0])["sync"]["action"].asString(), "recover");
  const auto notes = nas.Events("notification");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["tag"].asString(), "StgMgrScrubbingPerformanceDegraded");
  // The pool's name keeps its %_POOL% placeholder; only the number 1 is filled in here.
  EXPECT_EQ(notes[0]["values"]["%POOL_NAME%"].asString(), "%_POOL% 1");
  EXPECT_EQ(util.GetProgressRecord()->building_step, SPACE_STEP_RAID_BUILD);
  EXPECT_STREQ(QLIBCSzListGet(util.GetProgressRecord()->devices, 0), ("/dev/" + pool.arrays[0]).c_str());
  // With redundancy there is no reading pass, which belongs to the single-drive case.
  EXPECT_TRUE(nas.Events("dd").empty());
}

TEST_F(RemapTest, RebuildThatCannotStartSendsNoNotice) {
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 0);
  Json::Value acting;
  // A pool already busy with a repair cannot start another rebuild, so the trigger fails and the
  // notice, which follows a successful start, is not sent.
  acting["task"] = SPACE_TASK_REPAIR;
  nas.SetSpace(pool.path, acting);
  EXPECT_FALSE(Space::DoBadSectorRemap(RAID_TYPE_5, 3, pool.path, util));
  // The expected text stops after 0x0D00, so it matches whatever digits follow in the error code.
  EXPECT_TRUE(nas.LogContains("Failed to trigger RAID rebuilding of " + pool.path + ", err=[0x0D00"));
  EXPECT_TRUE(nas.Events("notification").empty());
}

// The read runs in a detached child of its own session; the caller has no child left behind.
TEST_F(RemapTest, SingleDriveIsReadByADetachedChildWithRemapping) {
  const BuiltSpace basic = SingleDrive();
  // Slows the read so that the child is normally still alive when its session is looked up.
  nas.Mutate([](Json::Value& w) { w["settings"]["dd_pause_ms"] = 300; });
  const std::string md = "/dev/" + basic.arrays[0];
  ASSERT_TRUE(Space::DoBadSectorRemap(RAID_TYPE_1, 1, basic.path, util));
  errno = 0;
  // With -1, waitpid covers every child, running or zombie. ECHILD therefore means that there is
  // none, while a running child would have given 0.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "the reader is not this process's child, nor ever its zombie";
  ASSERT_TRUE(WaitUntil([&] { return !nas.Events("bad_sector_remap").empty(); }));
  const int child = nas.Events("bad_sector_remap")[0]["pid"].asInt();
  // Read before the check that follows: if the child has not ended by then, it was alive here too
  // and the session is valid. If it has ended, the comparison is skipped.
  const pid_t session = getsid(child);
  if (!Ended(child)) {
    EXPECT_EQ(session, child) << "it leads a session of its own";
    EXPECT_NE(session, getsid(0));
  }
  WaitForTheReader(basic.arrays[0]);
  const auto reads = nas.Events("dd");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0]["device"].asString(), md);
  // The flag is recorded with the read, so it shows that remapping was on at that time; the final
  // state, off, is checked by WaitForTheReader.
  EXPECT_TRUE(reads[0]["remap"].asBool()) << "read with remapping on";
}

// The reader does not return from its read, so it cannot reach its own switching off. The
// remapping must be turned off all the same, or the array would keep it on.
TEST_F(RemapTest, ReaderThatDiesEarlyHasItsRemappingSwitchedOff) {
  const BuiltSpace basic = SingleDrive();
  nas.ExitAt("ZELOSpaceDD", 1);  // the reader's first read ends its process
  ASSERT_TRUE(Space::DoBadSectorRemap(RAID_TYPE_1, 1, basic.path, util));
  WaitForTheReader(basic.arrays[0]);
  const auto switches = nas.Events("bad_sector_remap");
  ASSERT_EQ(switches.size(), 2u);
  EXPECT_TRUE(switches[0]["on"].asBool());
  EXPECT_FALSE(switches[1]["on"].asBool());
  // Polled, because the message may be written after the switch that was already waited for.
  EXPECT_TRUE(WaitUntil([&] { return nas.LogContains("the read of [/dev/" + basic.arrays[0] + "] ended early"); }));
}

// Each refusal comes one step later than the last: the space is unknown, then its arrays cannot be
// listed, then the child cannot be forked. The last line covers all three: remapping is not
// switched on unless a reader exists.
TEST_F(RemapTest, Refusals) {
  const BuiltSpace basic = SingleDrive();
  EXPECT_FALSE(Space::DoBadSectorRemap(RAID_TYPE_1, 1, "/dev/vg9", util));
  EXPECT_TRUE(nas.LogContains("Failed to get space info on /dev/vg9 "));
  nas.FailCall("ZELOSpaceRAIDPathEnum", 1, 0x0500);
  EXPECT_FALSE(Space::DoBadSectorRemap(RAID_TYPE_1, 1, basic.path, util));
  EXPECT_TRUE(nas.LogContains("Failed to enum RAID path of space [" + basic.path + "]"));
  nas.FailCall("QLIBCProcForkChildNoWait", 1, 0x0500);
  EXPECT_FALSE(Space::DoBadSectorRemap(RAID_TYPE_1, 1, basic.path, util));
  EXPECT_TRUE(nas.LogContains("Fork thread failed !"));
  EXPECT_TRUE(nas.Events("bad_sector_remap").empty());
}

class ScrubbingTest : public ::testing::Test {
 protected:
  // The modes the platform carried out, with the status each led to, for one space.
  std::vector<std::pair<int, int>> Modes(const std::string& path) const {
    // The event log is shared by the spaces, so it is filtered by path; the order of events is
    // kept, and the tests rely on it.
    std::vector<std::pair<int, int>> modes;
    for (const Json::Value& e : nas.Events("data_scrubbing")) {
      if (e["space"].asString() == path) modes.emplace_back(e["mode"].asInt(), e["status"].asInt());
    }
    return modes;
  }

  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 0);
};

TEST_F(ScrubbingTest, StartPauseResumeAndStop) {
  Space space(pool.path);
  ASSERT_TRUE(space.DoDataScrubbing());
  ASSERT_TRUE(space.CancelDataScrubbing(true));   // running: pause
  ASSERT_TRUE(space.DoDataScrubbing());           // paused (7): resume, mode 6
  ASSERT_TRUE(space.CancelDataScrubbing(false));  // stop, mode 5
  // Each pair is the mode and the status after it: mode 0 starts (1, running), 2 pauses (7), 6
  // resumes (1) and 5 stops (0). The same DoDataScrubbing call gives mode 0 or 6 depending on the
  // status it finds.
  EXPECT_EQ(Modes(pool.path), (std::vector<std::pair<int, int>>{{0, 1}, {2, 7}, {6, 1}, {5, 0}}));
  EXPECT_FALSE(space.CancelDataScrubbing(false)) << "nothing left to stop";
}

TEST_F(ScrubbingTest, WaitingScrubbingIsTakenOutOrRunsWhenTheOtherStops) {
  const BuiltSpace second = nas.AddRaidPool(2, RAID_TYPE_1, 0);
  Space first(pool.path), other(second.path);
  ASSERT_TRUE(first.DoDataScrubbing());
  ASSERT_TRUE(other.DoDataScrubbing());        // waits (6) while the first runs
  ASSERT_TRUE(other.CancelDataScrubbing(true));  // waiting: taken out, mode 7
  // Queued a second time so that the next line has a waiting scrubbing to release.
  ASSERT_TRUE(other.DoDataScrubbing());
  ASSERT_TRUE(first.CancelDataScrubbing(false));
  // The last pair comes from no call on this space: stopping the first scrubbing frees the turn,
  // and the waiting one goes from status 6 to 1. Before that, a pause request on a waiting
  // scrubbing gave mode 7, not 2.
  EXPECT_EQ(Modes(second.path), (std::vector<std::pair<int, int>>{{0, 6}, {7, 0}, {0, 6}, {0, 1}}));
}

TEST_F(ScrubbingTest, Refusals) {
  const BuiltSpace stripe = nas.AddRaidPool(2, RAID_TYPE_0, 0);
  EXPECT_FALSE(Space(stripe.path).DoDataScrubbing()) << "RAID 0 has nothing to check against";
  EXPECT_TRUE(nas.LogContains("Scrubbing:Failed to do data scrubbing"));
  Space none(std::string("/dev/vg9"));
  EXPECT_FALSE(none.DoDataScrubbing());
  EXPECT_FALSE(none.CancelDataScrubbing(true));
  // From here on each status read fails. Without a status the code cannot tell a paused scrubbing
  // from none, so it logs the failure and uses mode 0 instead of the resuming mode 6.
  nas.FailEvery("ZELOSpaceDataScrubbingGetSectionValue", 0x0500);
  EXPECT_TRUE(Space(pool.path).DoDataScrubbing()) << "an unread status starts afresh";
  EXPECT_TRUE(nas.LogContains("Scrubbing:Failed to get status of " + pool.path));
  EXPECT_EQ(Modes(pool.path), (std::vector<std::pair<int, int>>{{0, 1}}));
}

}  // namespace
