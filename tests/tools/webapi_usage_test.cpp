// zelowebapi's usage-accounting requests on the demo NAS: /volume1 ("volume_1") with a shared
// folder and a LUN is enabled, followed to its end and read by category, then disabled;
// hostile values change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/demo_requests.h"
#include "support/sim_usage.h"

using zelo::test::RunTool;
using zelo::test::ToolPath;
using zelo::test::UsageEvents;
using zelo::test::WaitUntil;

namespace {

// Puts a share of 3000 and a LUN of 5000 on /volume1; the sizes differ so that a mix-up between
// the categories would show.
class DemoUsage : public zelo::test::DemoRequests {
 protected:
  DemoUsage() : DemoRequests("ZELO.Storage.CGI.Volume") {}
  void SetUp() override {
    DemoRequests::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(SimCtl({"add-share", "/volume1", "Public", "3000"}), 0);
    // The parent subvolume is added first, as the LUN's path lies beneath it.
    ASSERT_EQ(SimCtl({"add-subvolume", "/volume1", "@iSCSI", "0"}), 0);
    ASSERT_EQ(SimCtl({"add-subvolume", "/volume1", "@iSCSI/LUN_1", "5000"}), 0);
  }
  int SimCtl(const std::vector<std::string>& args) {
    std::string ignored;
    return RunTool(ToolPath("zelosimctl"), args, ignored);
  }
  // The status of the last usage event, once one shows a state other than "enabling".
  std::string SettledStatus() {
    // Filled in by the waiting lambda on each try. If the wait runs out, the last value seen is
    // returned, empty or "enabling", and the caller's comparison fails on it.
    std::string status;
    WaitUntil([&] {
      const auto events = UsageEvents(nas);
      status = events.empty() ? "" : events.back()["data"]["status"].asString();
      return !status.empty() && status != "enabling";
    });
    return status;
  }
  Json::Value Accounting() { return zelo::test::Accounting(nas, "/volume1"); }
};

TEST_F(DemoUsage, VolumeIsEnabledReadByCategoryAndDisabled) {
  EXPECT_EQ(Request("enable_space_usage", {"space_id=volume_1"}, 0)["data"]["volume_path"], "/volume1");
  // The enable request answers before the accounting is complete, so the sizes are read only after
  // the events show that it has settled.
  EXPECT_EQ(SettledStatus(), "enabled");
  const Json::Value usage = Request("get_space_usage", {"space_id=volume_1"}, 0)["data"];
  EXPECT_EQ(usage["status"], "enabled");
  std::map<std::string, unsigned long long> sizes;
  // Collected by name, so the order of the categories does not matter; a missing one reads as 0
  // and fails the check below.
  for (const Json::Value& c : usage["categories"]) sizes[c["category_name"].asString()] = c["size"].asUInt64();
  EXPECT_EQ(sizes["share"], 3000u);
  EXPECT_EQ(sizes["lun"], 5000u);

  EXPECT_EQ(Request("disable_space_usage", {"space_id=volume_1"}, 0)["data"]["volume_path"], "/volume1");
  // Disabling also goes on after the answer, in a child process, so the state is polled until it
  // changes.
  EXPECT_TRUE(WaitUntil([&] { return Accounting()["state"].asInt() == 6; })) << "the child disables it";
  // A second disable on top of the first is refused as busy: 117 is the request's error code, and
  // result carries the lower-level one.
  const Json::Value busy = Request("disable_space_usage", {"space_id=volume_1"}, 1);
  EXPECT_EQ(busy["error"]["code"].asInt(), 117);
  EXPECT_EQ(busy["error"]["result"].asInt(), 0x6400);
}

TEST_F(DemoUsage, HostileValuesChangeNothing) {
  // Done before the snapshot, so that it is not taken for a change. It makes volume_3 an id that
  // exists but is still refused.
  nas.Mutate([](Json::Value& w) { w["volumes"][2]["fs"] = "ext4"; });  // /volume3
  const Json::Value before = nas.World();
  for (const char* method : {"get_space_usage", "enable_space_usage", "disable_space_usage"}) {
    // The values cover a pool's id, an unknown volume, a path in place of an id, an empty value
    // and JSON of the wrong type: list, number and object.
    for (std::string id :
         {"space_id=reuse_1", "space_id=volume_9", "space_id=volume_1/../x", "space_id=", "space_id=[\"volume_1\"]",
          "space_id=1", "space_id={\"id\":\"volume_1\"}", "space_id=/volume1", "space_id=volume_3"}) {
      const Json::Value answer = id.empty() ? Json::Value() : Request(method, {id}, 1);
      EXPECT_EQ(answer["error"]["code"].asInt(), 101) << method << " " << id;
    }
    EXPECT_EQ(Request(method, {}, 1)["error"]["code"].asInt(), 101) << method << ": no space_id";
  }
  const Json::Value after = nas.World();
  EXPECT_EQ(after["usage_accounting"], before["usage_accounting"]);
  EXPECT_EQ(after["xattrs"], before["xattrs"]);
  // Unchanged data alone would not rule out a child started for a refused request, so the exec and
  // usage events must be empty too.
  EXPECT_TRUE(nas.Events("exec").empty()) << "no program ran";
  EXPECT_TRUE(UsageEvents(nas).empty());
}

}  // namespace
