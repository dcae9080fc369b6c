// Space: deletion and deactivation of spaces against the simulated NAS.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "space_lib/space_lib.h"
#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::BuiltSpace;
using zelo::test::SimNas;
using zelo::test::SpaceRecord;

namespace {

class DeleteTest : public ::testing::Test {
 protected:
  // Writes the spare straight into the simulated configuration. A spare may serve several pools,
  // and the deletion of one pool has to treat its entry differently from that of a spare with no
  // other pool.
  void AddSpare(const std::string& drive, const std::vector<std::string>& pools) {
    nas.Mutate([&](Json::Value& w) {
      Json::Value spare;
      spare["drive"] = drive;
      for (const auto& p : pools) spare["pools"].append(p);
      spare["state"] = 2;
      w["hot_spares"].append(spare);
    });
  }
  std::vector<std::string> PartitionUses(const std::string& drive) const {
    std::vector<std::string> uses;
    Json::Value world = nas.World();
    // The pointer leads into the local snapshot, which must outlive the loop. The result isn't
    // checked for null, so the drive has to exist in the unit.
    for (const Json::Value& p : zelo::test::FindEntry(world, "drives", "name", drive)->operator[]("partitions"))
      uses.push_back(p["use"].asString());
    return uses;
  }

  SimNas nas;
};

TEST_F(DeleteTest, PoolGoesWithItsArraysStripeSettingAndSpareRoles) {
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 0);
  const BuiltSpace other = nas.AddRaidPool(2, RAID_TYPE_1, 0);
  const auto spares = nas.AddDrives(2);
  // The first spare serves only the pool to be deleted and loses its entry; the second also serves
  // the other pool and keeps its entry with that pool alone.
  AddSpare(spares[0], {pool.path});
  AddSpare(spares[1], {pool.path, other.path});
  nas.Mutate([&](Json::Value& w) { w["settings"]["stripe_cache"][pool.arrays[0]] = 4096; });
  setenv("ZELO_PLATFORM_TRACE", "1", 1);
  // The result is stored so that tracing is switched off before the fatal assertion can leave the
  // test.
  const bool deleted = Space(pool.path).Delete();
  unsetenv("ZELO_PLATFORM_TRACE");
  ASSERT_TRUE(deleted);
  const Json::Value world = nas.World();
  EXPECT_TRUE(SpaceRecord(nas, pool.path).isNull());
  // FindEntry takes a non-const reference, hence the cast. The world isn't changed, as the pointer
  // is only compared with null.
  EXPECT_EQ(zelo::test::FindEntry(const_cast<Json::Value&>(world), "arrays", "name", pool.arrays[0]), nullptr);
  // Only the data partition is given back. The system and swap partitions remain on a drive that
  // leaves its pool.
  EXPECT_EQ(PartitionUses(pool.drives[0]), (std::vector<std::string>{"system", "swap", "free"}));
  EXPECT_FALSE(world["settings"]["stripe_cache"].isMember(pool.arrays[0]));
  ASSERT_EQ(world["hot_spares"].size(), 1u) << "a spare of no pool leaves the configuration";
  EXPECT_EQ(world["hot_spares"][0]["drive"].asString(), spares[1]);
  ASSERT_EQ(world["hot_spares"][0]["pools"].size(), 1u);
  EXPECT_EQ(world["hot_spares"][0]["pools"][0].asString(), other.path);
  // The trace is walked in call order, so a lock has to show up before the spare configuration is
  // written.
  bool lockedForSpares = false;
  for (const Json::Value& call : nas.Calls()) {
    if (call["call"].asString() == "ZELOStorageLock") lockedForSpares = true;
    if (call["call"].asString() == "ZELOHotSpareModifyBySpace") {
      EXPECT_TRUE(lockedForSpares) << "the spare configuration is written under storage lock 2";
    }
  }
}

TEST_F(DeleteTest, CacheAndPoolChildKeepTheStripeSettings) {
  const BuiltSpace cache = nas.AddSsdCache(2);
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 1);
  const std::string child = pool.path + "/volume_1";
  // The platform refuses to delete a space whose volume is mounted, so the volume is marked
  // unmounted first.
  zelo::test::SetVolumeEntry(nas, pool.volumes[0], [] {
    Json::Value unmounted;
    unmounted["mounted"] = false;
    return unmounted;
  }());
  zelo::sim::ResetCallCounts();
  ASSERT_TRUE(Space(cache.path).Delete());
  ASSERT_TRUE(Space(child).Delete());
  // One count covers both deletions: neither a cache nor a volume inside a pool may remove the
  // stripe setting, and the volume's pool still uses its arrays.
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceRAIDStripeCacheSizeRemoveFromConfig"), 0);
  EXPECT_TRUE(SpaceRecord(nas, cache.path).isNull());
  EXPECT_TRUE(SpaceRecord(nas, child).isNull());
  EXPECT_EQ(SpaceRecord(nas, pool.path)["vg"]["lvs"].size(), 0u) << "the child left its pool's volume group";
  EXPECT_TRUE(zelo::test::VolumeEntry(nas, pool.volumes[0]).isNull());
}

