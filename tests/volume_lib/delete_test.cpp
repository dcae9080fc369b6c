// Volume deletion and unmount against the simulated NAS: what the unit holds afterwards, the
// plug-in stages, the locks, the database store and the records the platform keeps per volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "support/sim_volumes.h"
#include "volume_lib/volume_lib.h"

using ZELO::QMX::STORAGE_MANAGER::Volume;
using namespace zelo::test;

namespace {

// Matches on the lock's kind, so the other locks can still be had. Failing every ZELOStorageLock
// would not do for kind 512: a deletion takes kind 128 first and would stop there.
void FailLock(SimNas& nas, int kind) {
  Fault fault;
  fault.call = "ZELOStorageLock";
  fault.args["kind"] = kind;
  fault.error = 0x2E00;
  nas.AddFault(fault);
}

// Two volumes in one pool: the tests delete or unmount /volume1 and can check that /volume2 is
// left alone.
class VolumeDeleteTest : public ::testing::Test {
 protected:
  bool HasVolume(const std::string& mount) const { return !VolumeEntry(nas, mount).isNull(); }
  bool HasSpace(const std::string& path) const { return !SpaceRecord(nas, path).isNull(); }
  // The plug-in post-actions: volume -> value.
  std::map<std::string, int> PostActions() const {
    std::map<std::string, int> post;
    for (const Json::Value& e : nas.Events("plugin_action")) {
      // The event log may hold actions of other plug-ins, so both the plug-in's name and action 5
      // are checked.
      if (e["plugin"] == "volume_delete" && e["action"] == 5) post[e["volume"].asString()] = e["value"].asInt();
    }
    return post;
  }
  size_t PluginsEnded() const {
    size_t ended = 0;
    for (const Json::Value& e : nas.Events("plugin_exit")) ended += e["plugin"] == "volume_delete" ? 1 : 0;
    return ended;
  }

  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3, 2);
  std::string lv1 = pool.path + "/volume_1";
  // Read while the volume still exists: its entry is gone after the deletion, when the UUID is
  // needed for comparison.
  std::string fsUuid1 = VolumeEntry(nas, "/volume1")["fs_uuid"].asString();
};

TEST_F(VolumeDeleteTest, PoolVolumeGoesWithItsSpaceSharesSettingsAndRecords) {
  AddShare(nas, "Public", "/volume1");
  AddShare(nas, "Other", "/volume2");
  AddPackage(nas, "MediaServer", "/volume1");
  // The name joins the volume group and the volume with a hyphen. The content carries the volume's
  // real UUID, without which the deletion would leave the file in place.
  nas.WriteFile("/.remap.vg1-volume_1", "UUID=" + fsUuid1 + "\n");
  nas.Mutate([](Json::Value& w) { w["fs_uuid_mapping"]["/volume1"] = "x"; });

  ASSERT_TRUE(Volume::Delete("/volume1", false, false));

  EXPECT_FALSE(HasVolume("/volume1"));
  EXPECT_FALSE(HasSpace(lv1));
  EXPECT_TRUE(HasVolume("/volume2"));
  const Json::Value world = nas.World();
  // Exactly one share is left, the one on /volume2: shares are removed by the volume they lie on.
  ASSERT_EQ(world["shares"].size(), 1u);
  EXPECT_EQ(world["shares"][0]["name"], "Other");
  EXPECT_EQ(world["packages"].size(), 0u);
  EXPECT_FALSE(world["fs_uuid_mapping"].isMember("/volume1"));
  EXPECT_FALSE(nas.Exists("/.remap.vg1-volume_1"));
  ASSERT_EQ(nas.Events("resource_release").size(), 1u);
  EXPECT_EQ(nas.Events("resource_release")[0]["key"], "/volume1");
  // The release of the path carries the UUID of the deleted file system along with the mount path.
  EXPECT_EQ(nas.Events("resource_release")[0]["extra"].asString(), fsUuid1);
  // A pool's volume never re-tunes the stripe cache; its metadata goes with it.
  EXPECT_TRUE(nas.Events("raid_stripe_cache_tune").empty());
  EXPECT_EQ(nas.Events("space_meta_remove").size(), 1u);
  // Pre-action, the unmount inside the wrapper, then the post-action with success.
  std::vector<std::string> order;
  // Only the kinds named below are collected, so other events between them do not disturb the
  // comparison. The exact list also proves that the space goes after the unmount and before the
  // post-action.
  for (const Json::Value& e : nas.Events()) {
    const std::string kind = e["kind"].asString();
    if (kind == "plugin_action") order.push_back("plugin " + std::to_string(e["action"].asInt()));
    if (kind == "volume_unmount" || kind == "space_delete" || kind == "plugin_exit") order.push_back(kind);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"plugin 4", "volume_unmount", "space_delete", "plugin 5", "plugin_exit"}));
  EXPECT_EQ(PostActions(), (std::map<std::string, int>{{"/volume1", 0}}));
}

