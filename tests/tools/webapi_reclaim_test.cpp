// zelowebapi's space-reclamation requests on the demo NAS, run as the program it is: the state
// and schedule are read, set and told to the volume daemon, and every refused value answers an
// error with the settings, the switches and the daemon untouched.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "space_reclaim_lib/space_reclaim_lib.h"
#include "support/demo_requests.h"
#include "support/sim_reclaim.h"

using ZELO::QMX::STORAGE_MANAGER::SpaceReclaimConfig;
using zelo::test::CleanerSwitch;
using zelo::test::VolumeDaemon;

namespace {

// 24 zeros and 144 ones make the 168 characters of a valid table. The refused cases below vary
// this: substr(1) leaves 167, and 168 twos have the right length but the wrong digits.
const std::string kTable = std::string(24, '0') + std::string(144, '1');

// The table as a JSON text: a bare run of digits would reach the request as a number.
std::string Table(const std::string& table) { return "schedule_table=\"" + table + "\""; }

// Gives the tests one volume of each kind they need: /volume1 plain, /volume2 with deleted
// subvolumes waiting, and /volume3 that is not Btrfs.
class ReclaimRequests : public zelo::test::DemoRequests {
 protected:
  ReclaimRequests() : DemoRequests("ZELO.Storage.CGI.SpaceReclaim") {}

  void SetUp() override {
    DemoRequests::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the lines
    // below would run on a unit that was not set up.
    if (IsSkipped()) return;
    zelo::test::MountCleanerSwitches(nas);
    // These 4 are the num_subvolume_remain that the get requests expect, both for the whole unit
    // and for /volume2 alone.
    zelo::test::SetDeletedSubvolumes(nas, "/volume2", 4);
    zelo::test::SetVolumeField(nas, "/volume3", "fs", "ext4");
  }

  // What a refused request must leave alone.
  std::string Unit() const {
    // Joins both settings files and the switches of /volume1 and /volume2 into one text, so a
    // single comparison shows a change in any of them. The bars keep the contents of one file from
    // running into the next.
    return nas.ReadFile(SpaceReclaimConfig::kConfigFile) + "|" + nas.ReadFile(SpaceReclaimConfig::kConfCacheFile) + "|" +
           CleanerSwitch(nas, "/volume1") + CleanerSwitch(nas, "/volume2");
  }
};

}  // namespace

TEST_F(ReclaimRequests, ScheduleIsStoredReadBackAndToldToTheDaemon) {
  // The daemon must be ready before a schedule is set: with none to tell, the same request answers
  // error 117, as the last test shows.
  VolumeDaemon daemon(nas);
  ASSERT_TRUE(daemon.Ready());
  const Json::Value before = Request("get", {}, 0);
  ASSERT_TRUE(before["success"].asBool()) << before;
  EXPECT_EQ(before["data"]["state"].asString(), "pause");
  EXPECT_EQ(before["data"]["num_subvolume_remain"].asInt(), 4);
  EXPECT_EQ(before["data"]["run_time_option"].asString(), "run_all_time");
  EXPECT_TRUE(before["data"]["runnable"].asBool());

  const Json::Value set = Request("schedule", {"run_time_option=run_setting_time", Table(kTable)}, 0);
  ASSERT_TRUE(set["success"].asBool()) << set;
  EXPECT_EQ(set["data"]["schedule_table"].asString(), kTable);
  // The whole list is compared, so both the kind and the number of signals returned must match.
  EXPECT_EQ(daemon.WaitForSignals(1), std::vector<int>{SIGUSR1});

  // The inner quotes make the path a JSON text. With a volume named, the answer keeps the unit's
  // settings and adds a volume object beside them.
  const Json::Value volume = Request("get", {"volume=\"/volume2\""}, 0);
  ASSERT_TRUE(volume["success"].asBool()) << volume;
  EXPECT_EQ(volume["data"]["run_time_option"].asString(), "run_setting_time");
  EXPECT_EQ(volume["data"]["volume"]["num_subvolume_remain"].asInt(), 4);
  EXPECT_FALSE(volume["data"]["volume"]["cleaner_on"].asBool());
}

TEST_F(ReclaimRequests, DelayCleanerAndCancelAreApplied) {
  VolumeDaemon daemon(nas);
  ASSERT_TRUE(daemon.Ready());
  const Json::Value delayed = Request("set", {"delay=3600"}, 0);
  ASSERT_TRUE(delayed["success"].asBool()) << delayed;
  EXPECT_EQ(delayed["data"]["state"].asString(), "delay");
  EXPECT_GT(delayed["data"]["delay_end_time"].asInt64(), 0);
  EXPECT_EQ(daemon.WaitForSignals(1), std::vector<int>{SIGUSR1});
  // No schedule was stored in this test, so the option is still run_all_time and ending the delay
  // leads to running, not back to pause.
  const Json::Value cancelled = Request("set", {"cancel_delay=true"}, 0);
  ASSERT_TRUE(cancelled["success"].asBool()) << cancelled;
  EXPECT_EQ(cancelled["data"]["state"].asString(), "running") << "every hour allowed: the cleaners are on";
  // The switch is compared as raw text, so the newline in the value of /volume3 counts.
  EXPECT_EQ(CleanerSwitch(nas, "/volume1"), "1");
  EXPECT_EQ(CleanerSwitch(nas, "/volume3"), "0\n") << "not Btrfs";
  // Switching the cleaners off contradicts a schedule that allows every hour, so it is refused and
  // the switch stays at 1. The same request with force=true goes through and the state becomes
  // pause.
  const Json::Value refused = Request("set", {"cleaner=false"}, 1);
  EXPECT_EQ(refused["error"]["reason"].asString(), "schedule conflict with resume/pause");
  EXPECT_EQ(CleanerSwitch(nas, "/volume1"), "1");
  const Json::Value forced = Request("set", {"cleaner=false", "force=true"}, 0);
  ASSERT_TRUE(forced["success"].asBool()) << forced;
  EXPECT_EQ(forced["data"]["state"].asString(), "pause");
}

