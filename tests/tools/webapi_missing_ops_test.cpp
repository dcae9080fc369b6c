// zelowebapi's missing-pool requests on the demo NAS: the RAID 1 pool (bays 5 and 6, "reuse_2")
// goes missing, comes back and is reassembled, or is removed; hostile values change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/demo_requests.h"
#include "zelo/space_resource.h"

using zelo::test::RunTool;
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

TEST_F(DemoMissingPool, RemovalDropsThePoolFromTheTable) {
  const Json::Value answer = Request("remove", {"space_id=reuse_2"}, 0);
  EXPECT_EQ(answer["data"]["space_id"].asString(), "reuse_2");
  EXPECT_TRUE(Refresh()["data"]["missing_pool_ids"].empty());
  EXPECT_EQ(Request("assemble", {"space_id=reuse_2"}, 1)["error"]["code"].asInt(), 101) << "nothing left to reassemble";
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
