// The update cycle against the simulated NAS: live pools and caches recorded, pools whose drives
// are pulled turn missing and are announced once, returning pools, deleted spaces and unused
// caches dropped, a failed listing changing nothing.
#include <gtest/gtest.h>

#include "missing_space/exports.h"
#include "missing_space/fixture.h"
#include "space_lib/space_lib.h"
#include "support/pool_growth.h"
#include "zelo/sim.h"
#include "zelo/space_resource.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::BuiltSpace;
using zelo::test::Cycle;
using zelo::test::Notifications;
using zelo::test::SimNas;
using zelo::test::StoredEntry;
using zelo::test::SpaceRecord;
using zelo::test::TableFile;
using zelo::test::WaitFor;

namespace {

const char* const kMissingTag = "StgMgrDetectedPoolMissing";
const char* const kAssembleTag = "StgMgrMissingPoolCanAssembleNotification";

// Changes the drives only. The table learns of it at the next Cycle, so a test can set up several
// changes that one cycle then sees together.
void PullAll(SimNas& nas, const BuiltSpace& space) {
  for (const std::string& drive : space.drives) nas.PullDrive(drive);
}

// Puts the drives back without starting their arrays. A pool stays missing after this until
// AssembleReturnedArrays has run and another Cycle has recorded it.
void InsertAll(SimNas& nas, const BuiltSpace& space) {
  for (const std::string& drive : space.drives) nas.InsertDrive(drive);
}

// A child process that deletes the space; its pid.
pid_t DeletingChild(const std::string& path) {
  // The deletion runs in a child because the fault set by ExitAt ends the whole process. The
  // parent survives and can look at what the half-done deletion left behind.
  const pid_t pid = fork();
  if (pid == 0) {
    (void)Space(path).Delete();
    // Reached only if the deletion returned, so exit code 0 cannot be mistaken for the 9 of an
    // injected exit. _exit also skips the exit handlers and stream buffers copied from the test
    // process, which exit would run and flush a second time.
    _exit(0);
  }
  return pid;
}

}  // namespace

TEST(SpaceTableUpdate, RecordsEveryLivePoolAndCacheWithMembersVolumesAndBinding) {
  SimNas nas;
  // Four drives and two volumes, which are the counts checked for devs and volumes below.
  BuiltSpace pool = nas.AddHybridPool(4, 2);
  BuiltSpace cache = nas.AddSsdCache(2);
  nas.AttachSsdCache(cache, pool.volumes[0], 1);
  Json::Value table = Cycle(nas);
  ASSERT_EQ(table.size(), 2u);
  // What a cycle returns must be what it stored in the persistent file, not just a result held in
  // memory.
  EXPECT_EQ(TableFile(nas, MissingSpace::kTableFile), table);

  Json::Value entry = StoredEntry(nas, pool.uuid);
  EXPECT_EQ(entry["id"].asString(), "reuse_1");
  EXPECT_EQ(entry["num_id"].asInt(), 1);
  EXPECT_FALSE(entry["missing"].asBool());
  EXPECT_TRUE(entry["can_assemble"].asBool());
  ASSERT_EQ(entry["raids"].size(), 1u);
  const Json::Value& raid = entry["raids"][0];
  EXPECT_EQ(raid["md_path"].asString(), "/dev/" + pool.arrays[0]);
  EXPECT_EQ(raid["level_str"].asString(), "raid_5");
  ASSERT_EQ(raid["devs"].size(), 4u);
  // Index 1 is the second drive: device sdb with its partition 5, bay 0-2, shown as Disk 2.
  // Members are recorded by partition path, while serial, bay and vendor describe the whole drive.
  EXPECT_EQ(raid["devs"][1]["dev_path"].asString(), "/dev/sdb5");
  EXPECT_EQ(raid["devs"][1]["serial"].asString(), "SIM1001");
  EXPECT_EQ(raid["devs"][1]["loc"].asString(), "0-2");
  EXPECT_EQ(raid["devs"][1]["display_name"].asString(), "Disk 2");
  EXPECT_EQ(raid["devs"][1]["vendor"].asString(), "SIMVENDOR");
  EXPECT_TRUE(raid["devs"][1]["in_use"].asBool());
  ASSERT_EQ(entry["volumes"].size(), 2u);
  EXPECT_EQ(entry["volumes"][0]["mnt_path"].asString(), pool.volumes[0]);
  EXPECT_EQ(entry["volumes"][0]["id"].asString(), "volume_1");
  EXPECT_EQ(entry["volumes"][0]["cache_info"]["cache_uuid"].asString(), cache.uuid);
  EXPECT_EQ(entry["volumes"][0]["cache_info"]["cache_mode"].asInt(), 1);
  // Mode 1 above is the value given to AttachSsdCache. The second volume was never attached, and
  // mode 3 stands for no cache.
  EXPECT_EQ(entry["volumes"][1]["cache_info"]["cache_mode"].asInt(), 3);
  EXPECT_EQ(entry["vg_info"]["vg_path"].asString(), pool.path);
  Json::Value cacheEntry = StoredEntry(nas, cache.uuid);
  EXPECT_EQ(cacheEntry["id"].asString(), "cache_1");
  EXPECT_EQ(cacheEntry["reference_type"].asInt(), SPACE_REF_SSD_CACHE);
  // Recording a pool for the first time is no news: only a change of state is announced.
  EXPECT_TRUE(nas.Events("notification").empty());
}

