// zelowebapi's space list carries each space's status object, level and progress: a degraded, a
// crashed, an expanding pool and one whose volume lost its SSD cache, as the demo shows them.
#include <unistd.h>

#include <string>
#include <vector>

#include "support/demo_requests.h"

using zelo::test::RunTool;
using zelo::test::ToolPath;

namespace {

// Ctl changes the simulated unit and Pool reads the result back through a new list request, so
// each expectation sees the state after the last command.
class SpaceListStatus : public zelo::test::DemoRequests {
 protected:
  SpaceListStatus() : DemoRequests("ZELO.Storage.CGI.Space") {}
  void Ctl(const std::vector<std::string>& args) {
    std::string out;
    // ASSERT_EQ leaves only Ctl, not the test that called it: after a failed command the test goes
    // on, with the failure recorded.
    ASSERT_EQ(RunTool(ToolPath("zelosimctl"), args, out), 0) << out;
  }
  Json::Value Pool(const std::string& path) {
    const Json::Value list = Request("list", {"type=4"}, 0);
    for (const Json::Value& space : list["data"]["spaces"]) {
      if (space["space_path"].asString() == path) return space;
    }
    // The null value returned after this failure reads as empty text in the callers' lookups, so
    // they fail their own expectations and do not crash.
    ADD_FAILURE() << "no pool " << path;
    return Json::Value();
  }
};

}  // namespace

TEST_F(SpaceListStatus, EachPoolShowsItsStatusLevelAndProgress) {
  // The healthy state is checked first, so the degrade seen later is known to come from the pulled
  // drive.
  EXPECT_EQ(Pool("/dev/vg2")["status"]["summary_status"].asString(), "normal");
  EXPECT_EQ(Pool("/dev/vg2")["level"].asString(), "normal");
  Ctl({"pull-drive", "5"});
  // The build runs on the other pool, so one listing has to keep two different states apart. The
  // closing 3 comes back as total_step at the end of the test.
  Ctl({"begin-build", "/dev/vg1", "6", "14", "1", "3"});
  struct Case {
    const char* path;
    const char* status;
    const char* summary;
    const char* level;
    const char* percent;
  };
  // Percent is a text: "-1" for the degraded pool, which has no work under way, and two decimals
  // for the expanding one. Expanding leaves the level at normal, while degrade raises it to
  // danger.
  for (const Case& c : {Case{"/dev/vg2", "degrade", "degrade", "danger", "-1"},
                        Case{"/dev/vg1", "expanding", "expanding", "normal", "25.00"}}) {
    SCOPED_TRACE(c.path);
    const Json::Value pool = Pool(c.path);
    EXPECT_EQ(pool["status"]["status"].asString(), c.status);
    EXPECT_EQ(pool["status"]["summary_status"].asString(), c.summary);
    EXPECT_EQ(pool["level"].asString(), c.level);
    EXPECT_EQ(pool["progress"]["percent"].asString(), c.percent);
  }
  EXPECT_EQ(Pool("/dev/vg1")["progress"]["total_step"].asUInt(), 3u);
}

TEST_F(SpaceListStatus, ACrashedPoolAndAPoolWhoseCacheWentMissing) {
  // The two new drives join the blank sdi, which gives the three that the RAID 5 pool below is
  // made of.
  Ctl({"add-drive"});
  Ctl({"add-drive"});
  Request("ZELO.Storage.CGI.Pool", "create", {R"(disk_id=["sdi","sdj","sdk"])", "device_type=raid_5",
                                               "is_disk_check=false", "desc=third"}, 0);
  // RAID 5 survives the loss of one drive, so pulling bay 9 only degrades the pool; bay 10 is the
  // second loss and crashes it.
  Ctl({"pull-drive", "9"});
  EXPECT_EQ(Pool("/dev/vg3")["status"]["status"].asString(), "degrade");
  Ctl({"pull-drive", "10"});
  const Json::Value crashed = Pool("/dev/vg3");
  // The two fields use different words: status says pool_crashed where summary_status says
  // crashed.
  EXPECT_EQ(crashed["status"]["status"].asString(), "pool_crashed");
  EXPECT_EQ(crashed["status"]["summary_status"].asString(), "crashed");
  EXPECT_EQ(crashed["level"].asString(), "danger");
  EXPECT_TRUE(crashed["is_crashed"].asBool());

  // Bays 7 and 8 hold the SSDs of the cache, not drives of the pool. So the pool's own status
  // stays pool_normal, and the loss shows in the detail, the summary and a level of abnormal,
  // short of danger.
  Ctl({"pull-drive", "7"});
  Ctl({"pull-drive", "8"});
  const Json::Value cached = Pool("/dev/vg1");
  EXPECT_EQ(cached["status"]["status"].asString(), "pool_normal");
  EXPECT_EQ(cached["status"]["detail"].asString(), "cache_rw_unsafe_missing");
  EXPECT_EQ(cached["status"]["summary_status"].asString(), "attention");
  EXPECT_EQ(cached["level"].asString(), "abnormal");
}

// A TRIM of the hybrid-RAID pool runs (its marker exists): the space list and the pool's space
// object both show the background work, and the object's background flag agrees with its status.
TEST_F(SpaceListStatus, ARunningTrimShowsAsBackgroundWorkEverywhere) {
  // The marker is an empty file: its presence alone makes the TRIM count as running.
  nas.WriteFile("/run/space/ssd_trimming/vg1", "");
  // The dump keeps summary_status at the top of each space, where the list has it inside the
  // status object, so it needs a lookup of its own.
  const auto dumped = [&] {
    const Json::Value dump = Request("dump", {"type=4"}, 0);
    for (const Json::Value& space : dump["data"]["spaces"]) {
      if (space["space_path"].asString() == "/dev/vg1") return space;
    }
    ADD_FAILURE() << "no pool /dev/vg1 in the dump";
    return Json::Value();
  };
  EXPECT_EQ(Pool("/dev/vg1")["status"]["summary_status"].asString(), "background");
  EXPECT_EQ(dumped()["summary_status"].asString(), "background");
  EXPECT_TRUE(dumped()["is_backgroundbuilding"].asBool());
  EXPECT_EQ(Pool("/dev/vg2")["status"]["summary_status"].asString(), "normal") << "the other pool runs no TRIM";

  // Must succeed for the rest to mean anything: with the marker still there, the pool would go on
  // showing background work.
  ASSERT_EQ(unlink(nas.Path("/run/space/ssd_trimming/vg1").c_str()), 0);
  EXPECT_EQ(Pool("/dev/vg1")["status"]["summary_status"].asString(), "normal");
  EXPECT_EQ(dumped()["summary_status"].asString(), "normal");
  EXPECT_FALSE(dumped()["is_backgroundbuilding"].asBool());
}
