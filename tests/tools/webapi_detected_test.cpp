// zelowebapi's detected-pool requests on the demo NAS: the drives of a pool of another unit
// slide in, are listed, assembled or wiped; hostile values change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/demo_requests.h"

using zelo::test::RunTool;
using zelo::test::ToolPath;

namespace {

// Scans a unit that holds two foreign drives, then lists, assembles or removes the pool found on
// them. The scan has to come first, since list answers a total of zero until then. Request's last
// argument is 0 where a test expects success and 1 where it expects an error answer. Pools asks
// the storage space API instead, so an assembled pool is confirmed from outside the requests under
// test.
class DemoDetectedPool : public zelo::test::DemoRequests {
 protected:
  DemoDetectedPool() : DemoRequests("ZELO.Storage.CGI.DetectedPool") {}
  void SetUp() override {
    DemoRequests::SetUp();
    // A skip inside the base SetUp returns only from that function, so without this check the
    // drives would still be inserted.
    if (IsSkipped()) return;
    std::string out;
    ASSERT_EQ(RunTool(ToolPath("zelosimctl"), {"insert-foreign-pool", "2"}, out), 0);
    ASSERT_EQ(out, "sdj\nsdk\n");
  }
  std::string Pools() {
    std::string out;
    RunTool(ToolPath("zelowebapi"), {"--exec", "api=ZELO.Storage.CGI.Space", "version=1", "method=list", "type=4"},
            out);
    return out;
  }
};

}  // namespace

TEST_F(DemoDetectedPool, ScanListsThePoolAndAssemblyMakesItOneOfTheUnitsPools) {
  EXPECT_EQ(Request("list", {}, 0)["data"]["total"].asUInt(), 0u) << "nothing scanned yet";
  const Json::Value scanned = Request("scan", {}, 0)["data"];
  ASSERT_EQ(scanned["total"].asUInt(), 1u);
  EXPECT_EQ(scanned["pools"][0]["id"].asString(), "detected_1");
  EXPECT_EQ(Request("list", {}, 0)["data"]["pools"], scanned["pools"]);

  EXPECT_EQ(Request("assemble", {"pool_id=detected_1"}, 0)["data"]["pool_id"].asString(), "detected_1");
  // The quotes belong to the search text, so a longer name such as /dev/vg30 cannot match.
  EXPECT_NE(Pools().find("\"/dev/vg3\""), std::string::npos) << Pools();
  EXPECT_EQ(Request("list", {}, 0)["data"]["total"].asUInt(), 0u);
  // Assembly used up the entry, so repeating the id gets the same 101 as a malformed one.
  EXPECT_EQ(Request("assemble", {"pool_id=detected_1"}, 1)["error"]["code"].asInt(), 101) << "it is gone";
}

TEST_F(DemoDetectedPool, RemovalWipesThePoolFromItsDrives) {
  Request("scan", {}, 0);
  EXPECT_EQ(Request("remove", {"pool_id=detected_1"}, 0)["data"]["pool_id"].asString(), "detected_1");
  // A fresh scan decides this, so dropping the pool from the list without clearing the drives
  // would fail here.
  EXPECT_EQ(Request("scan", {}, 0)["data"]["total"].asUInt(), 0u) << "nothing is left on the drives";
}

TEST_F(DemoDetectedPool, HostilePoolIdsChangeNothing) {
  Request("scan", {}, 0);
  // Taken after the scan, so that what the scan itself changes stays out of the comparison.
  const Json::Value before = nas.UnitState();
  // Only detected_1 exists. Near misses such as detected_01 or a trailing space would pass if the
  // number were read leniently.
  const std::vector<std::string> ids = {
      "",       "pool_id=",           "pool_id=1",           "pool_id=detected_",   "pool_id=detected_0",
      "pool_id=detected_01", "pool_id=detected_1 ", "pool_id=detected_-1", "pool_id=detected_99999999999",
      "pool_id=detected_2",  "pool_id=[\"detected_1\"]", "pool_id=detected_1/../2"};
  for (const std::string& id : ids) {
    for (const char* method : {"assemble", "remove"}) {
      std::vector<std::string> params;
      // The empty entry sends no parameter at all, while "pool_id=" sends the key with an empty
      // value.
      if (!id.empty()) params.push_back(id);
      EXPECT_EQ(Request(method, params, 1)["error"]["code"].asInt(), 101) << method << " " << id;
    }
  }
  EXPECT_EQ(nas.UnitState(), before);
  EXPECT_EQ(Request("list", {}, 0)["data"]["total"].asUInt(), 1u);
}