TEST(SpaceTableUpdate, PulledPoolTurnsMissingOnceAndComesBackWhenItsDrivesReturn) {
  SimNas nas;
  // Stays plugged in throughout, to show that one pool turning missing leaves the others' entries
  // alone.
  BuiltSpace kept = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  PullAll(nas, pool);
  Cycle(nas);
  Json::Value entry = StoredEntry(nas, pool.uuid);
  EXPECT_TRUE(entry["missing"].asBool());
  EXPECT_FALSE(entry["can_assemble"].asBool());
  // The key is spelled this way in the stored table, so it has to be read with the same spelling.
  EXPECT_FALSE(entry["raids"][0]["assemembled"].asBool());
  EXPECT_TRUE(entry["raids"][0]["devs"][0]["missing"].asBool());
  EXPECT_TRUE(entry["raids"][0]["devs"][0]["in_use"].asBool());  // as it was last seen
  EXPECT_FALSE(StoredEntry(nas, kept.uuid)["missing"].asBool());
  ASSERT_EQ(Notifications(nas, kMissingTag).size(), 1u);
  // The number in the message is that of the second pool created, which is the one that was
  // pulled.
  EXPECT_EQ(Notifications(nas, kMissingTag)[0]["values"]["%POOL_ID%"].asString(), "2");
  ASSERT_EQ(zelo::test::EventsWith(nas, "log", "id", 0x13000115).size(), 1u);
  EXPECT_TRUE(ZELOSpaceTableHasMissingPool());
  // The entry is already missing when this cycle starts. Only the step from present to missing is
  // announced, so the count stays at one.
  Cycle(nas);
  EXPECT_EQ(Notifications(nas, kMissingTag).size(), 1u) << "announced again";

  // Its drives slide back in: still missing (nothing assembled it), but now assemblable.
  InsertAll(nas, pool);
  Cycle(nas);
  entry = StoredEntry(nas, pool.uuid);
  EXPECT_TRUE(entry["missing"].asBool());
  // The two flags are independent: missing tells that no live space stands behind the entry,
  // can_assemble that its drives would allow one to be built.
  EXPECT_TRUE(entry["can_assemble"].asBool());
  EXPECT_FALSE(entry["raids"][0]["devs"][0]["missing"].asBool());
  ASSERT_EQ(Notifications(nas, kAssembleTag).size(), 1u);
  EXPECT_TRUE(Notifications(nas, kAssembleTag)[0]["hyperlink"].asBool());
  // The same rule holds for the second message: it is sent when can_assemble turns true and not
  // again while it stays true.
  Cycle(nas);
  EXPECT_EQ(Notifications(nas, kAssembleTag).size(), 1u);

  ASSERT_EQ(nas.AssembleReturnedArrays(), 1);
  Cycle(nas);
  entry = StoredEntry(nas, pool.uuid);
  EXPECT_FALSE(entry["missing"].asBool());
  EXPECT_TRUE(entry["raids"][0]["assemembled"].asBool());
  EXPECT_FALSE(ZELOSpaceTableHasMissingPool());
  // Coming back sends no further message about the loss; the count is still the one from the first
  // cycle with the drives out.
  EXPECT_EQ(Notifications(nas, kMissingTag).size(), 1u);
}

