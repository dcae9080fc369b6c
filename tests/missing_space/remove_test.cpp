// Removal of a missing space's entry: what it releases and clears on the drives, its hooks and
// their veto, SSD-cache entries and bindings, and the present spaces it must leave whole.
#include <gtest/gtest.h>

#include "missing_space/ops_fixture.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using namespace zelo::test;

namespace {

constexpr const char* kHook = "space/remove_missing";

// Counts by kind: 1 is a volume id, 2 a pool id, 3 a cache id, 4 an array, 5 a volume group.
size_t Released(const SimNas& nas, int kind) { return EventsWith(nas, "resource_release", "type", kind).size(); }

// One partition with a superblock is enough for true, so false means that no partition has one. A
// drive without partitions gives false as well, which is why the tests assert true before a
// removal whose clearing they check.
bool HasPartitionSuperblock(const SimNas& nas, const std::string& drive) {
  const Json::Value record = DriveRecord(nas, drive);
  for (const Json::Value& p : record["partitions"]) {
    if (p.isMember("sb")) return true;
  }
  return false;
}

// The table file without the entry of uuid.
Json::Value TableWithout(const SimNas& nas, const std::string& uuid) {
  // Starts as an array, so that a result with no entry left compares equal to an empty table and
  // not to null.
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& entry : TableFile(nas)) {
    if (entry["uuid"].asString() != uuid) kept.append(entry);
  }
  return kept;
}

}  // namespace

TEST(MissingSpaceRemoval, MissingPoolGivesBackWhatItHeldAndItsDrivesAreCleared) {
  MissingMirror world(true);
  world.BringBack();  // the drives are here again, still carrying the pool
  AddZeloBlocks(world.nas, world.pool);
  world.nas.WriteFile("/var/lib/space/task_journal/" + world.pool.uuid, "{}");
  // Read before the removal, since the entry that holds the volume's uuid is gone afterwards.
  const std::string volumeUuid = StoredEntry(world.nas, world.pool.uuid)["volumes"][0]["uuid"].asString();
  world.nas.Mutate([&](Json::Value& w) {
    w["advisor_history"][volumeUuid] = Json::Value(Json::objectValue);
    for (Json::Value& d : w["drives"]) {
      if (d["name"] == world.pool.drives[0]) d["faulty_flag"] = true;
    }
  });
  ASSERT_TRUE(HasPartitionSuperblock(world.nas, world.pool.drives[0]));

  // The one call has to undo three kinds of state: the entries in the table, the ids and
  // configuration held by the platform, and the marks on the drives. The checks below take them in
  // turn.
  EXPECT_TRUE(world.Entry().Remove());
  EXPECT_TRUE(TableFile(world.nas).empty()) << "the pool and the cache its volume used are gone";
  EXPECT_FALSE(world.nas.Exists("/var/lib/space/task_journal/" + world.pool.uuid));
  EXPECT_EQ(Released(world.nas, 2), 1u) << "the pool id";
  EXPECT_EQ(Released(world.nas, 1), 1u) << "the volume id";
  EXPECT_EQ(Released(world.nas, 3), 1u) << "the cache id";
  EXPECT_EQ(Released(world.nas, 4), 2u) << "the pool's array and the cache's";
  EXPECT_EQ(Released(world.nas, 5), 1u) << "the volume group";
  EXPECT_EQ(world.nas.Events("flashcache_config_delete").size(), 1u);
  EXPECT_EQ(world.nas.Events("volume_conf_remove").size(), 1u);
  EXPECT_FALSE(world.nas.World()["advisor_history"].isMember(volumeUuid));
  EXPECT_FALSE(DriveRecord(world.nas, world.pool.drives[0]).isMember("faulty_flag"));
  for (const std::string& drive : world.Drives()) {
    EXPECT_FALSE(HasPartitionSuperblock(world.nas, drive)) << drive;
    EXPECT_FALSE(DriveRecord(world.nas, drive).isMember("zelo_block")) << drive;
  }
  // An array that came back with its drives can be assembled only from superblocks. With these
  // cleared on the drives of pool and cache, none is listed as stopped any more.
  EXPECT_TRUE(world.nas.World()["stopped_arrays"].empty()) << "no array is left to assemble";
  EXPECT_EQ(HookSteps(world.nas, kHook), (std::vector<std::string>{"init", "pre", "post", "exit"}));
  // The first action tells the hook which space is being removed, the second how it ended: RESULT
  // is 0 here and -1 after the veto tested below.
  const auto actions = HookActions(world.nas, kHook);
  EXPECT_EQ(actions[0]["SPACE_PATH"].asString(), world.pool.path);
  EXPECT_EQ(actions[0]["UUID"].asString(), world.pool.uuid);
  EXPECT_EQ(actions[1]["RESULT"].asInt(), 0);
}