TEST_F(DeleteTest, FailuresAndTheSpareCleanUp) {
  const BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 1);  // its volume is mounted
  EXPECT_FALSE(Space(std::string("/dev/vg9")).Delete());
  EXPECT_TRUE(nas.LogContains("failed to get current space"));
  EXPECT_FALSE(Space(pool.path).Delete()) << "the platform refuses a pool whose volume is mounted";
  EXPECT_TRUE(nas.LogContains("failed to delete space: " + pool.path + " [0x0D00"));
  EXPECT_FALSE(SpaceRecord(nas, pool.path).isNull());

  const BuiltSpace empty = nas.AddRaidPool(2, RAID_TYPE_1, 0);
  nas.FailCall("ZELOHotSpareModifyBySpace", 1, 0x0500);
  // The spare settings are cleaned up after the deletion. A failure there is logged but doesn't
  // turn the result to false, since the space can't be brought back.
  EXPECT_TRUE(Space(empty.path).Delete()) << "the space is gone whatever the spare setting says";
  EXPECT_TRUE(nas.LogContains("failed to delete hotspare setting after space [" + empty.path + "] delete"));
}

TEST_F(DeleteTest, DeleteByPathCleansNothingElse) {
  const BuiltSpace raid = nas.AddUnusedRaid(2, RAID_TYPE_1);
  zelo::sim::ResetCallCounts();
  // The static Delete takes only a path and leaves out the clean-up of spare roles and stripe
  // settings that the member Delete does.
  ASSERT_TRUE(Space::Delete(raid.path));
  EXPECT_TRUE(SpaceRecord(nas, raid.path).isNull());
  EXPECT_EQ(zelo::sim::CallCount("ZELOHotSpareModifyBySpace"), 0);
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceRAIDStripeCacheSizeRemoveFromConfig"), 0);
  // A second deletion isn't taken for success: the space no longer exists, and the platform's
  // error ends up in the log.
  EXPECT_FALSE(Space::Delete(raid.path));
  EXPECT_TRUE(nas.LogContains("failed to delete space: " + raid.path + " [0x1400"));
}

TEST_F(DeleteTest, DeactivationRunsBetweenItsPlugins) {
  const BuiltSpace raid = nas.AddUnusedRaid(2, RAID_TYPE_1);
  ASSERT_TRUE(Space(raid.path).Deactivate());
  EXPECT_TRUE(SpaceRecord(nas, raid.path)["deactivated"].asBool());
  std::vector<int> stages;
  for (const Json::Value& e : nas.Events("plugin_action")) stages.push_back(e["action"].asInt());
  // Action 4 is the hook before the disassembly and 5 the one after it. The second receives the
  // outcome as its value, 0 for success.
  EXPECT_EQ(stages, (std::vector<int>{4, 5}));
  EXPECT_EQ(nas.Events("plugin_action")[1]["value"].asInt(), 0);
  EXPECT_EQ(nas.Events("space_disassemble")[0]["mode"].asInt(), 3);
  EXPECT_EQ(nas.Events("space_disassemble")[0]["timeout"].asInt(), 60);
  EXPECT_EQ(nas.Events("plugin_exit").size(), 1u);
}

TEST_F(DeleteTest, DeactivationFailures) {
  const BuiltSpace raid = nas.AddUnusedRaid(2, RAID_TYPE_1);
  Space none(std::string("/dev/md9"));
  // Cleared after the object is made, so the check covers only what Deactivate itself logs.
  nas.ClearLogs();
  EXPECT_FALSE(none.Deactivate());
  EXPECT_TRUE(nas.Logs().empty()) << "no current space: no line";

  nas.FailCall("ZELOSpaceDeactivatePluginInit", 1, 0x0500);
  EXPECT_FALSE(Space(raid.path).Deactivate());
  EXPECT_TRUE(nas.LogContains("failed to init deactivate plugin for space [" + raid.path + "]"));

  nas.ClearFaults();
  // The hook before the disassembly returns -1. That stops the deactivation before the space is
  // touched, but the plugin handle still has to be closed.
  nas.Mutate([](Json::Value& w) { w["plugins"]["deactivate"]["4"] = -1; });
  EXPECT_FALSE(Space(raid.path).Deactivate());
  EXPECT_TRUE(nas.LogContains("failed to exec deactivate pre hook for space [" + raid.path + "]"));
  EXPECT_TRUE(nas.Events("space_disassemble").empty());
  EXPECT_EQ(nas.Events("plugin_exit").size(), nas.Events("plugin_init").size()) << "every handle opened is closed";

  // The first hook succeeds again, so the next failure comes from the disassembly. The space is
  // given a running task to make the platform refuse it.
  nas.Mutate([](Json::Value& w) { w["plugins"]["deactivate"]["4"] = 0; });
  nas.SetSpace(raid.path, [] {
    Json::Value acting;
    acting["task"] = 4;
    return acting;
  }());
  EXPECT_FALSE(Space(raid.path).Deactivate());
  // The log shows the error in decimal: 3328 is 0x0D00, the same code the hook after the
  // disassembly receives.
  EXPECT_TRUE(nas.LogContains("failed to disassemble space [" + raid.path + "] err [3328]"));
  EXPECT_EQ(nas.Events("plugin_action").back()["value"].asInt(), 0x0D00) << "the post hook hears the failure";
}

}  // namespace