// A cycle changes no drive: each fact of a drive's cache is asked once per cycle, however many
// arrays, locations and serial lookups name the drive, and a later cycle asks again.
TEST(SpaceTableUpdate, ACycleAsksEachDriveFactOnce) {
  SimNas nas;
  BuiltSpace present = nas.AddHybridPool(4, 2);
  BuiltSpace gone = nas.AddHybridPool(4, 2);
  Cycle(nas);
  // With one pool present and one gone, the cycle has to look up live members and also search by
  // serial for the absent ones. Both need facts of the same present drives.
  nas.PullDrives(gone);
  for (int cycle = 0; cycle < 2; ++cycle) {
    // Reset in each round, so the limits below hold for one cycle and not for the sum of both.
    zelo::sim::ResetCallCounts();
    MissingSpace::DoUpdateAll();
    // The present pool has four drives and three facts are read for each, so at most 3 * 4 = 12
    // calls, with nothing asked for the pulled drives.
    EXPECT_LE(zelo::sim::CallCount("ZELODiskCacheGet"), 3 * static_cast<int>(present.drives.size()))
        << "serial, model and vendor of each present drive, cycle " << cycle;
    // More than zero in the second round as well shows that the remembered facts end with their
    // cycle. Kept longer, they would hide a drive swapped between two cycles.
    EXPECT_GT(zelo::sim::CallCount("ZELODiskCacheGet"), 0) << "cycle " << cycle;
  }
  EXPECT_EQ(StoredEntry(nas, present.uuid)["missing"], false);
  EXPECT_EQ(StoredEntry(nas, gone.uuid)["missing"], true);
}

TEST(SpaceTableUpdate, FailedListingWritesAndAnnouncesNothing) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace cache = nas.AddSsdCache(1);
  nas.AttachSsdCache(cache, pool.volumes[0], 0);
  const Json::Value before = Cycle(nas);
  const std::string persistent = nas.ReadFile(MissingSpace::kTableFile);
  // A failed listing must not be read as an empty one: with no live space listed, the pool and the
  // cache would both look gone, and the pool would be announced as missing.
  nas.FailEvery("ZELOSpaceInfoEnum", 0x0500);  // the pool and cache listing goes through it
  EXPECT_EQ(Cycle(nas), before);
  EXPECT_EQ(nas.ReadFile(MissingSpace::kTableFile), persistent);
  EXPECT_TRUE(nas.Events("notification").empty());
  EXPECT_TRUE(nas.Events("resource_release").empty());
  EXPECT_TRUE(nas.LogContains("Failed to enum space info[0x0500 "));
}

// A deletion that died half-way leaves its space in building task 3: the cycle drops the entry
// without announcing it, while building task 19 keeps it and it turns missing.
TEST(SpaceTableUpdate, SpaceBeingDeletedIsDroppedWhileTheOtherDeletionTaskKeepsIt) {
  SimNas nas;
  BuiltSpace deleting = nas.AddRaidPool(2, RAID_TYPE_1, 0);
  BuiltSpace other = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  nas.ExitAt("ZELOSpaceDelete:remove", 1, 9);
  // Exit code 9 proves that the child died at the injected point and did not finish the deletion.
  ASSERT_EQ(WaitFor(DeletingChild(deleting.path)), 9);
  nas.ClearFaults();
  ASSERT_EQ(SpaceRecord(nas, deleting.path)["task"].asInt(), 3) << "the deletion died while it ran";
  Json::Value task;
  task["task"] = 19;
  // Only the building task is changed; the drives of this pool stay in. It turns missing because
  // of the task alone.
  nas.SetSpace(other.path, task);
  Cycle(nas);
  EXPECT_TRUE(StoredEntry(nas, deleting.uuid).isNull());
  EXPECT_TRUE(StoredEntry(nas, other.uuid)["missing"].asBool());
  // Two spaces left the live listing but there is one message, and it belongs to the pool in task
  // 19.
  EXPECT_EQ(Notifications(nas, kMissingTag).size(), 1u);
}

