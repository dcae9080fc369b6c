// Automatic repair end to end: a member drive is swapped for a blank one, the hot-plug handler
// stand-in hands the new drive to the library, and the storage web-API program it starts
// repairs the space on the simulated NAS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/demo_requests.h"
#include "support/run_tool.h"
#include "support/sim_autorepair.h"
#include "support/sim_nas.h"
#include "zelo/space_health.h"

namespace zelo::test {
namespace {

bool ToolsBuilt() {
  for (const char* tool : {"zelowebapi", "zelosimctl", "zelohotplug"}) {
    if (access(ToolPath(tool).c_str(), X_OK) != 0) return false;
  }
  return true;
}

// The member of the world array on the partition, null when it has none.
Json::Value MemberOn(const SimNas& nas, const std::string& array, const std::string& partition) {
  const Json::Value record = nas.Array(array);
  for (const Json::Value& m : record["members"]) {
    if (m["dev"].asString() == partition) return m;
  }
  return Json::Value();
}

std::vector<std::string> NotificationTags(const SimNas& nas) {
  std::vector<std::string> tags;
  for (const Json::Value& event : nas.Events("notification")) tags.push_back(event["tag"].asString());
  return tags;
}

class AutoRepairEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsBuilt()) GTEST_SKIP() << "tools not built";
  }

  // Installs the project's web-API program into the unit as the NAS has it.
  void InstallProgram(const SimNas& nas) {
    std::string out;
    ASSERT_EQ(RunTool(ToolPath("zelosimctl"), {"install-webapi", ToolPath("zelowebapi")}, out), 0);
    ASSERT_EQ(out, nas.Path("/usr/zelo/bin/zelowebapi") + "\n");
  }

  // The hot-plug handler's answer for the drive: its exit status, and what it printed.
  int HotPlug(const std::string& drive, std::string& out) { return RunTool(ToolPath("zelohotplug"), {drive}, out); }
};

TEST_F(AutoRepairEndToEnd, AnInsertedDriveEndsInARepairedSpace) {
  struct Case {
    const char* name;
    std::function<BuiltSpace(SimNas&)> build;
    bool ssd;
    const char* done;
  };
  const std::vector<Case> cases = {
      {"RAID pool", [](SimNas& n) { return n.AddRaidPool(3, RAID_TYPE_5); }, false, "StgMgrAutoRepairDone"},
      {"pool of several RAID groups",
       [](SimNas& n) { return AddMultiRaidPool(n, 3); },
       false, "StgMgrAutoRepairDone"},
      {"SSD cache",
       AddServingSsdCache,
       true, "StgMgrAutoRepairCacheDone"},
  };
  for (const Case& c : cases) {
    SimNas nas;
    InstallProgram(nas);
    const BuiltSpace space = c.build(nas);
    const std::string drive = SwapForBlank(nas, space.drives[1], {.ssd = c.ssd});
    ASSERT_EQ(ZELOSpaceIsDegrade(PlatformSpace(space.path).get()), 1) << c.name;
    std::string out;
    ASSERT_EQ(HotPlug(drive, out), 0) << c.name;
    EXPECT_EQ(out, space.path + "\n") << c.name;
    ASSERT_TRUE(WaitSpawnedEnded(nas)) << c.name;
    EXPECT_EQ(ZELOSpaceIsNormal(PlatformSpace(space.path).get()), 1) << c.name;
    EXPECT_EQ(MemberOn(nas, space.arrays[0], drive + "5")["state"], RAID_DISK_NORMAL) << c.name;
    const auto tags = NotificationTags(nas);
    EXPECT_NE(std::find(tags.begin(), tags.end(), c.done), tags.end()) << c.name;
  }
}

TEST_F(AutoRepairEndToEnd, AHybridRaidPoolIsLeftToItsOwnRepair) {
  SimNas nas;
  InstallProgram(nas);
  const BuiltSpace pool = nas.AddHybridPool(3);
  const std::string drive = SwapForBlank(nas, pool.drives[1]);
  std::string out;
  EXPECT_EQ(HotPlug(drive, out), 1);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(SpawnedPids(nas).empty());
  EXPECT_EQ(ZELOSpaceIsDegrade(PlatformSpace(pool.path).get()), 1);
  EXPECT_EQ(HotPlug("", out), 2);
}

// The demo unit's SSD cache (md4 on sdg and sdh, serving volume_1) lost sdh; a blank SSD, sdj,
// sits in its bay.
class CacheRepairRequests : public DemoRequests {
 protected:
  CacheRepairRequests() : DemoRequests("ZELO.Storage.CGI.Flashcache") {}
  void SetUp() override {
    DemoRequests::SetUp();
    if (IsSkipped()) return;
    std::string out;
    ASSERT_EQ(RunTool(ToolPath("zelosimctl"), {"pull-drive", "8"}, out), 0);
    out.clear();
    ASSERT_EQ(RunTool(ToolPath("zelosimctl"), {"insert-blank-drive", "8", "ssd"}, out), 0);
    ASSERT_EQ(out, "sdj\n");
  }
};

TEST_F(CacheRepairRequests, EveryNameOfTheCacheMustAgree) {
  const std::vector<std::string> valid = {"reference_path=volume_1", "ssd_path=/dev/md4", "ssd_id=cache_1",
                                          "disk_id=[\"sdj\"]", "force=true", "auto_repair=true"};
  struct Case {
    const char* name;
    size_t index;  // the argument of valid replaced
    std::string argument;
    int code;
  };
  const std::vector<Case> cases = {
      {"another cache id", 2, "ssd_id=cache_2", 101},
      {"another served volume", 0, "reference_path=volume_2", 101},
      {"a pool's array as the cache", 1, "ssd_path=/dev/md3", 101},
      {"a cache id of another kind", 2, "ssd_id=1", 101},
      {"force of another kind", 4, "force=yes", 101},
      {"auto_repair of another kind", 5, "auto_repair=1", 101},
      {"a drive named twice", 3, "disk_id=[\"sdj\",\"sdj\"]", 101},
      {"a drive of another space", 3, "disk_id=[\"sda\"]", 117},
      {"a hard drive", 3, "disk_id=[\"sdi\"]", 117},
  };
  const Json::Value before = nas.UnitState();
  for (const Case& c : cases) {
    std::vector<std::string> params = valid;
    params[c.index] = c.argument;
    const Json::Value answer = Request("repair", params, 1);
    EXPECT_EQ(answer["error"]["code"], c.code) << c.name;
    EXPECT_EQ(nas.UnitState(), before) << c.name;
  }
  const Json::Value answer = Request("repair", valid, 0);
  EXPECT_EQ(answer["data"]["space_path"], "/dev/md4");
  EXPECT_EQ(MemberOn(nas, "md4", "/dev/sdj5")["state"], RAID_DISK_NORMAL);
}

TEST_F(CacheRepairRequests, APoolRepairRefusesAForceOfAnotherKind) {
  const Json::Value before = nas.UnitState();
  const Json::Value answer = Request("ZELO.Storage.CGI.Pool", "repair",
                                     {"space_id=\"reuse_2\"", "disk_id=[\"sdi\"]", "force=\"yes\""}, 1);
  EXPECT_EQ(answer["error"]["code"], 101);
  EXPECT_EQ(nas.UnitState(), before);
}

}  // namespace
}  // namespace zelo::test
