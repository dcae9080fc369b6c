// zelowebapi's drive operations on the demo NAS, run as the program it is: a hot spare taken
// out of service with its drive log line, a drive that a running task holds kept, the
// temperature refresh, and hostile values refused with the unit unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operation_target/operation_target.h"
#include "support/demo_requests.h"
#include "support/sim_nas.h"

namespace {

// Changes drives through requests and checks the result in up to three places: the answer, the
// simulated unit's state and the drive's log. Conditions such as a spare role, a fault, a held
// drive or a failed member are set up before the request they affect. ExpectRefused sends each bad
// value as the only parameter and compares the whole unit before and after.
class DriveOperations : public zelo::test::DemoRequests {
 protected:
  DriveOperations() : DemoRequests("ZELO.Storage.CGI.Disk") {}

  Json::Value Drive(const std::string& name) const {
    const Json::Value world = nas.World();
    for (const Json::Value& d : world["drives"])
      if (d["name"] == name) return d;
    // An unknown name gives a null value, so a comparison with an expected state fails instead of
    // matching some other drive.
    return Json::Value();
  }
  void ExpectRefused(const std::string& method, const std::vector<std::string>& values, int code) {
    // The snapshot is taken on each call, so changes a test makes beforehand, such as a failed
    // member, do not count as a difference. One comparison covers all the values: it shows that
    // something changed, not which value did it.
    const Json::Value before = nas.UnitState();
    for (const std::string& value : values) {
      const Json::Value answer = Request(method, {value}, 1);
      EXPECT_FALSE(answer["success"].asBool()) << value;
      EXPECT_EQ(answer["error"]["code"], code) << value;
    }
    EXPECT_EQ(nas.UnitState(), before) << method;
  }
};

TEST_F(DriveOperations, AHotSpareGoesOutOfServiceAndItsLogSaysSo) {
  // Naming the API as the first argument sends this one request elsewhere than to the fixture's
  // disk API.
  ASSERT_TRUE(Request("ZELO.Storage.CGI.HotSpare", "add", {"disks=[\"sdi\"]", "pools=[\"reuse_2\"]"}, 0)["success"].asBool());

  const Json::Value answer = Request("deactivate", {"disk=\"sdi\""}, 0);

  ASSERT_TRUE(answer["success"].asBool());
  EXPECT_EQ(answer["data"]["disk"], "sdi");
  EXPECT_EQ(Drive("sdi")["state"], "deactivated");
  // Taking the drive out of service must also end its role as a spare.
  EXPECT_TRUE(nas.World()["hot_spares"].empty());
  const Json::Value log = Request("log", {"disk=sdi"}, 0)["data"];
  ASSERT_EQ(log["total"], 1);
  EXPECT_EQ(log["lines"][0]["text"], "Drive /dev/sdi was deactivated");
}

// The program ended once the platform took the spare out of service: the same request again
// finishes the deactivation and answers success, with one log line and no spare role left.
TEST_F(DriveOperations, ADeactivationKilledAfterThePlatformsStepIsFinishedByTheSameRequest) {
  ASSERT_TRUE(Request("ZELO.Storage.CGI.HotSpare", "add", {"disks=[\"sdi\"]", "pools=[\"reuse_2\"]"}, 0)["success"].asBool());
  nas.AddFault({.call = "RAIDDiskDeactivate", .after = true, .exit = 9});
  std::string out;
  // RunTool is used directly because the expected result is the fault's exit status 9.
  ASSERT_EQ(zelo::test::RunTool(zelo::test::ToolPath("zelowebapi"),
                                {"--exec", "api=ZELO.Storage.CGI.Disk", "version=1", "method=deactivate", "disk=\"sdi\""}, out),
            9);
  // With the fault still in place the repeated request would meet it as well.
  nas.ClearFaults();
  // Confirms that the first run got as far as the platform's step, so the repeat starts from a
  // drive that is already deactivated.
  ASSERT_EQ(Drive("sdi")["state"], "deactivated");

  const Json::Value answer = Request("deactivate", {"disk=\"sdi\""}, 0);

  ASSERT_TRUE(answer["success"].asBool()) << answer;
  EXPECT_EQ(answer["data"]["deactivated"], true);
  EXPECT_TRUE(nas.World()["hot_spares"].empty());
  const Json::Value log = Request("log", {"disk=sdi"}, 0)["data"];
  // No line would mean the repeat took the work as finished; two would mean it was logged twice.
  ASSERT_EQ(log["total"], 1);
  EXPECT_EQ(log["lines"][0]["text"], "Drive /dev/sdi was deactivated");
}

TEST_F(DriveOperations, ADriveThatARunningTaskHoldsStaysInService) {
  // Both functions capture this handle by reference, so the release acts on what the registration
  // stored.
  TargetInfoWrapper* handle = nullptr;
  zelo::test::ChildHolder task([&] { return ZELOStgOperationTargetRegisterDisk(&handle, "/dev/sdi") == 0; },
                               [&] {
                                 ZELOStgOperationTargetRelease(&handle);
                                 return true;
                               });
  // If the hold had not been taken, the refusal below would prove nothing.
  ASSERT_TRUE(task.Took());
  ExpectRefused("deactivate", {"disk=\"sdi\""}, 117);
  EXPECT_EQ(Request("log", {"disk=sdi"}, 0)["data"]["total"], 0);
  ASSERT_EQ(task.Release(), 0);
  // The same request succeeds after the release, so the hold was the only obstacle.
  EXPECT_TRUE(Request("deactivate", {"disk=\"sdi\""}, 0)["success"].asBool());
}

TEST_F(DriveOperations, HostileDeactivationsAreRefused) {
  // These are malformed or name no drive, hence 101; a valid request that the drive's situation
  // forbids gets 117. This fixture adds no expansion unit, so sdz does not exist here. The last
  // entry has a good name under the wrong key.
  ExpectRefused("deactivate", {"disk=\"sdz\"", "disk=\"../sdi\"", "disk=[\"sdi\",\"sdi\"]", "disk=5", "disk=\"\"", "drive=\"sdi\""},
                101);
  // sda is a member of the hybrid-RAID pool whose one-drive protection another failed member
  // already uses.
  nas.SetMemberState("md2", "/dev/sdb5", RAID_DISK_FAILED);
  ExpectRefused("deactivate", {"disk=\"sda\""}, 117);
}

TEST_F(DriveOperations, TheTemperatureRefreshRewritesTheNamedDrivesFromTheirSensors) {
  // Every cached temperature becomes 20, a marker that shows later which entries were rewritten.
  // Only sdb's sensor is changed, to 47.
  nas.Mutate([](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      d["cache"]["temperature"] = 20;
      if (d["name"] == "sdb") d["temperature"] = 47;
    }
  });
  const Json::Value some = Request("update_temperature", {"disks=[\"sdb\",\"sda\"]"}, 0)["data"]["disks"];
  ASSERT_EQ(some.size(), 2u);
  // The answer keeps the order of the request, sdb before sda, and not that of the names.
  EXPECT_EQ(some[0]["disk"], "sdb");
  EXPECT_EQ(some[0]["temp"], 47);
  EXPECT_EQ(some[1]["temp"], 31);
  EXPECT_EQ(Drive("sdc")["cache"]["temperature"], 20) << "a drive not named is left alone";

  // Leaving disks out means every drive, so the count must equal the unit's drives.
  const Json::Value all = Request("update_temperature", {}, 0)["data"]["disks"];
  EXPECT_EQ(all.size(), nas.World()["drives"].size());
  for (const Json::Value& entry : all) EXPECT_NE(entry["temp"], 20) << entry["disk"];
}

TEST_F(DriveOperations, HostileTemperatureRequestsAreRefused) {
  // An empty list is refused although a missing one means every drive. The misspelt key disk must
  // fail for the same reason: ignored, it would refresh the whole unit.
  ExpectRefused("update_temperature",
                {"disks=[\"sda\",\"sda\"]", "disks=[\"sdz\"]", "disks=\"sda\"", "disks=[]", "disks=[1]", "disks=[[\"sda\"]]",
                 "disks=[\"/dev/sda\"]", "disk=[\"sda\"]"},
                101);
}

}  // namespace