// A completed deletion takes the entry with it: the next cycle has nothing to announce.
TEST(SpaceTableUpdate, DeletedSpaceIsNotTakenForAMissingOne) {
  SimNas nas;
  BuiltSpace deleted = nas.AddRaidPool(2, RAID_TYPE_1, 0);
  Cycle(nas);
  ASSERT_TRUE(Space(deleted.path).Delete());
  // Checked before the next cycle, so it is the deletion itself that took the entry out and not
  // the update.
  EXPECT_TRUE(StoredEntry(nas, deleted.uuid).isNull());
  Cycle(nas);
  EXPECT_TRUE(StoredEntry(nas, deleted.uuid).isNull());
  EXPECT_TRUE(Notifications(nas, kMissingTag).empty());
}

// A deletion killed before the platform took the pool leaves the pool, whose deleter is gone:
// its entry loses the deletion's record, and the pool turns missing as any other would.
TEST(SpaceTableUpdate, PoolThatOutlivedItsKilledDeletionCanStillGoMissing) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 0);
  Cycle(nas);
  // The child dies as it reaches the platform's delete call, after its pid was written to the
  // table and before the pool was touched.
  nas.ExitAt("ZELOSpaceDeleteByInfo", 1, 9);
  const pid_t pid = DeletingChild(pool.path);
  // Waiting also reaps the child. Until then its pid would still belong to an existing process,
  // and the cycle could not tell that the deleter is gone.
  ASSERT_EQ(WaitFor(pid), 9);
  nas.ClearFaults();
  ASSERT_EQ(StoredEntry(nas, pool.uuid)["deleting_pid"].asInt(), pid) << "recorded before the platform was asked";
  // The pool is still listed and its recorded deleter no longer exists, so this cycle drops
  // deleting_pid and treats the entry as an ordinary one.
  Cycle(nas);
  EXPECT_FALSE(StoredEntry(nas, pool.uuid).isMember("deleting_pid"));
  // With the record still in place, the loss of the pool could be taken for the end of its
  // deletion and pass without a message.
  PullAll(nas, pool);
  Cycle(nas);
  EXPECT_TRUE(StoredEntry(nas, pool.uuid)["missing"].asBool());
  EXPECT_EQ(Notifications(nas, kMissingTag).size(), 1u);
}

// An entry whose space is gone and whose id a live space holds stands for nothing: the platform
// gave the id back with its space. It leaves the table unannounced, whatever left it there.
TEST(SpaceTableUpdate, OneIdNeverStandsForTwoEntries) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 0);
  Json::Value table = Cycle(nas);
  // Copies everything from the live pool's entry, its id included. Only the uuid is new, and no
  // live space has it.
  Json::Value ghost = table[0];
  ghost["uuid"] = "0bad0000-0000-4000-8000-000000000001";
  table.append(ghost);
  // Both copies of the table get the extra entry, so the cycle meets it whichever of the two it
  // reads.
  for (const char* file : {MissingSpace::kTableFile, MissingSpace::kRunTableFile})
    nas.WriteFile(file, zelo::toString(table));
  table = Cycle(nas);
  // The entry backed by the live space is the one that stays. Had the other been kept, it would
  // have been marked missing, and a later release of it would give back an id still in use.
  ASSERT_EQ(table.size(), 1u) << zelo::toString(table);
  EXPECT_EQ(table[0]["uuid"].asString(), pool.uuid);
  EXPECT_FALSE(table[0]["missing"].asBool());
  EXPECT_TRUE(Notifications(nas, kMissingTag).empty());
}

