// zelowebapi's space list on the demo NAS that zelosimctl lays out, run as the programs
// they are (found beside the test binaries in the build tree).
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/sim_nas.h"
#include "zelo/json_ext.h"

using zelo::test::RunTool;
using zelo::test::SimNas;
using zelo::test::ToolPath;

namespace {

// GoogleTest builds a new fixture for each test, so nas exists before SetUp runs and every test
// starts from a demo layout that no other test has changed.
class DemoNas : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before the layout is made: a tree built without the tools skips these tests instead
    // of failing them.
    if (access(ToolPath("zelowebapi").c_str(), X_OK) != 0 || access(ToolPath("zelosimctl").c_str(), X_OK) != 0)
      GTEST_SKIP() << "tools not built";
    std::string ignored;
    ASSERT_EQ(RunTool(ToolPath("zelosimctl"), {"demo-layout"}, ignored), 0);
  }
  // Runs the list method and gives back its parsed answer. The exit status is checked along with
  // it, 0 for success and 1 for a refusal, and a refusal must print JSON too. Extra arguments are
  // passed on as key=value text.
  Json::Value List(const std::vector<std::string>& extra, int expectStatus) {
    std::vector<std::string> args{"--exec", "api=ZELO.Storage.CGI.Space", "version=1", "method=list"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string out;
    EXPECT_EQ(RunTool(ToolPath("zelowebapi"), args, out), expectStatus);
    Json::Value response;
    EXPECT_TRUE(zelo::fromString(response, out)) << out;
    return response;
  }
  SimNas nas;
};

}  // namespace

TEST_F(DemoNas, ListGivesEverySpaceWithItsFacts) {
  // A building task is put on the second pool before the list is read, so that the list holds an
  // acting space (entry 3) beside an idle one (entry 0).
  Json::Value pool2;
  pool2["task"] = 4;
  nas.SetSpace("/dev/vg2", pool2);
  Json::Value response = List({}, 0);
  ASSERT_TRUE(response["success"].asBool());
  const Json::Value& spaces = response["data"]["spaces"];
  // Asserted, because the checks below pick entries by index.
  ASSERT_EQ(spaces.size(), 6u);
  EXPECT_EQ(response["data"]["total"].asUInt(), 6u);
  std::vector<std::string> types;
  for (const Json::Value& s : spaces) types.push_back(s["reference_type"].asString());
  // The order counts: a pool comes before its volumes, and the cache comes last. The indexes 0, 1
  // and 3 used below rest on it.
  EXPECT_EQ(types, (std::vector<std::string>{"storage_pool", "volume", "volume", "storage_pool", "volume", "ssd_cache"}));

  const Json::Value& pool1 = spaces[0];
  EXPECT_EQ(pool1["space_path"].asString(), "/dev/vg1");
  EXPECT_EQ(pool1["device_type"].asString(), "hybrid_raid");
  EXPECT_EQ(pool1["disks"].size(), 4u);
  EXPECT_GT(pool1["size"]["used"].asUInt64(), 0u);
  EXPECT_FALSE(pool1["is_acting"].asBool());
  const Json::Value& volume1 = spaces[1];
  EXPECT_EQ(volume1["reference_path"].asString(), "/volume1");
  EXPECT_EQ(volume1["pool_path"].asString(), "/dev/vg1");
  // Used means different things for the two: the pool already counts space as used while its
  // volume still reports 0.
  EXPECT_EQ(volume1["size"]["used"].asUInt64(), 0u);
  EXPECT_TRUE(spaces[3]["is_acting"].asBool());
  EXPECT_EQ(spaces[3]["building_task"].asInt(), 4);
  EXPECT_EQ(spaces[3]["device_type"].asString(), "raid");
}

TEST_F(DemoNas, ListByTypeMaskAndItsBadValues) {
  Json::Value pools = List({"type=4"}, 0);
  ASSERT_EQ(pools["data"]["spaces"].size(), 2u);
  // The mask is a sum of bits, here 8 + 2. The demo unit has one cache and no LUN, so one entry
  // comes back.
  EXPECT_EQ(List({"type=10"}, 0)["data"]["spaces"].size(), 1u);  // iSCSI LUNs and SSD caches
  // The refused values are a mask that selects nothing, a bit beyond the known types, a string
  // where a number belongs, and a negative number. All four give the same code, 101, and exit
  // status 1.
  for (const char* bad : {"type=0", "type=32", "type=\"4\"", "type=-1"}) {
    SCOPED_TRACE(bad);
    Json::Value response = List({bad}, 1);
    EXPECT_FALSE(response["success"].asBool());
    EXPECT_EQ(response["error"]["code"].asInt(), 101);
  }
}

TEST_F(DemoNas, UnknownMethodIsRefused) {
  std::string out;
  EXPECT_EQ(RunTool(ToolPath("zelowebapi"), {"--exec", "api=ZELO.Storage.CGI.Space", "version=1", "method=nope"}, out), 1);
  // Searches the printed text instead of parsing it, so this check also depends on the spaces the
  // JSON writer puts around the colon.
  EXPECT_NE(out.find("\"code\" : 103"), std::string::npos) << out;
}
