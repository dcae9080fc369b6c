// zelowebapi on the demo NAS that zelosimctl lays out, run as the programs they are (found
// beside the test binaries in the build tree).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/sim_nas.h"
#include "zelo/json_ext.h"
#include "zelo/sysroot.h"

using zelo::test::RunTool;
using zelo::test::SimNas;
using zelo::test::ToolPath;

namespace {

// Drives the two built programs and checks their exit status and output. For the fixture's tests,
// zelosimctl first lays out a demo unit under the SimNas root; List then adds the api, version and
// method to a request, and Exec runs zelowebapi and parses what it printed. Changes and faults
// made through nas must come before the request that should see them. ZELO_ROOT tells the programs
// which root to use, so the tests that change it put a saved value back for those that follow.
bool ToolsBuilt() {
  return access(ToolPath("zelowebapi").c_str(), X_OK) == 0 && access(ToolPath("zelosimctl").c_str(), X_OK) == 0;
}

// Puts one space between arguments, for trace messages: {"api=7", "version=1"} becomes "api=7
// version=1".
std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// GoogleTest makes a new fixture object for each test, so nas is constructed afresh, before SetUp
// fills it with the demo layout.
class DemoNas : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, as does the fatal assertion below
    // when the layout fails.
    if (!ToolsBuilt()) GTEST_SKIP() << "tools not built";
    std::string ignored;
    ASSERT_EQ(RunTool(ToolPath("zelosimctl"), {"demo-layout"}, ignored), 0);
  }
  // Runs zelowebapi --exec args; its answer, the exit status checked.
  Json::Value Exec(const std::vector<std::string>& args, int expectStatus) {
    std::vector<std::string> argv{"--exec"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failure here the caller still gets a response to check.
    EXPECT_EQ(RunTool(ToolPath("zelowebapi"), argv, out), expectStatus);
    Json::Value response;
    EXPECT_TRUE(zelo::fromString(response, out)) << out;
    return response;
  }
  // Extra parameters follow the fixed three, so List({"type=4"}, 0) sends api, version, method and
  // then type=4.
  Json::Value List(const std::vector<std::string>& extra, int expectStatus) {
    std::vector<std::string> args{"api=ZELO.Storage.CGI.Space", "version=1", "method=list"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Exec(args, expectStatus);
  }
  SimNas nas;
};

}  // namespace

TEST_F(DemoNas, ListGivesEverySpaceWithItsFacts) {
  Json::Value pool2;
  // Only the second pool gets a task. It must show up at index 3 as is_acting with building_task
  // 4, while the first pool stays idle.
  pool2["task"] = 4;
  nas.SetSpace("/dev/vg2", pool2);
  Json::Value response = List({}, 0);
  ASSERT_TRUE(response["success"].asBool());
  const Json::Value& spaces = response["data"]["spaces"];
  ASSERT_EQ(spaces.size(), 6u);
  EXPECT_EQ(response["data"]["total"].asUInt(), 6u);
  std::vector<std::string> types;
  for (const Json::Value& s : spaces) types.push_back(s["reference_type"].asString());
  // The order is checked too: a pool comes before its volumes, and the indexes used below rely on
  // it.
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
  EXPECT_EQ(volume1["size"]["used"].asUInt64(), 0u);
  EXPECT_TRUE(spaces[3]["is_acting"].asBool());
  EXPECT_EQ(spaces[3]["building_task"].asInt(), 4);
  EXPECT_EQ(spaces[3]["device_type"].asString(), "raid");
}

TEST_F(DemoNas, ListByTypeMaskAndItsBadValues) {
  Json::Value pools = List({"type=4"}, 0);
  ASSERT_EQ(pools["data"]["spaces"].size(), 2u);
  // 10 is 2 + 8, two bits of the mask in one request. Of the six demo spaces only the SSD cache
  // matches.
  EXPECT_EQ(List({"type=10"}, 0)["data"]["spaces"].size(), 1u);  // iSCSI LUNs and SSD caches
  // Zero selects no type, 32 is past the accepted range, and the quoted "4" is a JSON string where
  // a number is needed.
  for (const char* bad : {"type=0", "type=32", "type=\"4\"", "type=-1"}) {
    SCOPED_TRACE(bad);
    Json::Value response = List({bad}, 1);
    EXPECT_FALSE(response["success"].asBool());
    EXPECT_EQ(response["error"]["code"].asInt(), 101);
  }
}

// A unit without spaces lists none; a platform that cannot list them is an error, not that.
TEST_F(DemoNas, ListReportsAFailedEnumerationNotAnEmptyUnit) {
  nas.FailEvery("ZELOSpaceInfoEnum", 0x2E00);
  Json::Value failed = List({}, 1);
  EXPECT_FALSE(failed["success"].asBool());
  EXPECT_EQ(failed["error"]["code"].asInt(), 100);
  // With no data member at all, a caller cannot take the failure for an empty list.
  EXPECT_FALSE(failed.isMember("data"));

  // The fault hits every enumeration, so it has to go before the empty unit can be listed with
  // success.
  nas.ClearFaults();
  nas.Mutate([](Json::Value& w) { w["spaces"] = Json::Value(Json::arrayValue); });
  Json::Value empty = List({}, 0);
  EXPECT_TRUE(empty["success"].asBool());
  EXPECT_EQ(empty["data"]["total"].asUInt(), 0u);
}

