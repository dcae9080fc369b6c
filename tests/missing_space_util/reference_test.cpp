// Volume, block-LUN and volume-group records: cache bindings read against the platform's cache
// configuration, the merge of bindings, and what each release gives back or refuses.
#include <gtest/gtest.h>

#include <memory>

#include "missing_space/fixture.h"

using namespace ZELO::QMX::STORAGE_MANAGER;
using zelo::test::BuiltSpace;
using zelo::test::EventsWith;
using zelo::test::SimNas;
using zelo::test::LiveSpace;

namespace {

// Only the mode and the UUID vary between tests. The path and id are fixed so a test can tell
// stored values from platform ones: "cache_9" surviving in a record means the stored id was kept.
Json::Value Binding(int mode, const std::string& uuid) {
  Json::Value binding;
  binding["cache_mode"] = mode;
  binding["cache_uuid"] = uuid;
  binding["cache_space_path"] = "/dev/md9";
  binding["cache_id"] = "cache_9";
  return binding;
}

// The JSON carries neither a cache binding nor a file-system UUID, so the record starts with cache
// mode 3 and an empty cache UUID. Tests that need a binding assign cache_info afterwards.
VolumeRecord StoredVolume() {
  Json::Value json;
  json["mnt_path"] = "/volume7";
  json["id"] = "volume_7";
  json["dev_path"] = "/dev/vg7/volume_7";
  json["uuid"] = "vol-7";
  return VolumeRecord(json);
}

}  // namespace

TEST(CacheBinding, StoredModeGivesWayToWhatThePlatformKnows) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace cache = nas.AddSsdCache(1);
  nas.AttachSsdCache(cache, pool.volumes[0], 2);
  // The stored mode is 1 and the cache was attached with 2, so 2 shows that the constructor asks
  // the platform. With an unknown UUID there is nothing to ask about and the stored 1 stays.
  EXPECT_EQ(ReferenceRecord::CacheInfoRecord(Binding(1, cache.uuid)).cache_mode, 2) << "running cache";
  EXPECT_EQ(ReferenceRecord::CacheInfoRecord(Binding(1, "unknown")).cache_mode, 1) << "no such cache";
  // This is the cache's one drive. The binding must still read 2 rather than fall back to the
  // stored 1.
  nas.PullDrive(cache.drives[0]);
  EXPECT_EQ(ReferenceRecord::CacheInfoRecord(Binding(1, cache.uuid)).cache_mode, 2) << "the persistent configuration";

  // Both configuration reads now fail with an error, which is treated differently from an unknown
  // cache: the mode becomes 3 instead of the stored 1, while the stored UUID and id are kept.
  nas.FailEvery("ZELOFlashCacheConfigTmpGet", 0x0500);
  nas.FailEvery("ZELOFlashCacheConfigGet", 0x0500);
  ReferenceRecord::CacheInfoRecord unreadable(Binding(1, cache.uuid));
  EXPECT_EQ(unreadable.cache_mode, 3);
  EXPECT_EQ(unreadable.cache_uuid, cache.uuid);
  EXPECT_EQ(unreadable.cache_id, "cache_9");
  EXPECT_TRUE(nas.LogContains("Failed to get flashcache config of " + cache.uuid + " [0x0500 "));
  // Mode 3 alone means no cache for a volume with an empty UUID, as the next test shows. Here the
  // kept UUID makes HasCache true, so an unreadable configuration does not make a cached volume
  // look uncached.
  VolumeRecord volume = StoredVolume();
  volume.cache_info = unreadable;
  EXPECT_TRUE(volume.HasCache()) << "through its UUID";
}

TEST(CacheBinding, VolumeWithoutBindingOrFileSystemUuidIsValidWithoutCache) {
  SimNas nas;
  VolumeRecord volume = StoredVolume();
  EXPECT_TRUE(volume.IsValid());
  EXPECT_EQ(volume.cache_info.cache_mode, 3);
  EXPECT_TRUE(volume.cache_info.IsValid());
  EXPECT_FALSE(volume.HasCache());
  // Writing and rereading a record without a binding must not add or lose fields.
  EXPECT_EQ(VolumeRecord(volume.ToJson()).ToJson(), volume.ToJson());
  // A binding that is wholly absent is valid, but one that is partly filled is not: a single empty
  // id is enough to reject it.
  Json::Value incomplete = Binding(1, "c");
  incomplete["cache_id"] = "";
  EXPECT_FALSE(ReferenceRecord::CacheInfoRecord(incomplete).IsValid());
}

TEST(CacheBinding, LiveRecordOfAVolumeCarriesItsCacheAndLunRecordOfItIsInvalid) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace cache = nas.AddSsdCache(1);
  nas.AttachSsdCache(cache, pool.volumes[0], 1);
  auto space = LiveSpace(pool.path + "/volume_1");
  ASSERT_TRUE(space);
  VolumeRecord volume(space.get());
  EXPECT_TRUE(volume.IsValid());
  EXPECT_EQ(volume.mnt_path, pool.volumes[0]);
  EXPECT_FALSE(volume.fs_uuid.empty());
  EXPECT_EQ(volume.cache_info.cache_uuid, cache.uuid);
  EXPECT_EQ(volume.cache_info.cache_space_path, cache.path);
  EXPECT_EQ(volume.cache_info.cache_id, "cache_1");
  // Built from the same volume space, the LUN record is invalid as a LUN yet still reads the cache
  // binding, so its cache_info can be filled while IsValid is false.
  BlkLunRecord lun(space.get());
  EXPECT_FALSE(lun.IsValid());
  EXPECT_EQ(lun.cache_info.cache_uuid, cache.uuid);
}