// The platform will not delete the space under an SSD cache or a running task: such a volume
// is refused before anything of it goes, alone or in a set; kept, it is only unmounted as usual.
TEST(VolumeDeleteObstacleTest, VolumeWhoseSpaceCannotGoIsRefusedBeforeAnythingGoes) {
  struct Case {
    const char* name;
    std::function<void(SimNas&, const std::string&)> arrange;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"an SSD cache serves it", [](SimNas& n, const std::string&) { n.AttachSsdCache(n.AddSsdCache(2), "/volume1", 1); },
       "Volume [/volume1] has an SSD cache; remove the cache before the volume"},
      {"its space is being repaired",
       [](SimNas& n, const std::string& lv) {
         Json::Value task;
         task["task"] = SPACE_TASK_REPAIR;
         n.SetSpace(lv, task);
       },
       "Volume [/volume1] is busy with a task of its space"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimNas nas;
    const BuiltSpace pool = nas.AddHybridPool(3, 2);
    c.arrange(nas, pool.path + "/volume_1");
    AddShare(nas, "Public", "/volume1");
    AddPackage(nas, "MediaServer", "/volume1");
    // Taken after the share, the package and the obstacle are in place, so the comparison below
    // shows only what the refused deletions changed.
    const Json::Value before = nas.World();
    EXPECT_FALSE(Volume::Delete("/volume1", false, false));
    // /volume2 has no obstacle of its own, but it must stay too: one refused volume refuses the
    // whole set, even with the removal of the space asked for.
    EXPECT_FALSE(Volume::DeleteMultiple({"/volume1", "/volume2"}, true, false));
    EXPECT_TRUE(nas.LogContains(c.log));
    for (const char* key : {"shares", "packages", "volumes", "spaces"}) EXPECT_EQ(nas.World()[key], before[key]) << key;
    // The obstacle is found before a plug-in is opened, so there is none to be told of the
    // failure.
    EXPECT_TRUE(nas.Events("plugin_init").empty());
    // The obstacle is still there. With the last argument true the space is kept, so the same
    // volume can be unmounted.
    EXPECT_TRUE(Volume::Delete("/volume1", false, true));
    EXPECT_FALSE(VolumeEntry(nas, "/volume1")["mounted"].asBool());
  }
}

TEST_F(VolumeDeleteTest, LocksAreTakenInOrderAndTheSpaceTableLockComesLast) {
  ASSERT_TRUE(Traced([] { return Volume::Delete("/volume1", false, false); }));
  std::vector<std::string> kinds;
  for (const std::string& step : StorageLockSteps(nas)) {
    // Steps of the form "+128" are locks taken and "-" is a release. Dropping the releases leaves
    // the order in which the locks were taken.
    if (step != "-") kinds.push_back(step);
  }
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds[0], "+128");
  EXPECT_EQ(kinds[1], "+512");
  // Kind 128 is taken once, at the start. Taking it again while 512 is held would turn the order
  // of the two around.
  for (size_t i = 2; i < kinds.size(); ++i) EXPECT_NE(kinds[i], "+128") << i;
  EXPECT_NE(std::find(kinds.begin() + 2, kinds.end(), "+16"), kinds.end());
  // Every lock taken was released.
  const std::vector<std::string> steps = StorageLockSteps(nas);
  // Releases carry no kind, so they are only counted: as many as there were locks taken.
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "-"), static_cast<long>(kinds.size()));
}