TEST(MissingSpaceRemoval, DrivesThatAreStillOutAreLeftAsTheyAre) {
  MissingMirror world;
  AddZeloBlocks(world.nas, world.pool);
  // Drives that are out are skipped and do not count as a failure, so the result is true though
  // nothing was cleared.
  EXPECT_TRUE(world.Entry().CleanRaidSBAndBlock()) << "nothing present to clear";
  EXPECT_TRUE(world.Entry().Remove());
  EXPECT_TRUE(TableFile(world.nas).empty());
  const Json::Value after = world.nas.World();
  // The entry is gone, yet the blocks written before the removal are still on the pulled drives:
  // removal does not need the drives to be present.
  for (const Json::Value& d : after["pulled_drives"]) EXPECT_TRUE(d.isMember("zelo_block"));
}

TEST(MissingSpaceRemoval, VetoLeavesTheTableUntouchedAndRunsThePostHook) {
  MissingMirror world;
  SetHookAnswer(world.nas, kHook, 4, 1);
  // Kept to compare the whole table after the veto, not just the one entry.
  const Json::Value table = TableFile(world.nas);
  EXPECT_FALSE(world.Entry().Remove());
  EXPECT_TRUE(world.nas.LogContains("some pre hook failed, skip remove missing space [" + world.pool.path + "]"));
  EXPECT_EQ(TableFile(world.nas), table);
  EXPECT_TRUE(world.nas.Events("resource_release").empty());
  // The post hook runs even though the pre hook refused, so whatever a hook set up in its pre step
  // can be undone in the post step. It learns of the refusal from RESULT -1.
  EXPECT_EQ(HookSteps(world.nas, kHook), (std::vector<std::string>{"init", "pre", "post", "exit"}));
  EXPECT_EQ(HookActions(world.nas, kHook)[1]["RESULT"].asInt(), -1);
}

TEST(MissingSpaceRemoval, EntryTheTableDoesNotHoldIsRefusedWithoutHooks) {
  MissingMirror world;
  Json::Value stray = StoredEntry(world.nas, world.pool.uuid);
  // The object is built from the JSON itself and shares the path of a stored entry. Only the uuid
  // differs, so the refusal shows that an entry is looked up by uuid and not by path.
  stray["uuid"] = "5a1e9999-0000-4000-8000-000000009999";
  EXPECT_FALSE(MissingSpace(stray).Remove());
  EXPECT_TRUE(world.nas.LogContains("space [" + world.pool.path + "] is not found in table"));
  // The lookup comes before the hooks, so no hook hears of a removal that cannot take place.
  EXPECT_TRUE(HookSteps(world.nas, kHook).empty());
}

TEST(MissingSpaceRemoval, RemovingAMissingCacheUnbindsThePoolThatUsedItAndKeepsThePool) {
  MirrorWithCache world(true, 0, 1);
  SimNas& nas = world.nas;
  const BuiltSpace &pool = world.pool, &cache = world.cache;
  // Only the cache's drive goes. The pool's drives stay in, so the cache turns missing while the
  // pool that is bound to it remains present.
  nas.PullDrive(cache.drives[0]);
  Cycle(nas);
  ASSERT_TRUE(StoredEntry(nas, cache.uuid)["missing"].asBool());

  EXPECT_TRUE(MissingSpace(cache.uuid).Remove());
  EXPECT_TRUE(StoredEntry(nas, cache.uuid).isNull());
  const Json::Value binding = StoredEntry(nas, pool.uuid)["volumes"][0]["cache_info"];
  // Mode 3 with an empty cache_uuid is how the table stores a volume that has no cache. The volume
  // itself stays in the pool's entry; only its binding is reset.
  EXPECT_EQ(binding["cache_mode"].asInt(), 3);
  EXPECT_EQ(binding["cache_uuid"].asString(), "");
  EXPECT_TRUE(nas.LogContains("clear cache info for volume [" + pool.volumes[0] + "]"));
  EXPECT_EQ(Released(nas, 3), 1u);
  EXPECT_EQ(Released(nas, 2), 0u) << "the pool stays";
}

// Removing an entry whose space is present must not take its ids, configuration and volume
// group from under it: it is refused, and the pool stays whole.
struct PresentEntry {
  // Used as the suffix of the generated test's name, where GoogleTest takes only letters, digits
  // and underscores.
  const char* name;
  // Applied to the NAS after the pool is built and before the snapshots are taken, so what it
  // changes is part of the state that must survive.
  std::function<void(SimNas&, const BuiltSpace&)> markIt;
};