TEST(CacheBinding, MergeKeepsAUsableLiveBindingElseTrustsTheStoredOne) {
  SimNas nas;
  BuiltSpace cache = nas.AddSsdCache(1);
  VolumeRecord stored = StoredVolume();
  stored.cache_info = ReferenceRecord::CacheInfoRecord(Binding(1, cache.uuid));

  VolumeRecord complete = StoredVolume();
  // No cache has the UUID "other", so the stored mode 0 stands and the binding is complete. Merge
  // must leave it alone even though the other record names a running cache.
  complete.cache_info = ReferenceRecord::CacheInfoRecord(Binding(0, "other"));
  complete.Merge(stored);
  EXPECT_EQ(complete.cache_info.cache_uuid, "other");

  // This record's binding is valid but names no cache, so Merge takes the stored one.
  VolumeRecord none = StoredVolume();
  none.Merge(stored);
  EXPECT_EQ(none.cache_info.cache_uuid, cache.uuid);
  EXPECT_TRUE(nas.LogContains("trust old cache info [{"));

  VolumeRecord broken = StoredVolume();
  // Mode 1 without a UUID claims a cache it cannot name. That makes the binding invalid, and the
  // usable stored one replaces it.
  broken.cache_info.cache_mode = 1;
  broken.Merge(stored);
  EXPECT_EQ(broken.cache_info.cache_uuid, cache.uuid);
  EXPECT_TRUE(nas.LogContains("cache info for [vol-7] is invalid ["));

  // With both sides unusable, the record keeps its own values. Mode 5 and the empty UUID at the
  // end show that neither the stored mode 1 nor "half" was copied.
  VolumeRecord storedBroken = StoredVolume();
  storedBroken.cache_info.cache_mode = 1;
  storedBroken.cache_info.cache_uuid = "half";
  VolumeRecord ownBroken = StoredVolume();
  ownBroken.cache_info.cache_mode = 5;
  ownBroken.Merge(storedBroken);
  EXPECT_EQ(ownBroken.cache_info.cache_mode, 5);
  EXPECT_EQ(ownBroken.cache_info.cache_uuid, "");
}

TEST(VolumeRecordRelease, RemovesConfigurationAndHistoryThenTheId) {
  SimNas nas;
  // Seeds one history entry under the volume's UUID, so that its absence after the release proves
  // the deletion.
  nas.Mutate([](Json::Value& w) { w["advisor_history"]["vol-7"]["hits"] = 1; });
  VolumeRecord volume = StoredVolume();
  EXPECT_TRUE(volume.Release());
  auto confs = nas.Events("volume_conf_remove");
  ASSERT_EQ(confs.size(), 1u);
  EXPECT_EQ(confs[0]["device"].asString(), "/dev/vg7/volume_7");
  EXPECT_TRUE(confs[0]["fs_uuid"].isNull()) << "no file-system UUID is passed as none";
  auto ids = EventsWith(nas, "resource_release", "type", 1);
  ASSERT_EQ(ids.size(), 1u);
  // The volume id is released under the mount path, not under the id "volume_7" or the device
  // path.
  EXPECT_EQ(ids[0]["key"].asString(), "/volume7");
  EXPECT_FALSE(nas.World()["advisor_history"].isMember("vol-7"));

  // The same record is released again with both calls failing. Finding both messages in the log
  // shows that a failed history deletion does not stop the attempt to release the id.
  nas.FailEvery("ZELOCacheAdvisorDeleteHistoryByUUID", 0x0500);
  nas.FailEvery("ZELOStgCoreResourceRelease", 0x0500);
  EXPECT_FALSE(volume.Release());
  EXPECT_TRUE(nas.LogContains("Failed to delete advisor history for vol-7"));
  EXPECT_TRUE(nas.LogContains("Failed to release volume id [/volume7] with []"));
}

TEST(VolumeRecordRelease, PathsThatAreNoVolumePathsAreRefused) {
  SimNas nas;
  // Each pair spoils one path and leaves the other usable: a device that climbs out of /dev, a
  // mount path that climbs, a relative mount path, and a device one level too deep. Both paths
  // must therefore be checked.
  for (auto [mount, device] : {std::pair{"/volume7", "/dev/../etc"}, std::pair{"/volume7/../..", "/dev/vg7/volume_7"},
                               std::pair{"volume7", "/dev/vg7/volume_7"}, std::pair{"/volume7", "/dev/vg7/a/b"}}) {
    VolumeRecord volume = StoredVolume();
    volume.mnt_path = mount;
    volume.dev_path = device;
    EXPECT_FALSE(volume.Release()) << mount << " " << device;
  }
  // The refusal has to come before the first step, so neither the configuration nor the id may
  // have been touched.
  EXPECT_TRUE(nas.Events("volume_conf_remove").empty());
  EXPECT_TRUE(nas.Events("resource_release").empty());
  EXPECT_TRUE(nas.LogContains("of the space table has no volume paths, not released"));
  // An empty volume record is refused, whereas an empty LUN record counts as released because it
  // has nothing to give back.
  VolumeRecord invalid;
  EXPECT_FALSE(invalid.Release());
  EXPECT_TRUE(BlkLunRecord().Release());
}