TEST_F(ReclaimRequests, RefusedValuesChangeNothing) {
  VolumeDaemon daemon(nas);
  ASSERT_TRUE(daemon.Ready());
  ASSERT_TRUE(Request("get", {}, 0)["success"].asBool());  // the settings exist from here on
  // The snapshot has to follow the get above, or the settings files it creates would look like a
  // change made by the first refused case.
  const std::string unit = Unit();
  struct Case {
    const char* method;
    std::vector<std::string> params;
    const char* message;  // the start of the error message
  };
  // Each message names the rule that was broken. A bare 5 arrives as a number, not a table;
  // 2147483648 is one more than a signed 32-bit integer holds; cancel_delay accepts nothing but
  // true; and force is refused beside delay even when it is a proper boolean. The /volume3 case
  // relies on the ext4 set in SetUp, while /etc/../volume1 fails on its form although it would
  // resolve to a volume.
  const std::vector<Case> cases = {
      {"schedule", {"run_time_option=run_setting_time"}, "schedule_table must be"},
      {"schedule", {"run_time_option=run_setting_time", "schedule_table=5"}, "schedule_table must be"},
      {"schedule", {"run_time_option=run_setting_time", Table(kTable.substr(1))}, "schedule_table must be"},
      {"schedule", {"run_time_option=run_setting_time", Table(std::string(168, '2'))},
       "schedule_table must be"},
      {"schedule", {"run_time_option=7", Table(kTable)}, "run_time_option must be"},
      {"schedule", {"run_time_option=always", Table(kTable)}, "run_time_option must be"},
      {"schedule", {"run_time_option=run_all_time", Table(kTable), "extra=1"}, "unknown parameter"},
      {"set", {}, "give exactly one of"},
      {"set", {"delay=60", "cancel_delay=true"}, "give exactly one of"},
      {"set", {"delay=-1"}, "delay must be"},
      {"set", {"delay=2147483648"}, "delay must be"},
      {"set", {"delay=1.5"}, "delay must be"},
      {"set", {"delay=\"60\""}, "delay must be"},
      {"set", {"delay=[60]"}, "delay must be"},
      {"set", {"cancel_delay=false"}, "cancel_delay must be true"},
      {"set", {"cancel_delay=1"}, "cancel_delay must be true"},
      {"set", {"cleaner=1"}, "cleaner must be true or false"},
      {"set", {"cleaner=true", "force=\"yes\""}, "force must be"},
      {"set", {"delay=60", "force=true"}, "force must be"},
      {"set", {"delay_seconds=60"}, "unknown parameter"},
      {"get", {"volume=\"/volume9\""}, "no such volume: /volume9"},
      {"get", {"volume=\"/volume3\""}, "volume is not a Btrfs volume"},
      {"get", {"volume=\"/etc/../volume1\""}, "volume must be a volume mount path"},
      {"get", {"volume=1"}, "volume must be a volume mount path"},
  };
  for (const Case& c : cases) {
    const Json::Value answer = Request(c.method, c.params, 1);
    EXPECT_EQ(answer["error"]["code"].asInt(), 101) << c.method << " " << answer;
    // rfind with position 0 can match only at the very start, so this is a prefix test and the
    // rest of the message may change.
    EXPECT_EQ(answer["error"]["message"].asString().rfind(c.message, 0), 0u) << c.method << " " << answer;
    // Compared after each case, not once at the end, so a failure names the request that changed
    // something.
    EXPECT_EQ(Unit(), unit) << c.method << " " << answer;
  }
  // The daemon lived through all the cases, so one signal sent by any of them would be in this
  // list.
  EXPECT_TRUE(daemon.Signals().empty());
}

TEST_F(ReclaimRequests, StoredScheduleThatTheDaemonMissesIsReported) {
  // No VolumeDaemon is started here. The schedule is valid, so the failure comes from the telling
  // and not from the parameters.
  const Json::Value answer = Request("schedule", {"run_time_option=run_setting_time", Table(kTable)}, 1);
  EXPECT_EQ(answer["error"]["code"].asInt(), 117) << answer;
  // Error 117 therefore does not mean that nothing changed: the table is already in the settings
  // file, digit for digit.
  EXPECT_NE(nas.ReadFile(SpaceReclaimConfig::kConfigFile).find(kTable), std::string::npos) << "stored all the same";
}