class MissingSpaceRemovalOfPresentSpace : public ::testing::TestWithParam<PresentEntry> {};

TEST_P(MissingSpaceRemovalOfPresentSpace, IsRefusedAndThePoolStaysWhole) {
  MirrorWithCache world(true, 1, 1);
  SimNas& nas = world.nas;
  const BuiltSpace& pool = world.pool;
  AddZeloBlocks(nas, pool);
  GetParam().markIt(nas, pool);
  // Both snapshots are taken after markIt; taken earlier, the stale mark itself would show up as a
  // change made by Remove.
  const Json::Value table = TableFile(nas);
  const Json::Value before = nas.World();

  EXPECT_FALSE(MissingSpace(pool.uuid).Remove());
  EXPECT_TRUE(nas.LogContains("space [" + pool.path + "] is present, it is not removed from table"));
  EXPECT_EQ(TableFile(nas), table);
  EXPECT_TRUE(nas.Events("resource_release").empty());
  EXPECT_TRUE(nas.Events("flashcache_config_delete").empty());
  // The refusal comes before the pre hook, unlike a veto, where all four steps run.
  EXPECT_TRUE(HookSteps(nas, kHook).empty());
  // The drives carry the blocks added above, so a clearing that ran before the refusal would show
  // up here.
  EXPECT_EQ(nas.World()["drives"], before["drives"]);
  EXPECT_EQ(nas.World()["caches"], before["caches"]);
  EXPECT_EQ(nas.World()["spaces"], before["spaces"]);
}

INSTANTIATE_TEST_SUITE_P(Entries, MissingSpaceRemovalOfPresentSpace,
                         ::testing::Values(PresentEntry{"AsTheTableSaysIt", [](SimNas&, const BuiltSpace&) {}},
                                           // A stale mark: the platform still lists the pool.
                                           PresentEntry{"MarkedMissingButListed",
                                                        [](SimNas& nas, const BuiltSpace& pool) {
                                                          // Only the table is edited; the platform's listing
                                                          // is left as it is. The missing flag says the entry
                                                          // may go and the listing says the space is there,
                                                          // and the listing has to win.
                                                          Json::Value table = TableFile(nas);
                                                          for (Json::Value& e : table) {
                                                            if (e["uuid"].asString() == pool.uuid) e["missing"] = true;
                                                          }
                                                          WriteTable(nas, table);
                                                        }}),
                         [](const ::testing::TestParamInfo<PresentEntry>& param) { return param.param.name; });

// A present pool of two arrays, one of them stopped: its drives were pulled and are back, not yet
// reassembled. A damaged table's missing entry under another UUID records the same arrays.
TEST(MissingSpaceRemoval, SuperblocksAndBlocksOfAPresentSpaceAreNeverCleared) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace second = AddArrayToPool(nas, pool);
  Cycle(nas);
  // Only the second array loses its drives, so the pool stays live on the first one. Once back,
  // the drives carry superblocks of an array that is not running.
  for (const std::string& drive : second.drives) nas.PullDrive(drive);
  Cycle(nas);
  for (const std::string& drive : second.drives) nas.InsertDrive(drive);
  Cycle(nas);
  ASSERT_NE(LiveSpace(pool.path), nullptr);
  AddZeloBlocks(nas, pool);
  AddZeloBlocks(nas, second);
  Json::Value table = TableFile(nas);
  Json::Value copy = StoredEntry(nas, pool.uuid);
  // The copy must name the stopped array as well as the running one, otherwise the check on the
  // second drive below would have nothing to refuse.
  ASSERT_EQ(copy["raids"].size(), 2u);
  copy["uuid"] = "5a1e9999-0000-4000-8000-000000009999";
  copy["id"] = "reuse_9";
  // Marked missing, so that the flag gives no ground for the refusal.
  copy["missing"] = true;
  table.append(copy);
  WriteTable(nas, table);
  // Taken after the blocks were added, so it holds both the superblocks and the blocks that must
  // still be there.
  const Json::Value drives = nas.World()["drives"];

  MissingSpace stale(copy["uuid"].asString());
  EXPECT_FALSE(stale.CleanRaidSBAndBlock());
  // One drive of each array is checked. The second belongs to the stopped array, so its partition
  // has to be recognised as another space's although no running array holds it.
  for (const std::string& drive : {pool.drives[0], second.drives[0]})
    EXPECT_TRUE(nas.LogContains("partition [/dev/" + drive + "5] belongs to another space")) << drive;
  EXPECT_FALSE(nas.LogContains("failed to clean md super block")) << "no clearing was even tried";
  EXPECT_EQ(nas.World()["drives"], drives) << "superblocks of the stopped array and blocks untouched";
  // Assembling is the practical proof that the superblocks survived. It also has to come before
  // the Remove below, which then meets an entry whose arrays both run.
  EXPECT_EQ(nas.AssembleReturnedArrays(), 1) << "the stopped array still assembles";

  EXPECT_FALSE(stale.Remove()) << "its arrays run";
  EXPECT_TRUE(nas.LogContains("is present, it is not removed from table"));
  EXPECT_TRUE(nas.Events("resource_release").empty());
  EXPECT_NE(LiveSpace(pool.path), nullptr);
}