TEST(VolumeGroupRecord, ReleaseOnlyOfAValidGroupPathAndRemovesItUnderTheRoot) {
  SimNas nas;
  EXPECT_TRUE(LVMVgRecord().Release()) << "no volume group";
  // A path and UUID without a count is neither empty nor valid, so it is refused. The missing
  // count is written as -1, and reading that back must not turn it into a valid record.
  LVMVgRecord noCount;
  noCount.vg_path = "/dev/vg7";
  noCount.vg_uuid = "vg-uuid";
  EXPECT_FALSE(noCount.Release());
  EXPECT_EQ(noCount.ToJson()["designed_pv_cnt"].asInt(), -1);
  EXPECT_FALSE(LVMVgRecord(noCount.ToJson()).IsValid());

  LVMVgRecord group = noCount;
  group.designed_pv_cnt = 1;
  // Releasing a group deletes its directory recursively, so the path must be exactly one group
  // directly under /dev. Rejecting ".." is not enough: /dev/mapper, /dev/md2 and /dev/sda contain
  // none. "/dev/vg" lacks the number and "/dev/vg7x" has a tail after it, while "/dev/vg7" passes
  // below.
  for (const char* path : {"/dev/vg7/../../etc", "/dev/", "/etc", "/dev/vg7/lv", "/dev/..", "/dev/mapper", "/dev/md2",
                           "/dev/vg", "/dev/vg7x", "/dev/sda"}) {
    LVMVgRecord escaping = group;
    escaping.vg_path = path;
    EXPECT_FALSE(escaping.Release()) << path;
  }
  EXPECT_TRUE(nas.Events("exec").empty());
  EXPECT_TRUE(nas.Events("resource_release").empty());
  EXPECT_TRUE(nas.LogContains("vg path [/dev/vg7/../../etc] of the space table is no volume group path"));
  EXPECT_TRUE(nas.LogContains("vg path [/dev/mapper] of the space table is no volume group path"));

  // The file makes the group's directory exist, so its removal can be observed.
  nas.WriteFile("/dev/vg7/leftover", "x");
  EXPECT_TRUE(group.Release());
  EXPECT_FALSE(nas.Exists("/dev/vg7"));
  auto runs = nas.Events("exec");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["argv"][0].asString(), "/bin/rm");
  EXPECT_EQ(runs[0]["argv"][1].asString(), "-rf");
  // The command must receive the path inside the simulated root, not the machine's own /dev/vg7.
  EXPECT_EQ(runs[0]["argv"][2].asString(), nas.Path("/dev/vg7"));
  EXPECT_EQ(EventsWith(nas, "resource_release", "type", 5).size(), 1u);

  // The id is released before the directory is removed. When that fails, the count stays at the
  // one command of the earlier release.
  nas.FailEvery("ZELOStgCoreResourceRelease", 0x0500);
  EXPECT_FALSE(group.Release());
  EXPECT_TRUE(nas.LogContains("Failed to release vg id [/dev/vg7] with [vg-uuid]"));
  EXPECT_EQ(nas.Events("exec").size(), 1u) << "nothing removed after a failed release";
}

TEST(VolumeGroupRecord, GroupOfASingleVolumeSpaceIsReleasedAsSuch) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(2, 1);
  Json::Value single;
  single["ref_type"] = SPACE_REF_VOLUME;
  single["task"] = 3;  // being deleted: gone from the listing's point of view
  nas.SetSpace(pool.path, single);
  // Moves the pool and the spaces on it to the offline list, so the release has to find the group
  // there. The array named moved collects the spaces that stay listed, and it replaces the list
  // only after the loop has finished walking it.
  nas.Mutate([&](Json::Value& w) {
    Json::Value moved(Json::arrayValue);
    for (const Json::Value& s : w["spaces"]) {
      const bool ofPool = s["path"].asString() == pool.path || s["pool_path"].asString() == pool.path;
      if (ofPool) w["offline_spaces"].append(s); else moved.append(s);
    }
    w["spaces"] = moved;
  });
  LVMVgRecord group;
  group.vg_path = pool.path;
  group.vg_uuid = "vg-uuid";
  group.designed_pv_cnt = 1;
  EXPECT_TRUE(group.Release());
  // The id goes back as type 6, not as the type 5 of the plain group above, because the space
  // found for this path is a single volume.
  EXPECT_EQ(EventsWith(nas, "resource_release", "type", 6).size(), 1u);
}