TEST_F(VolumeDeleteTest, KeepOnlyUnmountsAndUnregisters) {
  AddShare(nas, "Public", "/volume1");
  AddPackage(nas, "MediaServer", "/volume1");
  // Both flags are true, and keeping wins: the space, the share and the package stay although the
  // removal of the space was asked for.
  ASSERT_TRUE(Volume::Delete("/volume1", true, true));
  EXPECT_TRUE(HasSpace(lv1));
  EXPECT_FALSE(VolumeEntry(nas, "/volume1")["mounted"].asBool());  // the file system stays
  EXPECT_EQ(nas.World()["shares"].size(), 1u);
  EXPECT_EQ(nas.World()["packages"].size(), 1u);
  EXPECT_TRUE(nas.Events("space_delete").empty());
  ASSERT_EQ(nas.Events("resource_release").size(), 1u);
  EXPECT_EQ(nas.Events("resource_release")[0]["extra"].asString(), "");
  // The scrubbing section is named without the leading slash, unlike the path in the UUID mapping
  // below.
  EXPECT_EQ(nas.Events("scrubbing_section_remove")[0]["section"], "volume1");
  EXPECT_EQ(nas.Events("fs_uuid_mapping_delete")[0]["path"], "/volume1");
}

// Every refusal: false, the volume still there, the plug-in (when opened) told -1 and ended.
TEST(VolumeDeleteRefusalTest, RefusalsLeaveTheVolumeAndTellThePlugin) {
  struct Case {
    const char* name;
    std::function<void(SimNas&)> arrange;
    const char* log;
    bool pluginOpened;
  };
  // The cases follow the stages of a deletion: the two locks, the plug-in's start, its pre-action,
  // the unmount and the removal of the volume's configuration. Only from the pre-action on is
  // there an open plug-in to tell.
  const std::vector<Case> cases = {
      {"the volume delete lock", [](SimNas& n) { FailLock(n, 128); },
       "Failed to get volume delete lock for [/volume1]", false},
      {"the stop service lock", [](SimNas& n) { FailLock(n, 512); },
       "Failed to get stop service lock", false},
      {"the plug-in cannot start", [](SimNas& n) { n.FailEvery("QLIBVolumeDeletePluginInit", 0x0500); },
       "Failed to init volume delete plugin: [/volume1]", false},
      {"a plug-in vetoes", [](SimNas& n) { n.Mutate([](Json::Value& w) { w["plugins"]["volume_delete"]["4"] = 1; }); },
       "Failed to exec volume delete pre plugin: [/volume1]", true},
      {"the volume is busy",
       [](SimNas& n) { n.Mutate([](Json::Value& w) { FindEntry(w, "volumes", "path", "/volume1")->operator[]("busy") = true; }); },
       "Fail to umount volume: [/volume1]", true},
      {"a share cannot be removed",
       [](SimNas& n) {
         // The share has to exist, or the deletion would have no reason to call ZELOShareDelete
         // and the fault would never be met.
         AddShare(n, "Public", "/volume1");
         n.FailEvery("ZELOShareDelete", 0x0500);
       },
       "Failed to remove all config for volume '/volume1'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimNas nas;
    const BuiltSpace pool = nas.AddHybridPool(3, 2);
    c.arrange(nas);
    EXPECT_FALSE(Volume::Delete("/volume1", false, false));
    EXPECT_TRUE(nas.LogContains(c.log));
    EXPECT_FALSE(SpaceRecord(nas, pool.path + "/volume_1").isNull());
    EXPECT_FALSE(VolumeEntry(nas, "/volume1").isNull());
    const std::vector<Json::Value> post = nas.Events("plugin_action");
    // Only the last action counts, since a pre-action may stand before it. The check for an empty
    // list comes first because back() on an empty vector is undefined.
    const bool toldFailure = !post.empty() && post.back()["action"] == 5 && post.back()["value"] == -1;
    EXPECT_EQ(toldFailure, c.pluginOpened);
    // Each plug-in that was opened must be ended. In the cases that fail earlier, both counts are
    // zero.
    EXPECT_EQ(nas.Events("plugin_init").size(), nas.Events("plugin_exit").size());
  }
}

TEST(VolumeDeleteRefusalTest, EmptyPathTakesNoLock) {
  SimNas nas;
  // Runs under Traced so that the empty list of lock steps means that no lock was asked for.
  EXPECT_FALSE(Traced([] { return Volume::Delete("", false, false); }));
  EXPECT_TRUE(StorageLockSteps(nas).empty());
}

}  // namespace