TEST(MissingSpaceRemoval, FailedClearingDoesNotKeepTheEntry) {
  MissingMirror world;
  world.BringBack();
  // This fault carries arguments, so only the superblock clearing of that one partition fails. The
  // block removal set to fail after it does so on every drive, which gives both kinds of failure
  // in one run.
  world.nas.AddFault({.call = "RAIDSBClean", .nth = 0, .args = [&] {
                        Json::Value args;
                        args["partition"] = "/dev/" + world.pool.drives[0] + "5";
                        return args;
                      }()});
  world.nas.FailEvery("ZELOSpaceDiskBlockRemove", QLIBC_ERR_IO);
  EXPECT_FALSE(world.Entry().CleanRaidSBAndBlock());
  EXPECT_TRUE(world.nas.LogContains("failed to clean md super block on /dev/" + world.pool.drives[0] + "5"));
  EXPECT_TRUE(world.nas.LogContains("Failed to remove zelo-block"));
  // A failed clearing is logged and makes CleanRaidSBAndBlock return false, but Remove carries on
  // and returns true. The entry does not depend on the state of the drives.
  EXPECT_TRUE(world.Entry().Remove());
  // Filtering the pool's uuid out of the table changes nothing, so no entry with that uuid is
  // left.
  EXPECT_TRUE(TableWithout(world.nas, world.pool.uuid) == TableFile(world.nas));
}

// Two pools whose volumes one write-back cache serves, all gone and back, not yet reassembled:
// removing one of them keeps the cache, its superblocks and its entry for the other.
TEST(MissingSpaceRemoval, CacheThatAnotherEntryStillUsesStaysWithItsEntry) {
  MirrorWithCache world(true, 1, 1);
  BuiltSpace other = world.nas.AddRaidPool(2, RAID_TYPE_1);
  // The same cache now serves a volume in each of the two pools, so removing one pool leaves it
  // with one user.
  world.nas.AttachSsdCache(world.cache, other.volumes[0], 1);
  Cycle(world.nas);
  std::vector<std::string> drives = world.Drives();
  // The other pool's drives are added to the list so that all three arrays, one for each pool and
  // one for the cache, go out and come back together.
  drives.insert(drives.end(), other.drives.begin(), other.drives.end());
  for (const std::string& drive : drives) world.nas.PullDrive(drive);
  Cycle(world.nas);
  ASSERT_TRUE(StoredEntry(world.nas, other.uuid)["missing"].asBool());
  for (const std::string& drive : drives) world.nas.InsertDrive(drive);
  Cycle(world.nas);
  // Checked beforehand, so that finding the superblock after the removal means it was kept.
  ASSERT_TRUE(HasPartitionSuperblock(world.nas, world.cache.drives[0]));

  EXPECT_TRUE(world.Entry().Remove());
  EXPECT_FALSE(StoredEntry(world.nas, world.cache.uuid).isNull());
  EXPECT_FALSE(StoredEntry(world.nas, other.uuid).isNull());
  // With a user left, the cache keeps everything: its entry, its id, its configuration and the
  // superblocks on its drives.
  EXPECT_EQ(Released(world.nas, 3), 0u);
  EXPECT_TRUE(world.nas.Events("flashcache_config_delete").empty());
  EXPECT_TRUE(HasPartitionSuperblock(world.nas, world.cache.drives[0])) << "the cache holds the other pool's data";
  EXPECT_FALSE(HasPartitionSuperblock(world.nas, world.pool.drives[0])) << "the removed pool's own drives are cleared";
  // Three arrays were waiting for assembly. The removed pool's can no longer be found once its
  // superblocks are cleared, which leaves two.
  EXPECT_EQ(world.nas.AssembleReturnedArrays(), 2) << "the other pool's array and the cache's";
}
