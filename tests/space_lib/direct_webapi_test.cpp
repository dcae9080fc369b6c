// zelowebapi's pool requests on the demo NAS that take the direct road: the RAID 1 pool
// (reuse_2, md3 on sde and sdf) migrates, is repaired and has a drive replaced with one
// platform call each, while the hybrid-RAID pool keeps the task queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/demo_requests.h"
#include "support/run_tool.h"
#include "zelo/json_ext.h"

namespace zelo::test {
namespace {

// Sends pool requests to a demo NAS and judges them from outside: by the JSON answer, by the
// arrays, spaces and events the NAS then holds, and by build files on disk. The helpers fetch the
// NAS's state anew at each call, so what they return depends on whether they run before or after
// the request. The migration test is one chain on md3, each step starting from the members the
// step before left.
class DirectPoolRequests : public DemoRequests {
 protected:
  DirectPoolRequests() : DemoRequests("ZELO.Storage.CGI.Pool") {}

  // The first output line is the bare drive name; callers add /dev/ and the partition number.
  // Output with no newline is taken whole, since find then gives npos.
  std::string NewDrive() {
    std::string out;
    EXPECT_EQ(RunTool(ToolPath("zelosimctl"), {"add-drive"}, out), 0);
    return out.substr(0, out.find('\n'));
  }
  Json::Value Space(const std::string& path) const {
    const Json::Value world = nas.World();
    for (const Json::Value& s : world["spaces"]) {
      if (s["path"].asString() == path) return s;
    }
    return Json::Value();
  }
  std::vector<std::string> Members(const std::string& array) const {
    std::vector<std::string> devices;
    const Json::Value record = nas.Array(array);
    for (const Json::Value& m : record["members"]) devices.push_back(m["dev"].asString());
    return devices;
  }
  // is_empty fails on a path that does not exist, so exists is asked first; no directory counts as
  // no files left.
  bool BuildFilesLeft() const {
    const std::string dir = nas.Path("/run/space/build");
    return std::filesystem::exists(dir) && !std::filesystem::is_empty(dir);
  }
  // The stand-in calls one request made, by name, in order.
  std::vector<std::string> CallsOf(const std::vector<std::string>& names) const {
    std::vector<std::string> calls;
    for (const Json::Value& call : nas.Calls()) {
      for (const auto& name : names) {
        if (call["call"].asString() == name) calls.push_back(name);
      }
    }
    return calls;
  }
};

TEST_F(DirectPoolRequests, RaidPoolMigratesIsRepairedAndHasADriveReplaced) {
  // Set for this one request and cleared before the ASSERT below, which on failure would leave the
  // test and let the variable reach later tests in the process.
  setenv("ZELO_PLATFORM_TRACE", "1", 1);
  Json::Value migrated = Request(
      "migrate",
      {"space_id=reuse_2", "migrate_type=migrate_to_raid5", R"(disk_id=["sdi"])", "do_expand_child_volume=true"}, 0);
  unsetenv("ZELO_PLATFORM_TRACE");
  ASSERT_TRUE(migrated["success"].asBool()) << zelo::toString(migrated);
  EXPECT_EQ(nas.Array("md3")["level"].asInt(), 4);  // RAID 5
  EXPECT_EQ(Members("md3"), (std::vector<std::string>{"/dev/sde5", "/dev/sdf5", "/dev/sdi5"}));
  const Json::Value pool = Space("/dev/vg2");
  EXPECT_EQ(Space("/dev/vg2/volume_3")["size"], pool["size"]) << "the volume took the pool's new room, as asked";
  EXPECT_EQ(nas.Events("ZELOSpaceMigrate").size(), 1u);
  // The build file appears with the request, is committed at each step and goes with it.
  const std::vector<std::string> build =
      CallsOf({"ZELOSpaceBuildFileSet", "ZELOSpaceMigrate", "ZELOSpaceBuildFileCommit", "ZELOSpaceBuildFileRemove"});
  // An ASSERT, because build[1] and build[2] are read next. Four is the least and not the exact
  // count: further commits may stand between the third entry and the last.
  ASSERT_GE(build.size(), 4u);
  EXPECT_EQ(build.front(), "ZELOSpaceBuildFileSet");
  EXPECT_EQ(build[1], "ZELOSpaceMigrate");
  EXPECT_EQ(build[2], "ZELOSpaceBuildFileCommit");
  EXPECT_EQ(build.back(), "ZELOSpaceBuildFileRemove");
  EXPECT_FALSE(BuildFilesLeft());

  const std::string repairDrive = NewDrive();
  // Gives the repair something to do: a repair with all members healthy is refused with 117.
  // Afterwards sde5 is gone, the other two have moved up and the new drive is last.
  nas.SetMemberState("md3", "/dev/sde5", 2);  // failed
  Json::Value repaired = Request("repair", {"space_id=reuse_2", "disk_id=[\"" + repairDrive + "\"]"}, 0);
  ASSERT_TRUE(repaired["success"].asBool()) << zelo::toString(repaired);
  EXPECT_EQ(Members("md3"), (std::vector<std::string>{"/dev/sdf5", "/dev/sdi5", "/dev/" + repairDrive + "5"}));

  const std::string replacement = NewDrive();
  // sdf is the first member at this point. The replacement does not take its place: the list
  // closes up and the new partition goes to the end.
  Json::Value replaced =
      Request("replace", {"space_id=reuse_2", R"(replace_info=[{"src":"sdf","dst":")" + replacement + R"("}])"}, 0);
  ASSERT_TRUE(replaced["success"].asBool()) << zelo::toString(replaced);
  EXPECT_EQ(Members("md3"),
            (std::vector<std::string>{"/dev/sdi5", "/dev/" + repairDrive + "5", "/dev/" + replacement + "5"}));
  EXPECT_FALSE(BuildFilesLeft());
}

TEST_F(DirectPoolRequests, HybridRaidPoolKeepsTheTaskQueue) {
  Json::Value expanded = Request("expand", {"space_id=reuse_1", R"(disk_id=["sdi"])"}, 0);
  ASSERT_TRUE(expanded["success"].asBool()) << zelo::toString(expanded);
  // Success alone cannot tell the two roads apart; no expand event together with one notification
  // shows that the task did the work.
  EXPECT_TRUE(nas.Events("ZELOSpaceExpand").empty());
  EXPECT_EQ(nas.Events("notification").size(), 1u) << "the task's end event";
}

TEST_F(DirectPoolRequests, UnfinishedAndUnallocatedExpansionsAreServed) {
  Json::Value unfinished;
  unfinished["unfinished_size"] = static_cast<Json::UInt64>(1ULL << 30);
  nas.SetSpace("/dev/vg1", unfinished);
  // Read after the field is set, so the difference is the request's own: the 1 GiB left
  // unfinished, with no drive named in disk_id.
  const unsigned long long before = Space("/dev/vg1")["size"].asUInt64();
  Json::Value finished = Request("expand_unfinished", {"space_id=reuse_1", "zqv_action=add_disk", "disk_id=[]"}, 0);
  ASSERT_TRUE(finished["success"].asBool()) << zelo::toString(finished);
  EXPECT_EQ(Space("/dev/vg1")["size"].asUInt64(), before + (1ULL << 30));

  // Pool 2's members leave 100 GiB of their drives unused, as after drives were swapped for larger ones.
  const unsigned long long room = 4000787030016ULL - (8ULL << 30), member = room - (100ULL << 30);
  // room is 3992197095424 bytes and member 3884822913024, 100 GiB less. Both mirror partitions and
  // the pool's recorded size are set to member, so they agree before the request. A mirror holds
  // one member's worth, so the pool must gain 100 GiB, not 200.
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      if (d["name"] == "sde" || d["name"] == "sdf") d["partitions"][2]["size"] = static_cast<Json::UInt64>(member);
    }
  });
  Json::Value shrunk;
  shrunk["size"] = static_cast<Json::UInt64>(member);
  nas.SetSpace("/dev/vg2", shrunk);
  Json::Value grown = Request("expand_unallocated", {"space_id=reuse_2"}, 0);
  ASSERT_TRUE(grown["success"].asBool()) << zelo::toString(grown);
  EXPECT_EQ(Space("/dev/vg2")["size"].asUInt64(), room);
}

