#pragma once
// A fixture for zelowebapi requests against the demo NAS (zelosimctl demo-layout) with one
// blank drive more, sdi; skipped when the tools are not built.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/run_tool.h"
#include "support/sim_nas.h"
#include "zelo/json_ext.h"

namespace zelo::test {

class DemoRequests : public ::testing::Test {
 protected:
  explicit DemoRequests(std::string api) : api_(std::move(api)) {}

  void SetUp() override {
    if (access(ToolPath("zelowebapi").c_str(), X_OK) != 0 || access(ToolPath("zelosimctl").c_str(), X_OK) != 0)
      GTEST_SKIP() << "tools not built";
    std::string out;
    ASSERT_EQ(RunTool(ToolPath("zelosimctl"), {"demo-layout"}, out), 0);
    out.clear();
    ASSERT_EQ(RunTool(ToolPath("zelosimctl"), {"add-drive"}, out), 0);
    ASSERT_EQ(out, "sdi\n");
  }

  // Runs one request of the fixture's API; its JSON answer.
  Json::Value Request(const std::string& method, const std::vector<std::string>& params, int expectStatus) {
    return Request(api_, method, params, expectStatus);
  }

  // Runs one request of any API; its JSON answer.
  Json::Value Request(const std::string& api, const std::string& method, const std::vector<std::string>& params,
                      int expectStatus) {
    std::vector<std::string> args{"--exec", "api=" + api, "version=1", "method=" + method};
    args.insert(args.end(), params.begin(), params.end());
    std::string out;
    EXPECT_EQ(RunTool(ToolPath("zelowebapi"), args, out), expectStatus) << out;
    Json::Value response;
    EXPECT_TRUE(zelo::fromString(response, out)) << out;
    return response;
  }

  SimNas nas;

 private:
  std::string api_;
};

}  // namespace zelo::test
