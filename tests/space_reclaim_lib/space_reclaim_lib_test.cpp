// Space reclamation: the schedule's decisions at the edges of its hours in a fixed time zone,
// the run state, the cleaner switches of the Btrfs volumes of the simulated NAS, and the
// signals that reach the volume daemon's stand-in, or do not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "space_reclaim_lib/space_reclaim_lib.h"
#include "support/sim_nas.h"
#include "support/sim_reclaim.h"
#include "zelo/json_ext.h"

using ZELO::QMX::STORAGE_MANAGER::RECLAIM_REASON_CONFLICT;
using ZELO::QMX::STORAGE_MANAGER::RECLAIM_REASON_DELAYED;
using ZELO::QMX::STORAGE_MANAGER::RECLAIM_REASON_SLOT_DISABLE;
using ZELO::QMX::STORAGE_MANAGER::RECLAIM_REASON_SLOT_ENABLE;
using ZELO::QMX::STORAGE_MANAGER::ReclaimSchedule;
using ZELO::QMX::STORAGE_MANAGER::SpaceReclaim;
using ZELO::QMX::STORAGE_MANAGER::SpaceReclaimConfig;
using zelo::test::CleanerSwitch;
using zelo::test::FixedTimeZone;
using zelo::test::SetCleanerSwitch;
using zelo::test::SetDeletedSubvolumes;
using zelo::test::SetVolumeField;
using zelo::test::SimNas;
using zelo::test::VolumeDaemon;

namespace {

// Starting the test week at Sunday midnight UTC makes slots easy to compute: in zone UTC0, kSunday
// + d * kDay + h * kHour falls in slot d * 24 + h.
constexpr long kSunday = 1704585600;  // 2024-01-07 00:00:00 UTC, a Sunday
constexpr long kHour = 3600, kDay = 24 * kHour;

// Hours 9 to 16 of Monday to Friday, and Sunday's first hour.
const std::string kTable = [] {
  // One character per hour of the week, 7 * 24 = 168, with Sunday first. '1' allows the hour and
  // '0' forbids it, so the table starts out forbidding everything.
  std::string table(168, '0');
  // Monday's hours land in slots 1 * 24 + 9 = 33 to 40, and Friday's last one in 5 * 24 + 16 =
  // 136. Hour 17 is left out, so the window closes at 17:00:00 sharp.
  for (int day = 1; day <= 5; ++day)
    for (int hour = 9; hour < 17; ++hour) table[static_cast<size_t>(day * 24 + hour)] = '1';
  table[0] = '1';
  return table;
}();

// Builds the schedule document in memory, so the decisions can be tested without a configuration
// file or a simulated NAS. The cast to Json::Int64 names one constructor of Json::Value; a bare
// long long can be ambiguous where Json::Int64 is a long.
Json::Value Config(const std::string& table, const std::string& option, long long delay) {
  Json::Value config;
  config["schedule_table"] = table;
  config["run_time_option"] = option;
  config["delay_end_time"] = static_cast<Json::Int64>(delay);
  return config;
}

}  // namespace