// Each refused request ends in an error and the unit is as it was: no array changed, no drive
// was partitioned, no build file is left.
TEST_F(DirectPoolRequests, RefusedDirectRequestsLeaveTheUnitAlone) {
  struct Case {
    const char* method;
    std::vector<std::string> params;
    int code;
  };
  // Code 101 answers unusable parameters and comes ahead of 117, which answers a pool that cannot
  // do it: sdi given once to the mirror is 117, given twice 101, and shrink is 101 on the very
  // pool where add_disk is 117.
  const Case cases[] = {
      {"expand", {"space_id=reuse_2", R"(disk_id=["sdi"])"}, 117},  // a mirror does not grow by drives
      {"expand", {"space_id=reuse_2", R"(disk_id=["sdi","sdi"])"}, 101},
      {"repair", {"space_id=reuse_2", R"(disk_id=["sda"])"}, 117},  // pool 1's drive
      {"repair", {"space_id=reuse_2", R"(disk_id=["sdi"])"}, 117},  // nothing to repair
      {"migrate", {"space_id=reuse_2", "migrate_type=migrate_to_raid6", R"(disk_id=["sdi"])"}, 117},
      {"replace", {"space_id=reuse_2", R"(replace_info=[{"src":"sda","dst":"sdi"}])"}, 117},
      {"expand_unallocated", {"space_id=reuse_2"}, 117},
      {"expand_unfinished", {"space_id=reuse_2", "zqv_action=add_disk", "disk_id=[]"}, 117},  // no hybrid RAID
      {"expand_unfinished", {"space_id=reuse_1", "zqv_action=add_disk", "disk_id=[]"}, 117},  // nothing to finish
      {"expand_unfinished", {"space_id=reuse_1", "zqv_action=shrink", "disk_id=[]"}, 101},
  };
  const Json::Value before = nas.UnitState();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params.back());
    Json::Value response = Request(c.method, c.params, 1);
    EXPECT_FALSE(response["success"].asBool());
    EXPECT_EQ(response["error"]["code"].asInt(), c.code);
    EXPECT_EQ(nas.UnitState(), before);
    EXPECT_FALSE(BuildFilesLeft());
  }
  // The migration accepted in the first test, now with pools limited to 1 TiB, so the limit alone
  // makes the difference.
  nas.Mutate([](Json::Value& w) { w["unit"]["max_pool_size"] = static_cast<Json::UInt64>(1ULL << 40); });
  Json::Value tooBig =
      Request("migrate", {"space_id=reuse_2", "migrate_type=migrate_to_raid5", R"(disk_id=["sdi"])"}, 1);
  EXPECT_EQ(tooBig["error"]["code"].asInt(), 117) << "a pool past the largest size";
  nas.Mutate([](Json::Value& w) { w["unit"].removeMember("max_pool_size"); });
  EXPECT_EQ(nas.UnitState(), before);
}

}  // namespace
}  // namespace zelo::test