TEST(SpaceTableUpdate, CacheThatNoPoolUsesIsDroppedAndReleasedOnlyWhenMissing) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace cache = nas.AddSsdCache(2);
  BuiltSpace spare = nas.AddSsdCache(1);  // serves nothing
  nas.AttachSsdCache(cache, pool.volumes[0], 0);
  Cycle(nas);
  EXPECT_FALSE(StoredEntry(nas, cache.uuid).isNull());
  // Dropped although the cache is present: a cache is kept in the table only as long as some
  // pool's volume is bound to it.
  EXPECT_TRUE(StoredEntry(nas, spare.uuid).isNull());
  EXPECT_TRUE(nas.LogContains("non-used cache space [" + spare.path + "] is removed from space table"));
  EXPECT_TRUE(nas.Events("resource_release").empty()) << "a present cache keeps its resources";

  // The cache's SSDs go, then the pool is deleted: nothing uses the missing cache any more.
  PullAll(nas, cache);
  Cycle(nas);
  EXPECT_TRUE(StoredEntry(nas, cache.uuid)["missing"].asBool());
  EXPECT_TRUE(Notifications(nas, kMissingTag).empty()) << "a missing cache is never announced";
  Json::Value task;
  task["task"] = 3;
  // Task 3 marks the pool as being deleted, so the next cycle drops its entry, and with it goes
  // the last binding to the missing cache.
  nas.SetSpace(pool.path, task);
  // One cycle does both steps: the pool's entry leaves first, then the cache is found unused and
  // leaves too. Being missing, it also gives back its id and its array, unlike the spare cache
  // above.
  Cycle(nas);
  EXPECT_TRUE(TableFile(nas).empty());
  auto released = zelo::test::EventsWith(nas, "resource_release", "type", 3);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0]["key"].asString(), "cache_1");
  // For a cache the extra value is its uuid, where the release of a pool's id carries the space
  // path.
  EXPECT_EQ(released[0]["extra"].asString(), cache.uuid);
  EXPECT_EQ(zelo::test::EventsWith(nas, "resource_release", "type", 4).size(), 1u);
}

TEST(SpaceTableUpdate, WriteCacheThatCannotAssembleKeepsItsPoolFromAssembling) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 2);
  BuiltSpace writeCache = nas.AddSsdCache(1);
  BuiltSpace readCache = nas.AddSsdCache(1);
  // The last argument is the cache mode: 1 makes this a write cache, 0 makes the other one
  // read-only. Each serves one volume of the same pool, so the two kinds can be told apart.
  nas.AttachSsdCache(writeCache, pool.volumes[0], 1);
  nas.AttachSsdCache(readCache, pool.volumes[1], 0);
  Cycle(nas);
  PullAll(nas, pool);
  PullAll(nas, writeCache);
  PullAll(nas, readCache);
  Cycle(nas);
  InsertAll(nas, pool);
  // Everything is back except the write cache, so it alone can be what holds the pool back.
  InsertAll(nas, readCache);
  Cycle(nas);
  EXPECT_FALSE(StoredEntry(nas, pool.uuid)["can_assemble"].asBool()) << "its write cache is still gone";
  EXPECT_TRUE(Notifications(nas, kAssembleTag).empty());
  InsertAll(nas, writeCache);
  // The calls are counted for this cycle alone. The table has two copies and each write replaces a
  // copy by rename, so one write per cycle gives 2; storing the assembly result separately would
  // give more.
  zelo::sim::ResetCallCounts();
  MissingSpace::DoUpdateAll();
  // The online-assembly check belongs to the cycle's one write of the table.
  EXPECT_EQ(zelo::sim::CallCount("file:rename"), 2) << "each copy of the table is replaced once";
  EXPECT_TRUE(StoredEntry(nas, pool.uuid)["can_assemble"].asBool());
  EXPECT_EQ(Notifications(nas, kAssembleTag).size(), 1u) << "only the pool is announced";
}

TEST(SpaceTableUpdate, MissingPoolMemberIsFoundAgainBySerialInAnotherBay) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  PullAll(nas, pool);
  Cycle(nas);
  nas.InsertDrive(pool.drives[0]);
  // The drive returns under another device name, so its old path no longer leads to it. The serial
  // is what still ties it to the entry.
  const std::string renamed = nas.MoveDrive(pool.drives[0], 7);
  Cycle(nas);
  const Json::Value devs = StoredEntry(nas, pool.uuid)["raids"][0]["devs"];
  // The recorded path follows the drive to its new name and keeps the partition number 5. The
  // member that did not return keeps its last known path and stays missing.
  EXPECT_EQ(devs[0]["dev_path"].asString(), "/dev/" + renamed + "5");
  EXPECT_FALSE(devs[0]["missing"].asBool());
  EXPECT_EQ(devs[1]["dev_path"].asString(), "/dev/" + pool.drives[1] + "5");
  EXPECT_TRUE(devs[1]["missing"].asBool());
}