TEST(ReclaimScheduleTest, DecisionsAtTheEdgesOfTheirWindows) {
  struct Case {
    const char* name;
    const char* tz;
    long time;
    std::string option;
    long long delay;
    bool runnable;
    int reason;
  };
  const long monday = kSunday + kDay;
  // The zone strings follow POSIX, where the sign is what must be added to local time to get UTC.
  // "XYZ-2" is therefore two hours ahead of UTC and "XYZ10" ten hours behind. Cases come in pairs
  // around an edge, one second or one slot apart, so a shifted comparison fails at least one of
  // them.
  const std::vector<Case> cases = {
      {"Sunday 00:30, slot 0 allows", "UTC0", kSunday + 1800, "run_setting_time", 0, true, RECLAIM_REASON_SLOT_ENABLE},
      {"Saturday 23:30, slot 167 forbids", "UTC0", kSunday + 6 * kDay + 23 * kHour + 1800, "run_setting_time", 0, false,
       RECLAIM_REASON_SLOT_DISABLE},
      {"the week wraps: Saturday 23:59:59 then Sunday 00:00", "UTC0", kSunday + 7 * kDay, "run_setting_time", 0, true,
       RECLAIM_REASON_SLOT_ENABLE},
      {"Sunday 01:00, the slot after 0", "UTC0", kSunday + kHour, "run_setting_time", 0, false,
       RECLAIM_REASON_SLOT_DISABLE},
      {"Monday 08:59:59, before the window", "UTC0", monday + 9 * kHour - 1, "run_setting_time", 0, false,
       RECLAIM_REASON_SLOT_DISABLE},
      {"Monday 09:00:00, the window opens", "UTC0", monday + 9 * kHour, "run_setting_time", 0, true,
       RECLAIM_REASON_SLOT_ENABLE},
      {"Monday 16:59:59, its last second", "UTC0", monday + 17 * kHour - 1, "run_setting_time", 0, true,
       RECLAIM_REASON_SLOT_ENABLE},
      {"Monday 17:00:00, closed", "UTC0", monday + 17 * kHour, "run_setting_time", 0, false,
       RECLAIM_REASON_SLOT_DISABLE},
      {"local time decides: 07:00 UTC is 09:00 at UTC+2", "XYZ-2", monday + 7 * kHour, "run_setting_time", 0, true,
       RECLAIM_REASON_SLOT_ENABLE},
      {"local time decides: 15:00 UTC is 17:00 at UTC+2", "XYZ-2", monday + 15 * kHour, "run_setting_time", 0, false,
       RECLAIM_REASON_SLOT_DISABLE},
      {"local time decides: Sunday 23:30 UTC is Monday 09:30 at UTC+10", "XYZ-10", kSunday + 23 * kHour + 1800,
       "run_setting_time", 0, true, RECLAIM_REASON_SLOT_ENABLE},
      {"local time decides: Monday 09:30 UTC is Sunday 23:30 at UTC-10", "XYZ10", monday + 9 * kHour + 1800,
       "run_setting_time", 0, false, RECLAIM_REASON_SLOT_DISABLE},
      {"run_all_time ignores the table", "UTC0", monday + 3 * kHour, "run_all_time", 0, true,
       RECLAIM_REASON_SLOT_ENABLE},
      {"a delay in force comes before the table", "UTC0", monday + 10 * kHour, "run_setting_time",
       monday + 10 * kHour + 1, false, RECLAIM_REASON_DELAYED},
      {"a delay ends at its end time", "UTC0", monday + 10 * kHour, "run_setting_time", monday + 10 * kHour, true,
       RECLAIM_REASON_SLOT_ENABLE},
      {"a delay of 0 is none", "UTC0", kSunday + 1800, "run_setting_time", 0, true, RECLAIM_REASON_SLOT_ENABLE},
  };
  for (const Case& c : cases) {
    // The zone has to be in place before the schedule turns its time into a local day and hour,
    // because the same instant falls in different slots: Monday 07:00 UTC is slot 31 at UTC0 but
    // slot 33 at UTC+2.
    FixedTimeZone zone(c.tz);
    // Starting from the opposite of the expected answer makes a call that returns true without
    // writing its output fail the check below.
    bool runnable = !c.runnable;
    int reason = 0;
    ASSERT_TRUE(ReclaimSchedule(Config(kTable, c.option, c.delay), c.time).GetCurrentRunnable(runnable, reason))
        << c.name;
    EXPECT_EQ(runnable, c.runnable) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

TEST(ReclaimScheduleTest, SlotQueriesOutsideTheTableFail) {
  const ReclaimSchedule schedule(Config(kTable, "run_setting_time", 0), kSunday);
  bool runnable = false;
  // Day must be 0 to 6 and hour 0 to 23, each checked for itself. {7, 0} gives index 168, one past
  // the end, but {0, 24} gives 24, which lies inside the table and would silently answer for
  // Monday 00:00 if only the index were checked.
  for (auto [day, hour] : {std::pair{7, 0}, std::pair{-1, 0}, std::pair{0, 24}, std::pair{0, -1}})
    EXPECT_FALSE(schedule.GetScheduleSlotRunnable(day, hour, runnable)) << day << " " << hour;
  // A table that the document does not carry whole, or that holds other characters.
  EXPECT_FALSE(ReclaimSchedule(Config("1", "run_setting_time", 0), kSunday).GetScheduleSlotRunnable(0, 1, runnable));
  // This table has the right length, so it is the character in slot 6 * 24 + 23 = 167 that makes
  // the query fail: anything but '0' or '1' is an error and not a "forbidden".
  EXPECT_FALSE(ReclaimSchedule(Config(std::string(168, 'x'), "run_setting_time", 0), kSunday)
                   .GetScheduleSlotRunnable(6, 23, runnable));
  // A schedule built without a document has no table, so even the first slot cannot be answered.
  EXPECT_FALSE(ReclaimSchedule().GetScheduleSlotRunnable(0, 0, runnable));
  // Slot 167 exists and holds '0', so the query succeeds and its answer is false. The return value
  // tells whether the slot could be read, the output whether it may run.
  EXPECT_TRUE(schedule.GetScheduleSlotRunnable(6, 23, runnable));
  EXPECT_FALSE(runnable);
}

TEST(ReclaimScheduleTest, ReasonTextsAndLocalDates) {
  EXPECT_EQ(ReclaimSchedule::GetReasonString(0), "none");
  EXPECT_EQ(ReclaimSchedule::GetReasonString(-4), "schedule conflict with resume/pause");
  // A code without a text of its own is still printed with its number, so a log line keeps the
  // value.
  EXPECT_EQ(ReclaimSchedule::GetReasonString(-7), "Unknown code -7");
  FixedTimeZone zone("XYZ-2");
  std::string text;
  // 00:30 UTC is 02:30 in this zone. The text has the layout of ctime(), with the day padded to
  // two places, hence the two spaces before the 7, but without ctime's trailing newline.
  ASSERT_TRUE(ReclaimSchedule::TimeToLocalDateString(kSunday + 1800, text));
  EXPECT_EQ(text, "Sun Jan  7 02:30:00 2024");
}

TEST(ReclaimRunStateTest, DecidedFromRemainingDelayAndSwitch) {
  struct Case {
    int remaining;
    long long delayEnd;
    bool cleanerOn;
    const char* state;
  };
  const long now = kSunday;
  // The checks have an order. No remaining subvolumes, or a negative count, is "idle" whatever the
  // delay says; then a delay end strictly later than now is "delay", even with the switch on; only
  // then does the switch choose between "running" and "pause". An end equal to now has already
  // passed.
  const std::vector<Case> cases = {
      {0, now + kHour, true, "idle"},  {-1, 0, false, "idle"},        {3, now + kHour, true, "delay"},
      {3, now, true, "running"},       {3, now - 1, false, "pause"},  {1, 0, true, "running"},
      {1, -1, false, "pause"},
  };
  for (const Case& c : cases) {
    std::string state;
    SpaceReclaim::DecideRunState(c.remaining, c.delayEnd, now, c.cleanerOn, state);
    EXPECT_EQ(state, c.state) << c.remaining << " " << c.delayEnd << " " << c.cleanerOn;
  }
}

namespace {

class ReclaimTest : public ::testing::Test {
 protected:
  // The pool comes first because the cleaner switches belong to its volumes. They start with the
  // text "0\n", while SpaceReclaim writes a bare "0" or "1"; later tests use that difference to
  // tell an untouched switch from one that was written.
  void SetUp() override {
    pool = nas.AddHybridPool(4, 3);  // /volume1 .. /volume3, Btrfs
    zelo::test::MountCleanerSwitches(nas);
  }
  // Stores the schedule through the configuration class, which needs no running daemon, unlike
  // SpaceReclaim::SetSchedule, which also signals it. ASSERT_TRUE needs a void function and leaves
  // only this helper, not the test that calls it.
  static void StoreSchedule(const std::string& table, const std::string& option) {
    ASSERT_TRUE(SpaceReclaimConfig().SetSchedule(table, option));
  }
  // Uses EXPECT_TRUE because the ASSERT macros cannot be used in a function that returns a value.
  // After a failure the caller still gets an object and can go on reading fields.
  Json::Value Status() {
    Json::Value status(Json::objectValue);
    EXPECT_TRUE(SpaceReclaim::GetStatus(status));
    return status;
  }

  // GoogleTest builds a new fixture object for each test, so switches, logs and schedules changed
  // in one test do not reach the next.
  SimNas nas;
  zelo::test::BuiltSpace pool;
};

}  // namespace

TEST_F(ReclaimTest, StatusCountsWaitingSubvolumesOfBtrfsVolumesOnly) {
  EXPECT_EQ(Status()["state"].asString(), "idle");
  // The delay is in force, yet no subvolume waits for deletion, so the state remains "idle" and
  // the end time is reported as 0.
  ASSERT_TRUE(SpaceReclaimConfig().SetDelayEndTime(time(nullptr) + kHour));
  EXPECT_EQ(Status()["delay_end_time"].asInt64(), 0) << "idle shows no delay";
  SetDeletedSubvolumes(nas, "/volume1", 2);
  SetDeletedSubvolumes(nas, "/volume2", 3);
  // The three subvolumes of /volume2 drop out of the sum once it is no longer Btrfs, which leaves
  // 2 rather than 5.
  SetVolumeField(nas, "/volume2", "fs", "ext4");
  // The -1 shows that a failed count leaves the caller's variable alone.
  int count = -1;
  EXPECT_FALSE(SpaceReclaim::GetNumSubvolumeRemain("/volume2", count));
  EXPECT_EQ(count, -1);
  const Json::Value status = Status();
  EXPECT_EQ(status["state"].asString(), "delay");
  EXPECT_EQ(status["num_subvolume_remain"].asInt(), 2);
  EXPECT_GT(status["delay_end_time"].asInt64(), time(nullptr));
}

TEST_F(ReclaimTest, PastDelayShowsTheSwitches) {
  SetDeletedSubvolumes(nas, "/volume3", 1);
  // An end one second ago no longer counts as a delay, so the state follows the switch: "pause"
  // while it is off, "running" once it is on. The stored end stays in the configuration but is
  // shown as 0.
  ASSERT_TRUE(SpaceReclaimConfig().SetDelayEndTime(time(nullptr) - 1));
  EXPECT_EQ(Status()["state"].asString(), "pause");
  SetCleanerSwitch(nas, "/volume3", "1\n");
  const Json::Value status = Status();
  EXPECT_EQ(status["state"].asString(), "running");
  EXPECT_EQ(status["delay_end_time"].asInt64(), 0);
}

TEST_F(ReclaimTest, SwitchFileTexts) {
  struct Case {
    const char* text;
    bool on;
    bool unexpected;
  };
  // Newlines after the digit are accepted, even two of them. Other texts, the empty one included,
  // read as off and are logged; the read itself still succeeds, so callers cannot tell such a file
  // from an off switch by the return value.
  for (const Case& c : {Case{"1\n", true, false}, Case{"1", true, false}, Case{"0\n", false, false},
                        Case{"2", false, true}, Case{"", false, true}, Case{"1\n\n", true, false},
                        Case{"11", false, true}}) {
    // Without this, the message logged for an earlier text would still be found and spoil the
    // check for the next one.
    nas.ClearLogs();
    SetCleanerSwitch(nas, "/volume1", c.text);
    bool on = !c.on;
    EXPECT_TRUE(SpaceReclaim::GetBtrfsSnapshotCleanerSwitch("/volume1", on)) << c.text;
    EXPECT_EQ(on, c.on) << c.text;
    EXPECT_EQ(nas.LogContains("Unexpected format of switch file"), c.unexpected) << c.text;
  }
}

TEST_F(ReclaimTest, SwitchPathIsBuiltOnlyFromAWellFormedUuid) {
  char path[4096] = {};
  ASSERT_TRUE(SpaceReclaim::GetSnapshotCleanerSwitchPath("/volume1", path, sizeof(path)));
  EXPECT_EQ(path, zelo::test::CleanerSwitchPath(nas, "/volume1"));
  // Twenty bytes cannot hold the sysfs prefix and a 36-character uuid. A path that does not fit
  // must fail, since a shortened one would name another file.
  char small[20] = {};
  EXPECT_FALSE(SpaceReclaim::GetSnapshotCleanerSwitchPath("/volume1", small, sizeof(small)));
  EXPECT_TRUE(nas.LogContains("path truncated"));
  EXPECT_FALSE(SpaceReclaim::GetSnapshotCleanerSwitchPath(nullptr, path, sizeof(path)));
  // The uuid becomes a directory name in the switch path, so its form is checked first. The texts
  // are a climb out of the directory, a slash in the last of 36 places, a uuid cut short, and one
  // of the right length with '_' where '-' belongs.
  for (const char* uuid : {"../../../../../tmp/x", "5a1e0001-0000-4000-8000-00000000000/", "5a1e0001-0000-4000-8000",
                           "5a1e0001_0000-4000-8000-000000000001"}) {
    SetVolumeField(nas, "/volume2", "fs_uuid", uuid);
    EXPECT_FALSE(SpaceReclaim::GetSnapshotCleanerSwitchPath("/volume2", path, sizeof(path))) << uuid;
    EXPECT_FALSE(SpaceReclaim::SetBtrfsSnapshotCleanerSwitch(true, "/volume2")) << uuid;
  }
  // The walk goes on past the volume it cannot switch.
  int reason = 0;
  // /volume2 still has the last malformed uuid from the loop. The call reports failure as a whole
  // although the volumes before and after it were switched, so false does not mean that nothing
  // changed.
  EXPECT_FALSE(SpaceReclaim::SetReclaimSwitch(true, true, reason));
  EXPECT_EQ(CleanerSwitch(nas, "/volume1"), "1");
  EXPECT_EQ(CleanerSwitch(nas, "/volume3"), "1");
  EXPECT_TRUE(nas.LogContains("Failed to set [enable] to btrfs cleaner on volume [/volume2]"));
}

TEST_F(ReclaimTest, VolumeWithoutItsSwitchCannotBeSwitched) {
  // The uuid is well formed, so the path can be built and the failure comes from the file. Writing
  // must not create the missing switch, which the Exists check confirms.
  SetVolumeField(nas, "/volume1", "fs_uuid", "5a1e00ff-0000-4000-8000-0000000000ff");  // no sysfs directory
  EXPECT_FALSE(SpaceReclaim::SetBtrfsSnapshotCleanerSwitch(true, "/volume1"));
  EXPECT_FALSE(nas.Exists("/sys/fs/btrfs/5a1e00ff-0000-4000-8000-0000000000ff/snapshot_cleaner"));
  bool on = true;
  // One volume whose switch cannot be read fails the whole query, even though the other two could
  // answer.
  EXPECT_FALSE(SpaceReclaim::GetReclaimSwitch(on));
  EXPECT_TRUE(nas.LogContains("Failed to get btrfs cleaner status on volume [/volume1]"));
}

TEST_F(ReclaimTest, ScheduleDecidesTheSwitchesUnlessForced) {
  StoreSchedule(std::string(168, '0'), "run_setting_time");
  SetVolumeField(nas, "/volume3", "fs", "ext4");
  int reason = 0;
  // The arguments are the wanted state, whether to force it, and the reason. The caller gets the
  // general conflict code, while the schedule's own reason goes only to the log.
  EXPECT_FALSE(SpaceReclaim::SetReclaimSwitch(true, false, reason));
  EXPECT_EQ(reason, RECLAIM_REASON_CONFLICT);
  EXPECT_TRUE(nas.LogContains("Can't [enable] btrfs-cleaner, reason [schedule time slot disable]"));
  bool on = true;
  ASSERT_TRUE(SpaceReclaim::GetReclaimSwitch(on));
  EXPECT_FALSE(on);
  // Reset so that the check after the forced call shows the reason was not written; otherwise the
  // conflict code from above would still be in it.
  reason = 0;
  ASSERT_TRUE(SpaceReclaim::SetReclaimSwitch(true, true, reason));
  EXPECT_EQ(reason, 0) << "written only on a conflict";
  EXPECT_EQ(CleanerSwitch(nas, "/volume1"), "1");
  EXPECT_EQ(CleanerSwitch(nas, "/volume2"), "1");
  EXPECT_EQ(CleanerSwitch(nas, "/volume3"), "0\n") << "not a Btrfs volume any more";
  ASSERT_TRUE(SpaceReclaim::GetReclaimSwitch(on));
  EXPECT_TRUE(on);
  // Switching off agrees with a schedule that forbids every slot, so it goes through without
  // force.
  ASSERT_TRUE(SpaceReclaim::SetReclaimSwitch(false, false, reason));
  EXPECT_EQ(CleanerSwitch(nas, "/volume1"), "0");
}

TEST_F(ReclaimTest, UnreadableScheduleTouchesNoSwitch) {
  // The table is a number instead of a string, so the schedule cannot be loaded. An unforced
  // change depends on it and stops before the first switch; the newline in "0\n" proves the file
  // was not rewritten.
  nas.WriteFile(SpaceReclaimConfig::kConfigFile, "{\"schedule_table\": 1}");
  int reason = 0;
  EXPECT_FALSE(SpaceReclaim::SetReclaimSwitch(true, false, reason));
  EXPECT_TRUE(nas.LogContains("Failed to check runnable"));
  EXPECT_EQ(CleanerSwitch(nas, "/volume1"), "0\n");
}

TEST_F(ReclaimTest, CancelDelaySetsTheSwitchesAsTheScheduleSaysWithoutSignalling) {
  VolumeDaemon daemon(nas);
  ASSERT_TRUE(daemon.Ready());
  // Allowing every hour means that cancelling the delay must turn the cleaner on, which makes its
  // effect visible in the switch file.
  ASSERT_TRUE(SpaceReclaim::SetSchedule(std::string(168, '1'), "run_setting_time"));
  // WaitForSignals returns all signals since the daemon started, so the expected lists grow.
  // Waiting after each call also matters because ordinary signals do not queue: two pending
  // SIGUSR1 could arrive as one.
  ASSERT_EQ(daemon.WaitForSignals(1), std::vector<int>{SIGUSR1});
  ASSERT_TRUE(SpaceReclaim::Delay(kHour));
  ASSERT_EQ(daemon.WaitForSignals(2), (std::vector<int>{SIGUSR1, SIGUSR1}));
  ASSERT_TRUE(SpaceReclaim::CancelDelay());
  long long delay = -1;
  ASSERT_TRUE(SpaceReclaimConfig().GetDelayEndTime(delay));
  EXPECT_EQ(delay, 0);
  EXPECT_EQ(CleanerSwitch(nas, "/volume2"), "1");
  // The SIGUSR2 sent here serves as a marker. Had CancelDelay sent a signal, it would stand before
  // the SIGUSR2 in the list, so its absence is shown without waiting for a timeout.
  ASSERT_TRUE(SpaceReclaim::CheckNumSubvolumeRemain());
  EXPECT_EQ(daemon.WaitForSignals(3), (std::vector<int>{SIGUSR1, SIGUSR1, SIGUSR2})) << "no signal for the cancel";
}

TEST_F(ReclaimTest, DelayIsStoredFromNow) {
  VolumeDaemon daemon(nas);
  ASSERT_TRUE(daemon.Ready());
  // The stored end is an absolute time. For a delay of 0 it must lie between the clock before the
  // call and the clock after it, which allows for a second ticking over in between.
  const long long before = time(nullptr);
  ASSERT_TRUE(SpaceReclaim::Delay(0));
  long long end = -1;
  ASSERT_TRUE(SpaceReclaimConfig().GetDelayEndTime(end));
  EXPECT_GE(end, before);
  EXPECT_LE(end, time(nullptr));
  // Without a waiting subvolume the state would be "idle" and say nothing about the delay.
  SetDeletedSubvolumes(nas, "/volume1", 1);
  EXPECT_EQ(Status()["state"].asString(), "pause") << "a delay of 0 is not in force";
  EXPECT_FALSE(SpaceReclaim::Delay(-1));
  EXPECT_TRUE(nas.LogContains("Invalid arguments"));
}

TEST_F(ReclaimTest, DaemonIsSignalledOnlyThroughItsPidFileAndName) {
  // The argument list bears the daemon's name but the process name does not, so this process is
  // refused only if the name is taken from the process and not from its arguments.
  zelo::test::IdleProcess other({"/usr/sbin/zelostgd-volume"});  // its process name is "exe"
  // The child exits at once and is reaped, which frees its pid. Without waitpid it would stay a
  // zombie with an entry in /proc, and the case would not test a missing process. _exit keeps the
  // child from running the test program's exit handlers.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  struct Case {
    const char* name;
    std::string pidFile;  // "" for none
    const char* log;
  };
  // kill() gives 0 and -1 a special meaning, so such values must be rejected before any signal is
  // sent. "12ab" gives -1 and not 12: the text must be a number as a whole.
  const std::vector<Case> cases = {
      {"no pid file", "", "Failed to read pid file [/run/zelostgvolumed.pid], return pid [-1]"},
      {"pid 0 (own process group)", "0\n", "return pid [0]"},
      {"pid -1 (every process)", "-1\n", "return pid [-1]"},
      {"pid 1 (init)", "1\n", "return pid [1]"},
      {"not a number", "12ab\n", "return pid [-1]"},
      {"a process that is gone", std::to_string(gone) + "\n", "Failed to get proc status of pid"},
      {"another process", std::to_string(other.Pid()) + "\n", "proc name [exe] is not daemon name [zelostgd-volume]"},
  };
  for (const Case& c : cases) {
    nas.ClearLogs();
    if (c.pidFile.empty()) {
      unlink(nas.Path(SpaceReclaim::kDaemonPidFile).c_str());
    } else {
      nas.WriteFile(SpaceReclaim::kDaemonPidFile, c.pidFile);
    }
    // The schedule is written before the daemon is signalled, and a failed signal does not undo
    // it. A false return therefore means that the daemon was not told, not that the old schedule
    // is still stored.
    EXPECT_FALSE(SpaceReclaim::SetSchedule(kTable, "run_setting_time")) << c.name;
    EXPECT_TRUE(nas.LogContains(c.log)) << c.name;
    EXPECT_TRUE(nas.LogContains("Failed to send signal to daemon")) << c.name;
    std::string table, option;
    ASSERT_TRUE(SpaceReclaimConfig().GetSchedule(table, option));
    EXPECT_EQ(table, kTable) << c.name << ": the schedule stays written";
    EXPECT_FALSE(SpaceReclaim::Delay(60)) << c.name;
    // SIGUSR1 ends a process that does not handle it, so a process that is still running was not
    // hit.
    EXPECT_TRUE(other.Running()) << c.name << ": no signal reached it";
  }
  // With a process of the right name behind the pid file, the same call succeeds, which shows that
  // the failures above came from the pid file and the name.
  VolumeDaemon daemon(nas);
  ASSERT_TRUE(daemon.Ready());
  EXPECT_TRUE(SpaceReclaim::SetSchedule(kTable, "run_all_time"));
  EXPECT_EQ(daemon.WaitForSignals(1), std::vector<int>{SIGUSR1});
  EXPECT_TRUE(nas.LogContains("Set schedule table to ["));
}
