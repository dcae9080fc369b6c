// zelowebapi's space list carries the advice beside each top-level space: a degraded pool is
// told to repair, a crashed pool that lost drives gets the space table's advice, and spaces
// inside a pool carry none of their own.
#include <string>
#include <vector>

#include "support/demo_requests.h"

using zelo::test::RunTool;
using zelo::test::ToolPath;

namespace {

class SpaceListSuggestions : public zelo::test::DemoRequests {
 protected:
  SpaceListSuggestions() : DemoRequests("ZELO.Storage.CGI.Space") {}
  void Ctl(const std::vector<std::string>& args) {
    std::string out;
    ASSERT_EQ(RunTool(ToolPath("zelosimctl"), args, out), 0) << out;
  }
  Json::Value Space(const std::string& path) {
    const Json::Value list = Request("list", {}, 0);
    for (const Json::Value& space : list["data"]["spaces"]) {
      if (space["space_path"].asString() == path) return space;
    }
    ADD_FAILURE() << "no space " << path;
    return Json::Value();
  }
};

}  // namespace

TEST_F(SpaceListSuggestions, ADegradedPoolAndAPoolThatLostItsDrives) {
  EXPECT_EQ(Space("/dev/vg2")["suggestions"], Json::Value(Json::arrayValue));
  Ctl({"pull-drive", "5"});
  const Json::Value degraded = Space("/dev/vg2")["suggestions"];
  ASSERT_EQ(degraded.size(), 1u) << degraded;
  EXPECT_EQ(degraded[0]["str"], "volume_status_repair_note");
  EXPECT_EQ(degraded[0]["section"], "volume");
  EXPECT_EQ(Space("/dev/vg2/volume_3")["suggestions"], Json::Value(Json::arrayValue)) << "shown beside its pool";

  Ctl({"add-drive"});
  Ctl({"add-drive"});
  Request("ZELO.Storage.CGI.Pool", "create",
          {R"(disk_id=["sdi","sdj","sdk"])", "device_type=raid_5", "is_disk_check=false", "desc=third"}, 0);
  Request("ZELO.Storage.CGI.MissingPool", "refresh", {}, 0);
  Ctl({"pull-drive", "9"});
  Ctl({"pull-drive", "10"});
  Request("ZELO.Storage.CGI.MissingPool", "refresh", {}, 0);
  const Json::Value crashed = Space("/dev/vg3")["suggestions"];
  ASSERT_EQ(crashed.size(), 1u) << crashed;
  EXPECT_EQ(crashed[0]["section"], "storage_pool");
  // Each pull ran the update cycle: the drive of bay 9 had left the pool, which ran on without
  // it, before the drive of bay 10 went; only that one is missing from the pool as it ran last.
  EXPECT_EQ(crashed[0]["str"], "pool_crashed_drive_not_enough_suggestion");
}