namespace {

// A volume directly on an array, without a pool. Here the second argument of Delete decides
// whether the array is kept as unused or removed with the volume.
class RaidVolumeDeleteTest : public ::testing::Test {
 protected:
  SimNas nas;
  BuiltSpace unused = nas.AddUnusedRaid(2, RAID_TYPE_1);
  std::string mount = MakeRaidVolume(nas, unused, "/volume1", "fs-uuid-1");
};

TEST_F(RaidVolumeDeleteTest, WithoutRemoveSpaceTheArrayBecomesUnusedAgain) {
  ASSERT_TRUE(Volume::Delete(mount, false, false));
  const Json::Value space = SpaceRecord(nas, unused.path);
  EXPECT_EQ(space["ref_type"].asInt(), SPACE_REF_UNUSED);
  EXPECT_TRUE(VolumeEntry(nas, mount).isNull());
  EXPECT_EQ(nas.Events("unused_raid_undeploy").size(), 1u);
  // The array is still there, so the stripe cache is not tuned; the next test, where the array
  // goes, expects it once.
  EXPECT_TRUE(nas.Events("raid_stripe_cache_tune").empty());
}

TEST_F(RaidVolumeDeleteTest, WithRemoveSpaceTheArrayGoesAndTheStripeCacheIsTuned) {
  ASSERT_TRUE(Volume::Delete(mount, true, false));
  EXPECT_TRUE(SpaceRecord(nas, unused.path).isNull());
  EXPECT_TRUE(nas.World()["arrays"].empty());
  EXPECT_EQ(nas.Events("raid_stripe_cache_tune").size(), 1u);
}

// Only the remap file whose stored UUID is exactly the volume's goes; "/.vscan_confirmed" goes
// once no remap file is left.
TEST_F(RaidVolumeDeleteTest, RemapFileGoesOnlyWithTheVolumesOwnUuid) {
  struct Case {
    const char* name;
    const char* content;
    bool removed;
  };
  // The near misses rule out a comparison by prefix in either direction: "fs-uuid" is the start of
  // "fs-uuid-1", which in turn is the start of "fs-uuid-10".
  for (const Case& c : std::vector<Case>{{"its own UUID", "UUID=fs-uuid-1\n", true},
                                         {"a prefix of its UUID", "UUID=fs-uuid\n", false},
                                         {"an empty UUID", "UUID=\n", false},
                                         {"a longer UUID", "UUID=fs-uuid-10\n", false},
                                         {"no UUID", "OTHER=1\n", false}}) {
    SCOPED_TRACE(c.name);
    SimNas unit;
    const BuiltSpace raid = unit.AddUnusedRaid(2, RAID_TYPE_1);
    MakeRaidVolume(unit, raid, "/volume1", "fs-uuid-1");
    // substr(5) cuts the five characters of "/dev/", so a device "/dev/md2" would have the file
    // "/.remap.md2".
    unit.WriteFile("/.remap." + raid.path.substr(5), c.content);
    unit.WriteFile("/.vscan_confirmed", "1");
    ASSERT_TRUE(Volume::Delete("/volume1", false, false));
    EXPECT_EQ(unit.Exists("/.remap." + raid.path.substr(5)), !c.removed);
    // This is the only remap file the test writes, so the marker shares its fate: it goes when the
    // file goes and stays when the file stays.
    EXPECT_EQ(unit.Exists("/.vscan_confirmed"), !c.removed);
  }
}

}  // namespace
