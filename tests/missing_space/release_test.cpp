// Release of a space-table entry: everything kept for the space is given back once, a cache is
// given back only when no other entry still uses it, and entries that name each other end.
#include <gtest/gtest.h>

#include "missing_space/fixture.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using zelo::test::BuiltSpace;
using zelo::test::Cycle;
using zelo::test::EventsWith;
using zelo::test::SimNas;
using zelo::test::TableFile;
using zelo::test::WriteTable;

namespace {

// A missing pool of two volumes, both served by one missing SSD cache.
struct MissingPoolWithCache {
  // Must stay the first member: the initialisers of pool and cache call into nas, and members are
  // built in the order they are declared.
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 2);
  BuiltSpace cache = nas.AddSsdCache(1);
  // The first Cycle records both spaces while they are present. Only then are the drives pulled,
  // and the second Cycle turns the recorded entries missing. Pulled before any cycle, the spaces
  // would leave no entry to release.
  MissingPoolWithCache() {
    nas.AttachSsdCache(cache, pool.volumes[0], 1);
    nas.AttachSsdCache(cache, pool.volumes[1], 1);
    Cycle(nas);
    for (const auto* space : {&pool, &cache}) {
      for (const std::string& drive : space->drives) nas.PullDrive(drive);
    }
    Cycle(nas);
  }
  size_t Released(int kind) const { return EventsWith(nas, "resource_release", "type", kind).size(); }
};

}  // namespace

TEST(SpaceTableRelease, GivesBackJournalIdsArraysVolumesCacheAndGroupOnce) {
  MissingPoolWithCache world;
  world.nas.WriteFile("/var/lib/space/task_journal/" + world.pool.uuid, "{}");
  world.nas.Mutate([](Json::Value& w) { w["pulled_drives"][0]["faulty_flag"] = true; });
  EXPECT_TRUE(MissingSpace(world.pool.uuid).Release());
  EXPECT_FALSE(world.nas.Exists("/var/lib/space/task_journal/" + world.pool.uuid));
  // The type of a resource_release event tells what was given back: 1 a volume id, 2 the pool id,
  // 3 a cache id, 4 an array, 5 the volume group. For the pool, key is the entry's id and extra is
  // its space path.
  auto pool = EventsWith(world.nas, "resource_release", "type", 2);
  ASSERT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool[0]["key"].asString(), "reuse_1");
  EXPECT_EQ(pool[0]["extra"].asString(), world.pool.path);
  EXPECT_EQ(world.Released(4), 2u) << "the pool's array and the cache's";
  EXPECT_EQ(world.Released(1), 2u) << "both volumes";
  EXPECT_EQ(world.Released(3), 1u) << "the cache once, though two volumes use it";
  EXPECT_EQ(world.Released(5), 1u);
  EXPECT_EQ(world.nas.Events("flashcache_config_delete").size(), 1u);
  // The simulated NAS holds one caches record for each attached volume, so two here before the
  // release. A single configuration delete clears both.
  EXPECT_TRUE(world.nas.World()["caches"].empty());
  EXPECT_EQ(TableFile(world.nas).size(), 2u) << "the table itself does not change";
}

TEST(SpaceTableRelease, CacheThatAnotherEntryStillUsesIsLeftAlone) {
  MissingPoolWithCache world;
  Json::Value table = TableFile(world.nas);
  Json::Value other;
  // The second user is a copy of the pool's own entry, so its volumes carry the same cache_uuid.
  // Only uuid and id change, which makes it another entry bound to the same cache.
  for (const Json::Value& entry : table) {
    if (entry["uuid"].asString() == world.pool.uuid) other = entry;
  }
  other["uuid"] = "another-pool";
  other["id"] = "reuse_7";
  table.append(other);
  WriteTable(world.nas, table);
  EXPECT_TRUE(MissingSpace(world.pool.uuid).Release());
  EXPECT_TRUE(world.nas.Events("flashcache_config_delete").empty());
  EXPECT_EQ(world.Released(3), 0u);
  EXPECT_EQ(world.nas.World()["caches"].size(), 2u);
}

TEST(SpaceTableRelease, FailedIdReleaseStillReleasesTheRest) {
  MissingPoolWithCache world;
  // The first resource release is the one for the pool id, as the log line below shows. It leaves
  // no event of type 2, while the two arrays and the volume group are still given back and Release
  // still returns true.
  world.nas.FailCall("ZELOStgCoreResourceRelease", 1, 0x0500);
  EXPECT_TRUE(MissingSpace(world.pool.uuid).Release());
  EXPECT_TRUE(world.nas.LogContains("Failed to release pool id [reuse_1] with [" + world.pool.path + "]"));
  EXPECT_EQ(world.Released(2), 0u);
  EXPECT_EQ(world.Released(4), 2u);
  EXPECT_EQ(world.Released(5), 1u);
}

TEST(SpaceTableRelease, WithoutAVolumeGroupTheReleaseIsTrue) {
  MissingPoolWithCache world;
  Json::Value table = TableFile(world.nas);
  // The group information is emptied in each entry, the cache's too. With no group named, nothing
  // of type 5 is released and no command is run.
  for (Json::Value& entry : table) entry["vg_info"] = Json::Value(Json::objectValue);
  WriteTable(world.nas, table);
  EXPECT_TRUE(MissingSpace(world.pool.uuid).Release());
  EXPECT_EQ(world.Released(5), 0u);
  EXPECT_TRUE(world.nas.Events("exec").empty());
}

TEST(SpaceTableRelease, EntriesThatNameEachOtherAreReleasedOnceEach) {
  MissingPoolWithCache world;
  Json::Value table = TableFile(world.nas);
  // A damaged table: the cache entry holds a volume bound to the pool, which is bound to it.
  for (Json::Value& entry : table) {
    // Only the cache's entry is changed. The pool already leads to the cache through its volumes,
    // and the added volume leads from the cache back to the pool, which closes the ring.
    if (entry["uuid"].asString() != world.cache.uuid) continue;
    Json::Value volume;
    for (const Json::Value& pool : table) {
      if (pool["uuid"].asString() == world.pool.uuid) volume = pool["volumes"][0];
    }
    // A copied volume has all the fields of a real one. Its own uuid keeps it from counting as the
    // pool's volume.
    volume["uuid"] = "loop-volume";
    volume["cache_info"]["cache_uuid"] = world.pool.uuid;
    entry["volumes"].append(volume);
  }
  WriteTable(world.nas, table);
  EXPECT_TRUE(MissingSpace(world.pool.uuid).Release());
  // One event each shows that the walk round the ring stops at an entry it has already been
  // through.
  EXPECT_EQ(world.Released(2), 1u);
  EXPECT_EQ(world.Released(3), 1u);
}

TEST(SpaceTableRelease, PoolIdOfAPathThatIsNoDevicePathIsNotReleased) {
  MissingPoolWithCache world;
  Json::Value table = TableFile(world.nas);
  for (Json::Value& entry : table) {
    // The path begins with /dev/ but climbs out of it: /dev/../../etc resolves to /etc. Checking
    // the prefix alone would accept it.
    if (entry["uuid"].asString() == world.pool.uuid) entry["space_path"] = "/dev/../../etc";
  }
  WriteTable(world.nas, table);
  (void)MissingSpace(world.pool.uuid).Release();  // what it released counts, below
  EXPECT_EQ(world.Released(2), 0u);
  EXPECT_TRUE(world.nas.LogContains("space path [/dev/../../etc] of the space table is no device path"));
}
