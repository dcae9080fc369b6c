// zelowebapi's space listings against the demo NAS: the space dump, the pools with their
// children, the overview and the fast-repair check, and the requests they refuse.
#include <string>
#include <vector>

#include "support/demo_requests.h"

namespace {

// Requests that name no API go to ZELO.Storage.CGI.Pool, and a test that wants the Space or
// Storage API puts its name in front of the method.
class ListingRequests : public zelo::test::DemoRequests {
 protected:
  ListingRequests() : DemoRequests("ZELO.Storage.CGI.Pool") {}
};

}  // namespace

TEST_F(ListingRequests, TheListingsOfTheDemoUnit) {
  const Json::Value dump = Request("ZELO.Storage.CGI.Space", "dump", {}, 0);
  ASSERT_EQ(dump["data"]["total"].asUInt(), dump["data"]["spaces"].size());
  for (const Json::Value& space : dump["data"]["spaces"]) {
    EXPECT_NE(space["status"], "bug") << space["space_path"] << space["id"] << ": a pool's child is judged as one";
    EXPECT_FALSE(space.isMember("dumpVol"));
  }
  const Json::Value pools = Request("list", {}, 0)["data"]["pools"];
  // The order of the pools counts here: the first must hold two children and the second one.
  ASSERT_EQ(pools.size(), 2U);
  EXPECT_EQ(pools[0]["pool_child"].size(), 2U);
  EXPECT_EQ(pools[1]["pool_child"].size(), 1U);
  const Json::Value overview = Request("ZELO.Storage.CGI.Storage", "overview", {}, 0)["data"];
  EXPECT_EQ(overview["status_level"], "normal");
  // A pool that cannot be repaired is still a successful answer, with can_do false; an id that
  // names no pool is an error, as the next test shows with reuse_9.
  const Json::Value check = Request("fast_repair_check", {"space_id=reuse_1"}, 0)["data"];
  EXPECT_EQ(check["status"], "disable");
  EXPECT_EQ(check["can_do"], false);
}

TEST_F(ListingRequests, RefusedRequestsSayWhy) {
  struct Case {
    std::string api, method;
    std::vector<std::string> params;
  };
  // Each case breaks one rule. A quoted "4" is a JSON text where type takes a number, a list
  // around reuse_1 is refused though the bare id works above, and pool requests do not accept
  // ssd_4 or volume_1.
  const std::vector<Case> cases = {
      {"ZELO.Storage.CGI.Space", "dump", {"type=0"}},
      {"ZELO.Storage.CGI.Space", "dump", {"type=\"4\""}},
      {"ZELO.Storage.CGI.Space", "dump", {"mask=4"}},
      {"ZELO.Storage.CGI.Pool", "list", {"space_id=reuse_1"}},
      {"ZELO.Storage.CGI.Pool", "fast_repair_check", {}},
      {"ZELO.Storage.CGI.Pool", "fast_repair_check", {"space_id=reuse_9"}},
      {"ZELO.Storage.CGI.Pool", "fast_repair_check", {"space_id=[\"reuse_1\"]"}},
      {"ZELO.Storage.CGI.Pool", "fast_repair_check", {"space_id=ssd_4"}},
      {"ZELO.Storage.CGI.Pool", "get_resources", {"space_id=volume_1"}},
  };
  for (const Case& c : cases) {
    const Json::Value answer = Request(c.api, c.method, c.params, 1);
    EXPECT_FALSE(answer["success"].asBool()) << c.method;
    // The case without parameters has no params[0] to print, so the message checks for that first.
    EXPECT_EQ(answer["error"]["code"], 101) << c.method << " " << (c.params.empty() ? "" : c.params[0]);
  }
}