// A system root that does not exist yet is made whole: every directory the unit's programs
// use is there, and the demo NAS answers from it.
TEST_F(DemoNas, LayoutIntoARootThatDoesNotExistYetMakesItWhole) {
  // Two directory levels are missing, so creating just the last one would not be enough.
  const std::string fresh = nas.Root() + "/not/yet";
  setenv("ZELO_ROOT", fresh.c_str(), 1);
  std::string out;
  // The status is kept and asserted only after ZELO_ROOT is put back: a fatal assertion here would
  // return at once and leave later code pointed at the fresh root.
  const int laid = RunTool(ToolPath("zelosimctl"), {"demo-layout"}, out, true);
  const Json::Value listed = List({}, 0);
  setenv("ZELO_ROOT", nas.Root().c_str(), 1);
  ASSERT_EQ(laid, 0) << out;
  EXPECT_FALSE(listed["data"]["spaces"].empty());
  for (const char* dir : {"/.platform", "/run/space", "/usr/zelo/etc", "/var/lib/space", "/tmp"}) {
    EXPECT_TRUE(std::filesystem::is_directory(fresh + dir)) << dir;
  }
}

TEST_F(DemoNas, UnknownMethodIsRefused) {
  std::string out;
  EXPECT_EQ(RunTool(ToolPath("zelowebapi"), {"--exec", "api=ZELO.Storage.CGI.Space", "version=1", "method=nope"}, out), 1);
  // Searches the raw output, so the match depends on the spaces around the colon as well as on the
  // code.
  EXPECT_NE(out.find("\"code\" : 103"), std::string::npos) << out;
}

// Values of the wrong kind or past their range, given as JSON or as bare text.
TEST_F(DemoNas, BadApiMethodVersionOrTypeAnswersAnErrorNotAnAbort) {
  const std::string space = "api=ZELO.Storage.CGI.Space";
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // The large versions fail at different widths: 9999999999 is past 32 bits, 99999999999999999999
  // past 64, and 1e10 is a whole number written as a real. For type, 18446744073709551615 is the
  // largest unsigned 64-bit value and 1e19 lies between the signed and unsigned 64-bit limits.
  // Version 2 is well formed but not served, hence 104 and not 101.
  const std::vector<Case> cases = {
      {{"api=[1]", "version=1", "method=list"}, 101},
      {{"api={}", "version=1", "method=list"}, 101},
      {{"api=7", "version=1", "method=list"}, 101},
      {{space, "version=1", "method={}"}, 101},
      {{space, "version=1", "method=[1]"}, 101},
      {{space, "version=\"x\"", "method=list"}, 101},
      {{space, "version=x", "method=list"}, 101},
      {{space, "version=[1]", "method=list"}, 101},
      {{space, "version=1.5", "method=list"}, 101},
      {{space, "version=-5", "method=list"}, 101},
      {{space, "version=9999999999", "method=list"}, 101},
      {{space, "version=1e10", "method=list"}, 101},
      {{space, "version=99999999999999999999", "method=list"}, 101},
      {{space, "version=2", "method=list"}, 104},  // every method serves version 1
      {{space, "version=1", "method=list", "type=18446744073709551615"}, 101},
      {{space, "version=1", "method=list", "type=1e19"}, 101},
      {{space, "version=1", "method=list", "type=-5"}, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    Json::Value response = Exec(c.args, 1);
    EXPECT_FALSE(response["success"].asBool());
    EXPECT_EQ(response["error"]["code"].asInt(), c.code);
    EXPECT_FALSE(response["error"]["message"].asString().empty());
  }
}

// Without ZELO_ROOT the simulated NAS would live in the real "/": both tools refuse at once.
TEST(ToolsWithoutARoot, RefuseToRunWithAClearMessage) {
  if (!ToolsBuilt()) GTEST_SKIP() << "tools not built";
  const char* set = std::getenv("ZELO_ROOT");
  // Copied into a string, since the pointer from getenv may no longer be valid once the variable
  // is changed or removed.
  const std::optional<std::string> saved = set ? std::optional<std::string>(set) : std::nullopt;
  // The directory may already exist on the machine running the test, so the check at the end
  // compares with this and does not demand that it be absent.
  const bool stateDirBefore = access("/.platform", F_OK) == 0;
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"zelowebapi", {"--exec", "api=ZELO.Storage.CGI.Space", "version=1", "method=list"}},
      {"zelowebapi", {"--exec", "api=ZELO.Storage.CGI.Task", "version=1", "method=resume"}},
      {"zelosimctl", {"demo-layout"}},
      {"zelosimctl", {"add-drive"}},
  };
  // A null pointer stands for an unset variable and "" for one set to nothing; both must be
  // refused alike. The cast gives the list a single element type, without which it would not
  // compile.
  for (const char* root : {static_cast<const char*>(nullptr), ""}) {
    if (root) {
      setenv("ZELO_ROOT", root, 1);
    } else {
      unsetenv("ZELO_ROOT");
    }
    for (const auto& [tool, args] : runs) {
      SCOPED_TRACE(tool + " " + Joined(args) + (root ? " with an empty ZELO_ROOT" : " without ZELO_ROOT"));
      std::string out;
      EXPECT_EQ(RunTool(ToolPath(tool), args, out, true), zelo::kNoSysRootExit);
      // rfind with position 0 can only match at the start, so the message must be the first thing
      // printed and must begin with the tool's own name.
      EXPECT_EQ(out.rfind(tool + ": ZELO_ROOT is not set", 0), 0u) << out;
    }
  }
  if (saved) setenv("ZELO_ROOT", saved->c_str(), 1);
  // A refusal that came too late could already have created the state directory in the real root.
  EXPECT_EQ(access("/.platform", F_OK) == 0, stateDirBefore);
}