TEST(SpaceTableUpdate, LocationTakenByAnotherDriveIsCleared) {
  SimNas nas;
  BuiltSpace gone = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  PullAll(nas, gone);
  zelo::test::PoolSpec spec;
  spec.drives = 2;
  spec.devType = SPACE_DEV_RAID;
  spec.level = RAID_TYPE_1;
  BuiltSpace fresh = nas.AddPool(spec);
  nas.MoveDrive(fresh.drives[0], 1);  // into the first bay of the missing pool
  Cycle(nas);
  const Json::Value devs = StoredEntry(nas, gone.uuid)["raids"][0]["devs"];
  // The first member's bay now holds a drive of the fresh pool, so keeping the old location would
  // point to the wrong disk. The second member's bay was not taken, and its 0-2 stays.
  EXPECT_EQ(devs[0]["loc"].asString(), "");
  EXPECT_EQ(devs[1]["loc"].asString(), "0-2");
  std::string md;
  // A lookup for the empty location finds the cleared member and returns the path of its array in
  // md.
  EXPECT_TRUE(MissingSpace(gone.uuid).HasDiskLocation("", md));
  EXPECT_EQ(md, "/dev/" + gone.arrays[0]);
}

TEST(SpaceTableUpdate, PassiveHighAvailabilityNodeMarksNothingMissing) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  // High availability has to be supported and running, and this node has to be the passive one. On
  // such a node, a pool that cannot be seen does not count as lost.
  nas.Mutate([](Json::Value& w) {
    w["support"]["support_ha"] = 1;
    w["unit"]["ha"]["running"] = true;
    w["unit"]["ha"]["active"] = false;
  });
  PullAll(nas, pool);
  Cycle(nas);
  EXPECT_FALSE(StoredEntry(nas, pool.uuid)["missing"].asBool());
  EXPECT_TRUE(Notifications(nas, kMissingTag).empty());
}

TEST(SpaceTableUpdate, PresentPoolThatBecomesAssemblableAgainIsNotAnnounced) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  const std::string raid = StoredEntry(nas, pool.uuid)["raids"][0]["uuid"].asString();
  // Forces the platform's status answer for this one array, found by its uuid, while its drives
  // stay in. The pool remains present but can_assemble turns false.
  nas.Mutate([&](Json::Value& w) { w["decisions"]["SpaceCtrlRAIDObjStatusCheck"][raid] = 4; });
  Cycle(nas);
  EXPECT_FALSE(StoredEntry(nas, pool.uuid)["can_assemble"].asBool());
  // With the forced answer gone the flag goes from false back to true, the same step that is
  // announced for a missing pool.
  nas.Mutate([](Json::Value& w) { w.removeMember("decisions"); });
  Cycle(nas);
  EXPECT_TRUE(StoredEntry(nas, pool.uuid)["can_assemble"].asBool());
  EXPECT_TRUE(Notifications(nas, kAssembleTag).empty()) << "only a missing pool has something to assemble";
}

TEST(SpaceTableUpdate, RunsOnlyOnceBootedAndNotWhileAnotherProcessRunsIt) {
  SimNas nas;
  nas.AddRaidPool(2, RAID_TYPE_1);
  nas.Mutate([](Json::Value& w) { w["unit"]["boot_step"] = 3; });
  // UpdateAll is the guarded way in, while DoUpdateAll, called directly in other tests, runs the
  // cycle itself. At boot step 3 it returns without writing a table; step 4 lets it through.
  MissingSpace::UpdateAll();
  EXPECT_FALSE(nas.Exists(MissingSpace::kRunTableFile));
  nas.Mutate([](Json::Value& w) { w["unit"]["boot_step"] = 4; });

  // Declared before other because both callbacks refer to it: the check fills it in and the
  // matching done call has to hand the same token back.
  int token = -1;
  // A result of 1 from the check means the slot was granted. The child then holds it until
  // Release, so the refusal comes from another process and not from an earlier call in this one.
  zelo::test::ChildHolder other([&] { return ZELOStgCoreDebounceCheck(4, 0, &token) == 1; },
                                [&] { return ZELOStgCoreDebounceDone(4, token) == 0; });
  ASSERT_TRUE(other.Took()) << "another process runs the cycle for longer than the debounce window";
  MissingSpace::UpdateAll();
  EXPECT_FALSE(nas.Exists(MissingSpace::kRunTableFile)) << "refused";
  EXPECT_EQ(other.Release(), 0);
  // Runs only after the child has given the slot back. The table with its one pool shows that the
  // refusal was temporary, and that the exported function leads to the same update.
  ZELOSpaceTableUpdateAll();
  EXPECT_EQ(TableFile(nas).size(), 1u);
}
