// Deleting and unmounting sets of volumes: each volume's outcome, the plug-in of every volume,
// and busy or unmounted volumes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "support/sim_volumes.h"
#include "volume_lib/volume_lib.h"

using ZELO::QMX::STORAGE_MANAGER::Volume;
using namespace zelo::test;

namespace {

// Three volumes in one pool let each test spoil the second and see what becomes of the ones before
// and after it.
class VolumeSetTest : public ::testing::Test {
 protected:
  void SetBusy(const std::string& mount) const {
    Json::Value busy;
    busy["busy"] = true;
    SetVolumeEntry(nas, mount, busy);
  }
  // A volume with no entry is not mounted, while an entry without a "mounted" member counts as
  // mounted. Only an explicit false marks a volume that exists but is unmounted.
  bool Mounted(const std::string& mount) const {
    const Json::Value v = VolumeEntry(nas, mount);
    return !v.isNull() && (!v.isMember("mounted") || v["mounted"].asBool());
  }
  std::map<std::string, int> PostActions() const {
    std::map<std::string, int> post;
    for (const Json::Value& e : nas.Events("plugin_action")) {
      // Action 5 is the post-action; its value is 0 for a volume that went and -1 for one that did
      // not. Pre-actions, action 4, are left out.
      if (e["action"] == 5) post[e["volume"].asString()] = e["value"].asInt();
    }
    return post;
  }

  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3, 3);
};

TEST_F(VolumeSetTest, PluginThatCannotStartOnTheSecondVolumeStopsTheWholeSet) {
  // The second call of the init is the one for /volume2. The plug-ins of the set are started
  // before any volume is unmounted, so a failure here can still save both.
  nas.FailCall("QLIBVolumeDeletePluginInit", 2, 0x0500);
  EXPECT_FALSE(Volume::DeleteMultiple({"/volume1", "/volume2"}, false, false));
  EXPECT_TRUE(nas.LogContains("Failed to init volume delete plugin: [/volume2]"));
  EXPECT_TRUE(Mounted("/volume1"));
  EXPECT_TRUE(Mounted("/volume2"));
  EXPECT_TRUE(nas.Events("volume_unmount_wrapper").empty());
  // The first volume's plug-in ran no pre-action (it has no arguments yet), is told the deletion
  // failed, and ends.
  const std::vector<Json::Value> actions = nas.Events("plugin_action");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0]["action"], 5);
  EXPECT_EQ(actions[0]["value"], -1);
  EXPECT_EQ(nas.Events("plugin_exit").size(), 1u);
}

TEST_F(VolumeSetTest, PluginVetoOnTheSecondVolumeDeletesNothing) {
  Fault veto;
  veto.call = "QLIBVolumePluginAction";
  // The fault matches only action 4 on /volume2. The pre-action of /volume1 passes, yet its
  // plug-in is told -1 too, because nothing of the set was deleted.
  veto.args["volume"] = "/volume2";
  veto.args["action"] = 4;
  nas.AddFault(veto);
  EXPECT_FALSE(Volume::DeleteMultiple({"/volume1", "/volume2"}, false, false));
  EXPECT_TRUE(nas.LogContains("Failed to exec volume delete pre plugin: [/volume2]"));
  EXPECT_TRUE(Mounted("/volume1"));
  EXPECT_EQ(PostActions(), (std::map<std::string, int>{{"/volume1", -1}, {"/volume2", -1}}));
  EXPECT_EQ(nas.Events("plugin_exit").size(), 2u);
}

TEST_F(VolumeSetTest, BusySecondVolumeFailsAloneAndTheOthersGo) {
  SetBusy("/volume2");
  // One busy volume makes the result false but does not stop the set: /volume3, which comes after
  // it, is still deleted.
  EXPECT_FALSE(Volume::DeleteMultiple({"/volume1", "/volume2", "/volume3"}, false, false));
  EXPECT_TRUE(VolumeEntry(nas, "/volume1").isNull());
  EXPECT_TRUE(Mounted("/volume2"));
  EXPECT_TRUE(VolumeEntry(nas, "/volume3").isNull());
  EXPECT_EQ(PostActions(), (std::map<std::string, int>{{"/volume1", 0}, {"/volume2", -1}, {"/volume3", 0}}));
}

TEST_F(VolumeSetTest, UnmountIsRefusedByABusyVolume) {
  SetBusy("/volume2");
  EXPECT_FALSE(Traced([] { return Volume::Unmount({"/volume1", "/volume2", "/volume3"}); }));
  EXPECT_FALSE(Mounted("/volume1"));
  EXPECT_TRUE(Mounted("/volume2"));
  EXPECT_FALSE(Mounted("/volume3"));
  EXPECT_TRUE(nas.LogContains("Fail to umount volume: [/volume2]"));
  // One lock of kind 512 covers the whole set, and it is released once even though a volume
  // failed.
  EXPECT_EQ(StorageLockSteps(nas), (std::vector<std::string>{"+512", "-"}));
  EXPECT_TRUE(nas.Events("plugin_init").empty());
  EXPECT_TRUE(nas.Events("space_delete").empty());
}

TEST_F(VolumeSetTest, UnmountCountsAVolumeNotMountedAsDone) {
  // Unmounts /volume2 beforehand, so that the next call meets it unmounted in the middle of the
  // set and has to go on to /volume3.
  ASSERT_TRUE(Volume::Unmount({"/volume2"}));
  ASSERT_TRUE(Volume::Unmount({"/volume1", "/volume2", "/volume3"}));
  EXPECT_TRUE(nas.LogContains("Volume [/volume2] is not mounted"));
  EXPECT_FALSE(Mounted("/volume1"));
  EXPECT_FALSE(Mounted("/volume3"));
  EXPECT_FALSE(VolumeEntry(nas, "/volume3").isNull());  // unmounted, not deleted
}

}  // namespace
