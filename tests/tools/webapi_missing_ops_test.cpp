// zelowebapi's missing-pool requests on the demo NAS: the RAID 1 pool (bays 5 and 6, "reuse_2")
// goes missing, comes back and is reassembled, or is removed; hostile values change nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "missing_space/fixture.h"
#include "support/demo_requests.h"
#include "zelo/space_resource.h"

using zelo::test::RunTool;
using zelo::test::TableFile;
using zelo::test::ToolPath;

namespace {

class DemoMissingPool : public zelo::test::DemoRequests {
 protected:
  DemoMissingPool() : DemoRequests("ZELO.Storage.CGI.MissingPool") {}
  void SetUp() override {
    DemoRequests::SetUp();
    if (IsSkipped()) return;
    Refresh();
    for (const char* bay : {"5", "6"}) ASSERT_EQ(SimCtl({"pull-drive", bay}), 0);
    const Json::Value missing = Refresh()["data"]["missing_pool_ids"];
    ASSERT_EQ(missing.size(), 1u);
    ASSERT_EQ(missing[0].asString(), "reuse_2");
  }
  int SimCtl(const std::vector<std::string>& args) {
    std::string ignored;
    return RunTool(ToolPath("zelosimctl"), args, ignored);
  }
  Json::Value Refresh() { return Request("refresh", {}, 0); }
  bool PoolListed() {
    std::string out;
    RunTool(ToolPath("zelowebapi"), {"--exec", "api=ZELO.Storage.CGI.Space", "version=1", "method=list", "type=4"},
            out);
    return out.find("\"/dev/vg2\"") != std::string::npos;
  }
};

}  // namespace

TEST_F(DemoMissingPool, ReassemblyOnceTheDrivesAreBack) {
  EXPECT_EQ(Request("assemble", {"space_id=reuse_2"}, 1)["error"]["code"].asInt(), 101) << "its drives are out";
  for (const char* bay : {"5", "6"}) ASSERT_EQ(SimCtl({"insert-drive", bay}), 0);
  Refresh();
  const Json::Value answer = Request("assemble", {"space_id=reuse_2"}, 0);
  EXPECT_EQ(answer["data"]["space_path"].asString(), "/dev/vg2");
  EXPECT_TRUE(PoolListed());
  EXPECT_TRUE(Refresh()["data"]["missing_pool_ids"].empty());
  EXPECT_EQ(Request("remove", {"space_id=reuse_2"}, 1)["error"]["code"].asInt(), 101) << "a present pool stays";
}

// The drives are back, not reassembled, beside the present pool and its SSD cache: the removal
// clears them and nothing the others run on.
TEST_F(DemoMissingPool, RemovalDropsThePoolFromTheTable) {
  for (const char* bay : {"5", "6"}) ASSERT_EQ(SimCtl({"insert-drive", bay}), 0);
  Refresh();
  const Json::Value running = nas.World()["arrays"];
  const Json::Value answer = Request("remove", {"space_id=reuse_2"}, 0);
  EXPECT_EQ(nas.World()["arrays"], running) << "the present pool's and the cache's arrays run on";
  const Json::Value world = nas.World();
  ASSERT_FALSE(world["drives"].empty());
  for (const Json::Value& drive : world["drives"]) {
    if (drive["name"] != "sde" && drive["name"] != "sdf") continue;
    for (const Json::Value& partition : drive["partitions"]) EXPECT_FALSE(partition.isMember("sb")) << drive["name"];
  }
  EXPECT_TRUE(nas.World()["stopped_arrays"].empty()) << "nothing is left to assemble";
  EXPECT_EQ(answer["data"]["space_id"].asString(), "reuse_2");
  EXPECT_TRUE(Refresh()["data"]["missing_pool_ids"].empty());
  EXPECT_EQ(Request("assemble", {"space_id=reuse_2"}, 1)["error"]["code"].asInt(), 101) << "nothing left to reassemble";
}

// A pool created while reuse_2 is missing takes none of the ids the missing pool holds, so the
// missing pool can still be reassembled as it was.
TEST_F(DemoMissingPool, NewPoolTakesNoIdOfTheMissingOne) {
  nas.AddDrives(1);  // sdj beside the blank sdi
  const Json::Value created = Request("ZELO.Storage.CGI.Pool", "create",
                                      {R"(disk_id=["sdi","sdj"])", "device_type=raid_1", "is_disk_check=false"}, 0);
  EXPECT_NE(created["data"]["space_id"].asString(), "reuse_2");
  EXPECT_NE(created["data"]["space_path"].asString(), "/dev/vg2");
  const std::string newArray = nas.World()["spaces"][nas.World()["spaces"].size() - 1]["arrays"][0].asString();
  EXPECT_NE(newArray, "md3") << "the missing pool's array name";
  const Json::Value missing = Refresh()["data"]["missing_pool_ids"];
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].asString(), "reuse_2");
  std::set<std::string> ids;
  for (const Json::Value& entry : TableFile(nas)) EXPECT_TRUE(ids.insert(entry["id"].asString()).second) << entry["id"];

  for (const char* bay : {"5", "6"}) ASSERT_EQ(SimCtl({"insert-drive", bay}), 0);
  Refresh();
  const Json::Value answer = Request("assemble", {"space_id=reuse_2"}, 0);
  EXPECT_EQ(answer["data"]["space_path"].asString(), "/dev/vg2");
  EXPECT_TRUE(PoolListed());
}

TEST_F(DemoMissingPool, HostileSpaceIdsAreRefusedWithTheUnitUnchanged) {
  const std::string before = nas.ReadFile("/var/lib/space/space_table");
  const std::vector<std::string> ids{"space_id=7",       "space_id=[\"reuse_2\"]", "space_id=",
                                     "space_id=reuse_9", "space_id=cache_1",       "space_id=" + std::string(100, 'r')};
  for (const std::string& id : ids) {
    for (const char* method : {"assemble", "remove"}) {
      const Json::Value answer = Request(method, {id}, 1);
      EXPECT_EQ(answer["error"]["code"].asInt(), 101) << method << " " << id;
    }
  }
  EXPECT_EQ(Request("assemble", {}, 1)["error"]["code"].asInt(), 101);
  EXPECT_EQ(nas.ReadFile("/var/lib/space/space_table"), before);
}

// A refresh that another cycle kept out the whole debounce window did not run: it says so
// instead of answering the old list as fresh.
TEST_F(DemoMissingPool, ARefreshThatDidNotRunSaysSo) {
  zelo::test::ChildHolder cycle(
      [] {
        int token = -1;
        return ZELOStgCoreDebounceCheck(4, 1000, &token) == 1;
      },
      [] { return true; });
  ASSERT_TRUE(cycle.Took());
  const Json::Value answer = Request("refresh", {}, 1);
  EXPECT_EQ(answer["error"]["code"].asInt(), 117);
  EXPECT_FALSE(answer["data"].isMember("missing_pool_ids"));
  EXPECT_EQ(cycle.Release(), 0);
  EXPECT_EQ(Refresh()["data"]["missing_pool_ids"].size(), 1u);
}
