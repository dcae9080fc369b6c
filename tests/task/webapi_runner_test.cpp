// zelowebapi's hybrid-RAID pool requests on the demo NAS, through the validators and the task
// queue, and the request that resumes journaled tasks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/demo_requests.h"
#include "support/run_tool.h"
#include "support/sim_nas.h"
#include "zelo/json_ext.h"

namespace zelo::test {
namespace {

class PoolRequests : public DemoRequests {
 protected:
  PoolRequests() : DemoRequests("ZELO.Storage.CGI.Pool") {}

  bool PoolHasMember(const std::string& partition) const {
    const Json::Value world = nas.World();
    for (const Json::Value& array : world["arrays"]) {
      if (array["name"].asString() != "md2") continue;
      for (const Json::Value& m : array["members"]) {
        if (m["dev"].asString() == partition) return true;
      }
    }
    return false;
  }
};

TEST_F(PoolRequests, ExpansionGrowsTheHybridPoolByTheNewDrive) {
  Json::Value response = Request("ZELO.Storage.CGI.Pool", "expand", {"space_id=reuse_1", R"(disk_id=["sdi"])"}, 0);
  EXPECT_TRUE(response["success"].asBool());
  EXPECT_EQ(response["data"]["space_path"].asString(), "/dev/vg1");
  EXPECT_TRUE(PoolHasMember("/dev/sdi5"));
  EXPECT_EQ(nas.Events("notification").size(), 1u);
}

TEST_F(PoolRequests, ReplacementAndMigrationRunAsTasks) {
  Json::Value replaced =
      Request("ZELO.Storage.CGI.Pool", "replace", {"space_id=reuse_1", R"(replace_info=[{"src":"sdb","dst":"sdi"}])"}, 0);
  EXPECT_TRUE(replaced["success"].asBool()) << zelo::toString(replaced);
  EXPECT_TRUE(PoolHasMember("/dev/sdi5"));
  EXPECT_FALSE(PoolHasMember("/dev/sdb5"));
  std::string out;
  ASSERT_EQ(RunTool(ToolPath("zelosimctl"), {"add-drive"}, out), 0);
  Json::Value migrated = Request("ZELO.Storage.CGI.Pool", "migrate",
                                 {"space_id=reuse_1", "migrate_type=migrate_to_raid6", R"(disk_id=["sdj"])"}, 0);
  EXPECT_TRUE(migrated["success"].asBool()) << zelo::toString(migrated);
  EXPECT_TRUE(PoolHasMember("/dev/sdj5"));
}

TEST_F(PoolRequests, RefusedRequestsAndFailedTasksAnswerTheirCodes) {
  Json::Value noDrives = Request("ZELO.Storage.CGI.Pool", "repair", {"space_id=reuse_1"}, 1);
  EXPECT_EQ(noDrives["error"]["code"].asInt(), 101);
  // Pool 2 is a RAID 1 pool, not hybrid RAID: it takes the direct road, where a mirror does not
  // grow by drives.
  Json::Value raidPool = Request("ZELO.Storage.CGI.Pool", "expand", {"space_id=reuse_2", R"(disk_id=["sdi"])"}, 1);
  EXPECT_EQ(raidPool["error"]["code"].asInt(), 117);
  EXPECT_FALSE(PoolHasMember("/dev/sdi5"));
}

// Requests that name a drive twice, name more than one replacement, replace a drive the pool
// does not hold or repair a pool that misses nothing end in an error, and the unit is as it
// was: no array grew, no new drive was partitioned, nothing was notified.
TEST_F(PoolRequests, RequestsThatWouldDoOtherThanAskedLeaveTheUnitAlone) {
  std::string out;
  ASSERT_EQ(RunTool(ToolPath("zelosimctl"), {"add-drive"}, out), 0);  // sdj
  struct Case {
    const char* method;
    std::vector<std::string> params;
    int code;
  };
  const Case cases[] = {
      {"expand", {"space_id=reuse_1", R"(disk_id=["sdi","sdi"])"}, 101},
      {"repair", {"space_id=reuse_1", R"(disk_id=["sdi","sdj","sdi"])"}, 101},
      {"replace", {"space_id=reuse_1", R"(replace_info=[{"src":"sdb","dst":"sdi"},{"src":"sdc","dst":"sdj"}])"}, 101},
      {"replace", {"space_id=reuse_1", R"(replace_info=[{"src":"sdi","dst":"sdi"}])"}, 101},
      {"replace", {"space_id=reuse_1", R"(replace_info=[{"src":"sde","dst":"sdi"}])"}, 117},  // sde is pool 2's
      {"repair", {"space_id=reuse_1", R"(disk_id=["sdi"])"}, 117},                             // nothing degraded
  };
  const Json::Value before = nas.World();
  for (const Case& c : cases) {
    Json::Value response = Request("ZELO.Storage.CGI.Pool", c.method, c.params, 1);
    EXPECT_FALSE(response["success"].asBool()) << c.method << " " << c.params[1];
    EXPECT_EQ(response["error"]["code"].asInt(), c.code) << c.method << " " << c.params[1];
  }
  const Json::Value after = nas.World();
  EXPECT_EQ(after["arrays"], before["arrays"]);
  EXPECT_EQ(after["drives"], before["drives"]);
  EXPECT_EQ(after["spaces"], before["spaces"]);
  EXPECT_TRUE(nas.Events("notification").empty());
}

TEST_F(PoolRequests, ResumeFinishesATaskStoppedAfterItsPreRun) {
  nas.WriteFile("/tmp/stgtask_no_run", "");
  std::string out;
  EXPECT_EQ(RunTool(ToolPath("zelowebapi"),
                    {"--exec", "api=ZELO.Storage.CGI.Pool", "version=1", "method=expand", "space_id=reuse_1",
                     R"(disk_id=["sdi"])"},
                    out),
            0);
  EXPECT_TRUE(out.empty()) << "the stop point ends the process before it answers";
  std::remove(nas.Path("/tmp/stgtask_no_run").c_str());
  EXPECT_FALSE(PoolHasMember("/dev/sdi5"));

  Json::Value resumed = Request("ZELO.Storage.CGI.Task", "resume", {}, 0);
  ASSERT_EQ(resumed["data"]["total"].asInt(), 1);
  EXPECT_EQ(resumed["data"]["tasks"][0]["type"].asString(), "space_expand");
  EXPECT_TRUE(resumed["data"]["all_resumed"].asBool());
  EXPECT_TRUE(PoolHasMember("/dev/sdi5"));
  EXPECT_EQ(Request("ZELO.Storage.CGI.Task", "resume", {}, 0)["data"]["total"].asInt(), 0);
}

}  // namespace
}  // namespace zelo::test
