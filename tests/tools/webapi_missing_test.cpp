// zelowebapi's space-table views on the demo NAS, run as the program it is: the RAID 1 pool
// and the SSD cache with their drives pulled are listed with their views, any entry is found by
// UUID or id, and refused requests answer an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "missing_space/missing_space.h"
#include "support/demo_requests.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;

namespace {

class MissingPoolRequests : public zelo::test::DemoRequests {
 protected:
  MissingPoolRequests() : DemoRequests("ZELO.Storage.CGI.MissingPool") {}

  void SetUp() override {
    DemoRequests::SetUp();
    if (IsSkipped()) return;
    MissingSpace::DoUpdateAll();
    for (const char* drive : {"sde", "sdf", "sdg", "sdh"}) nas.PullDrive(drive);  // the RAID 1 pool and the cache
    MissingSpace::DoUpdateAll();
  }
};

}  // namespace

TEST_F(MissingPoolRequests, ListGivesTheMissingEntriesWithTheirViews) {
  const Json::Value all = Request("list", {}, 0);
  ASSERT_TRUE(all["success"].asBool());
  ASSERT_EQ(all["data"]["total"].asUInt(), 2u);
  const Json::Value pools = Request("list", {"type=pool"}, 0)["data"]["spaces"];
  ASSERT_EQ(pools.size(), 1u);
  const Json::Value& pool = pools[0];
  EXPECT_EQ(pool["id"].asString(), "reuse_2");
  EXPECT_EQ(pool["space_path"].asString(), "/dev/vg2");
  EXPECT_FALSE(pool["is_cache"].asBool());
  EXPECT_TRUE(pool["missing"].asBool());
  EXPECT_EQ(pool["space_status"]["status"].asString(), "pool_missing");
  EXPECT_EQ(pool["suggestion"]["str"].asString(), "pool_status_missing_suggestion_multiple");
  EXPECT_TRUE(pool["show_assemble_btn"].asBool());
  EXPECT_TRUE(pool["can_cache_assemble"].asBool()) << "none of its volumes has a cache";
  EXPECT_EQ(pool["missing_drives"].size(), 2u);
  EXPECT_EQ(pool["raid_groups"], Json::Value(Json::arrayValue));
  EXPECT_EQ(pool["volumes"].size(), 1u);
  EXPECT_EQ(pool["missing_drive_count"].asInt(), 2);
  EXPECT_EQ(pool["can_assemble_drive_count"].asInt(), 0);

  const Json::Value caches = Request("list", {"type=cache"}, 0)["data"]["spaces"];
  ASSERT_EQ(caches.size(), 1u);
  EXPECT_TRUE(caches[0]["is_cache"].asBool());
  EXPECT_FALSE(caches[0].isMember("suggestion"));
  EXPECT_FALSE(caches[0]["show_assemble_btn"].asBool());
}

TEST_F(MissingPoolRequests, GetFindsAnyEntryByUuidOrId) {
  const Json::Value present = Request("get", {"id=reuse_1"}, 0)["data"]["space"];
  EXPECT_FALSE(present["missing"].asBool());
  EXPECT_EQ(present["connected_drives"].size(), 4u);
  EXPECT_EQ(present["raid_groups"].size(), 1u);
  EXPECT_EQ(present["missing_drives"].size(), 2u) << "the SSDs of its cache";
  EXPECT_EQ(present["missing_drives"][0]["usage"].asString(), "cache");
  EXPECT_TRUE(present["show_assemble_btn"].asBool()) << "its cache is gone";
  const Json::Value byUuid = Request("get", {"uuid=" + present["uuid"].asString()}, 0);
  EXPECT_EQ(byUuid["data"]["space"]["id"].asString(), "reuse_1");
  // A UUID that starts with digits stays a text on the command line, not the number in front.
  const Json::Value digits = Request("get", {"uuid=5a1e0001-0000-4000-8000-000000000001"}, 1);
  EXPECT_NE(digits["error"]["message"].asString().find("no such space: 5a1e0001-"), std::string::npos)
      << digits["error"]["message"].asString();
}

TEST_F(MissingPoolRequests, RefusedRequestsAnswerAnError) {
  struct Case {
    const char* method;
    std::vector<std::string> params;
    int code;
  };
  const std::vector<Case> cases = {
      {"list", {"type=7"}, 101},
      {"list", {"type=volume"}, 101},
      {"list", {"type=[\"pool\"]"}, 101},
      {"get", {}, 101},
      {"get", {"id=reuse_2", "uuid=abc"}, 101},
      {"get", {"uuid=1234"}, 101},
      {"get", {"id="}, 101},
      {"get", {"id={\"a\":1}"}, 101},
      {"get", {"id=" + std::string(200, 'x')}, 101},
      {"get", {"id=reuse_9"}, 101},
      {"get", {"uuid=no-such-uuid"}, 101},
      {"remove_all", {}, 103},
  };
  for (const Case& c : cases) {
    const Json::Value response = Request(c.method, c.params, 1);
    EXPECT_FALSE(response["success"].asBool()) << c.method;
    EXPECT_EQ(response["error"]["code"].asInt(), c.code) << c.method << " " << (c.params.empty() ? "" : c.params[0]);
  }
}

// An unreadable table is an error, not a unit without missing pools.
TEST_F(MissingPoolRequests, UnreadableTableIsReportedNotListedEmpty) {
  nas.WriteFile(MissingSpace::kRunTableFile, "{not json");
  nas.WriteFile(MissingSpace::kTableFile, "{not json");
  EXPECT_EQ(Request("list", {}, 1)["error"]["code"].asInt(), 100);
  EXPECT_EQ(Request("get", {"id=reuse_2"}, 1)["error"]["code"].asInt(), 100);
}

// The unit's start and the hot-plug handling of each pulled drive run the update cycle: a pool
// whose drives all leave before anyone asks for a refresh is a missing pool, and the overview
// says so.
TEST(SpaceTableByHotPlug, APoolWhoseDrivesAllLeaveIsMissingWithoutARefresh) {
  using zelo::test::RunTool;
  using zelo::test::ToolPath;
  if (access(ToolPath("zelowebapi").c_str(), X_OK) != 0 || access(ToolPath("zelosimctl").c_str(), X_OK) != 0)
    GTEST_SKIP() << "tools not built";
  zelo::test::SimNas nas;
  std::string out;
  ASSERT_EQ(RunTool(ToolPath("zelosimctl"), {"demo-layout"}, out), 0);
  for (const char* bay : {"5", "6"}) ASSERT_EQ(RunTool(ToolPath("zelosimctl"), {"pull-drive", bay}, out), 0) << bay;
  const auto request = [&](const std::string& api, const std::string& method) {
    std::string answer;
    EXPECT_EQ(RunTool(ToolPath("zelowebapi"), {"--exec", "api=" + api, "version=1", "method=" + method}, answer), 0);
    Json::Value response;
    EXPECT_TRUE(zelo::fromString(response, answer)) << answer;
    return response["data"];
  };
  const Json::Value missing = request("ZELO.Storage.CGI.MissingPool", "list");
  ASSERT_EQ(missing["total"].asUInt(), 1u);
  EXPECT_EQ(missing["spaces"][0]["id"].asString(), "reuse_2");
  EXPECT_TRUE(missing["spaces"][0]["missing"].asBool());
  EXPECT_NE(request("ZELO.Storage.CGI.Storage", "overview")["status_level"].asString(), "normal");
}
