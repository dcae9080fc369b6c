// Questions answered from the space table: drives, locations, volumes, missing spaces, and the
// exported functions, from C++ and from a caller compiled as C.
#include <gtest/gtest.h>

#include <memory>

#include "missing_space/detail.h"
#include "missing_space/exports.h"
#include "missing_space/exports_c.h"
#include "missing_space/fixture.h"

using namespace ZELO::QMX::STORAGE_MANAGER;
using zelo::test::BuiltSpace;
using zelo::test::Cycle;
using zelo::test::SimNas;
using zelo::test::LiveSpace;
using zelo::test::StoredEntry;

namespace {

using ListHolder = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;

// The strings are copied, so the result stays usable after the list is freed.
std::vector<std::string> Items(const QLIBSZLIST* list) {
  std::vector<std::string> items;
  for (int i = 0; i < QLIBCSzListCount(list); ++i) items.emplace_back(QLIBCSzListGet(list, i));
  return items;
}

// A present pool (sda, sdb) whose volume an SSD cache (sde) serves, and a pool (sdc, sdd) whose
// drives were pulled and slid back in without being assembled: missing, its drives present.
struct KnownSpaces {
  // The declaration order matters. The simulated NAS must exist before the spaces are built on it,
  // and drive names and ids are handed out in order: sda and sdb with reuse_1, sdc and sdd with
  // reuse_2, then sde with cache_1. The tests spell these names out.
  SimNas nas;
  BuiltSpace present = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace missing = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace cache = nas.AddSsdCache(1);
  KnownSpaces() {
    nas.AttachSsdCache(cache, present.volumes[0], 0);
    // Each of the three cycles has its part: the first records the spaces while they are live, the
    // second marks the pulled pool missing, and the third sees its drives present again while the
    // pool stays missing.
    Cycle(nas);
    for (const std::string& drive : missing.drives) nas.PullDrive(drive);
    Cycle(nas);
    for (const std::string& drive : missing.drives) nas.InsertDrive(drive);
    Cycle(nas);
  }
};

}  // namespace

// Both a partition path and a whole-disk path lead to the entry. An empty path, or a drive that is
// in no entry, gives an empty string.
TEST(SpaceTableQueries, DrivesAreAttributedToTheEntryWhoseOwnArraysHoldThem) {
  KnownSpaces world;
  EXPECT_EQ(MissingSpace::GetDriveUsedByStr("/dev/sdc5"), "reuse_2") << "a missing pool too";
  EXPECT_EQ(MissingSpace::GetDriveUsedByStr("/dev/sda"), "reuse_1");
  EXPECT_EQ(MissingSpace::GetDriveUsedByStr("/dev/sde"), "cache_1") << "not the pool the cache serves";
  EXPECT_EQ(MissingSpace::GetDriveUsedByStr(""), "");
  // The five drives so far end at sde, so the new one is sdf, and no entry holds it.
  world.nas.AddDrive();
  EXPECT_EQ(MissingSpace::GetDriveUsedByStr("/dev/sdf"), "");

  MissingSpace present(world.present.uuid);
  EXPECT_EQ(present.GetAllRaidDev().size(), 3u) << "its own members, then its cache's";
  EXPECT_EQ(present.GetCacheRaidInfo().size(), 1u);
  // One array each for the present pool, the missing pool and the cache. The array of the cache is
  // counted once, although the pool it serves lists it too.
  EXPECT_EQ(MissingSpace::GetRaidUUIDSet().size(), 3u);
  EXPECT_EQ(MissingSpace::GetAllMissingPoolID(), std::set<std::string>{"reuse_2"});
  EXPECT_EQ(present.GetMaxContainerId(), 0u);
  EXPECT_EQ(MissingSpace().GetMaxContainerId(), 0u);
}

TEST(SpaceTableQueries, AbnormalLocationsAreThoseOfMissingOrFailedMembers) {
  KnownSpaces world;
  // The fixture leaves these drives inserted, so they are pulled again to make their locations
  // abnormal. As the third and fourth drives they sit at 0-3 and 0-4.
  for (const std::string& drive : world.missing.drives) world.nas.PullDrive(drive);
  Cycle(world.nas);
  std::vector<std::string> locations;
  MissingSpace(world.missing.uuid).GetAbnormalDiskLocations(locations);
  EXPECT_EQ(locations, (std::vector<std::string>{"0-3", "0-4"}));
  std::string md;
  EXPECT_TRUE(MissingSpace(world.missing.uuid).HasDiskLocation("0-4", md));
  // On a match the array's device path is handed back through the second argument. Location 0-1
  // belongs to the other pool, so this entry denies it.
  EXPECT_EQ(md, "/dev/" + world.missing.arrays[0]);
  EXPECT_FALSE(MissingSpace(world.missing.uuid).HasDiskLocation("0-1", md));

  // The function creates the list itself, so a pointer that already holds one is refused and left
  // untouched. The caller starts from null and frees what it gets.
  QLIBSZLIST* existing = QLIBCSzListAlloc(4);
  QLIBSZLIST* kept = existing;
  EXPECT_FALSE(ZELOSpaceTableAbnormalDiskLocationEnum(&existing));
  EXPECT_EQ(existing, kept);
  QLIBCSzListFree(existing);
  QLIBSZLIST* found = nullptr;
  ASSERT_TRUE(ZELOSpaceTableAbnormalDiskLocationEnum(&found));
  ListHolder holder(found, QLIBCSzListFree);
  EXPECT_EQ(Items(found), (std::vector<std::string>{"0-3", "0-4"}));
}

TEST(SpaceTableQueries, VolumeIsMissingWithItsPoolOrWithoutItsFileSystem) {
  KnownSpaces world;
  const Json::Value missingVolume = StoredEntry(world.nas, world.missing.uuid)["volumes"][0];
  EXPECT_TRUE(MissingSpace::IsVolumeMissing(missingVolume["mnt_path"].asString()));
  EXPECT_FALSE(MissingSpace::IsVolumeMissing(world.present.volumes[0]));
  // A path the table does not know is not reported as missing, and neither is an empty one.
  EXPECT_FALSE(MissingSpace::IsVolumeMissing("/volume99"));
  EXPECT_FALSE(MissingSpace::IsVolumeMissing(""));
  // Only the volume listing is emptied; the pool itself is still there. That is the second way for
  // a volume to be missing: its entry exists but its file system does not.
  world.nas.Mutate([](Json::Value& w) { w["volumes"] = Json::Value(Json::arrayValue); });  // unmounted
  EXPECT_TRUE(MissingSpace::IsVolumeMissing(world.present.volumes[0]));
  // This question looks at the table alone, so a volume of a missing pool still counts as known.
  EXPECT_TRUE(ZELOSpaceTableHasVolume(missingVolume["uuid"].asCString()));
  EXPECT_FALSE(ZELOSpaceTableHasVolume("no-such-volume"));
}

TEST(SpaceTableQueries, DriveIsIdleOnlyWhenNoKnownSpaceCarriesItAndTheTableReads) {
  SimNas nas;
  nas.AddDrives(2);
  EXPECT_TRUE(ZELOSpaceTableCheckDiskIdle("/dev/sda")) << "empty table";
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  for (const std::string& drive : pool.drives) nas.PullDrive(drive);
  Cycle(nas);
  // One of the two drives returns and no cycle runs, so nothing live claims it. Only the table can
  // say that it belongs to a pool.
  nas.InsertDrive(pool.drives[0]);
  EXPECT_FALSE(ZELOSpaceTableCheckDiskIdle(("/dev/" + pool.drives[0]).c_str())) << "a drive of a missing pool";
  EXPECT_TRUE(ZELOSpaceTableCheckDiskIdle("/dev/sda1"));
  nas.WriteFile(MissingSpace::kTableFile, "[{");
  nas.WriteFile(MissingSpace::kRunTableFile, "[{");
  // The same drive was idle a moment ago; nothing changed but the readability of the table.
  // Calling it idle could let a drive of a missing pool be reused.
  EXPECT_FALSE(ZELOSpaceTableCheckDiskIdle("/dev/sda")) << "an unreadable table may hold any drive";
  // The table is still unreadable, so the refusal for sdb would come either way. The log line is
  // what shows that the drive's serial could not be found.
  nas.Mutate([](Json::Value& w) { w["drives"][1]["cache"]["serial"] = Json::Value(); });
  EXPECT_FALSE(ZELOSpaceTableCheckDiskIdle("/dev/sdb"));
  EXPECT_TRUE(nas.LogContains("Failed to get disk serial by cache of [/dev/sdb]"));
}

// An unreadable table may hold missing spaces: the questions say so (and log it), as the
// drive-idle question already does, instead of answering from an empty table.
TEST(SpaceTableQueries, AnUnreadableTableAnswersOnTheSafeSide) {
  SimNas nas;
  nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  // The pool is healthy, so both answers are no while the table can be read. That makes the yes
  // further down the effect of the damage alone.
  EXPECT_FALSE(ZELOSpaceTableHasMissingSpace());
  EXPECT_FALSE(ZELOSpaceTableHasMissingPool());
  // Both copies have to be damaged, because a single bad one would be covered by the other.
  nas.WriteFile(MissingSpace::kTableFile, "[{");
  nas.WriteFile(MissingSpace::kRunTableFile, "[{");
  EXPECT_TRUE(ZELOSpaceTableHasMissingSpace());
  EXPECT_TRUE(ZELOSpaceTableHasMissingPool());
  QLIBSZLIST* uuids = nullptr;
  // Here -1 means unknown, unlike the 0 for a readable table without missing caches. No list is
  // handed over, so there is nothing to free.
  EXPECT_EQ(ZELOSpaceMissingCacheSSDUUIDEnum(&uuids), -1);
  EXPECT_EQ(uuids, nullptr);
  EXPECT_TRUE(nas.LogContains("the space table cannot be read"));
}

TEST(SpaceTableQueries, ListsOfMissingCachesAndUnusedFailedDrives) {
  KnownSpaces world;
  QLIBSZLIST* uuids = nullptr;
  EXPECT_EQ(ZELOSpaceMissingCacheSSDUUIDEnum(&uuids), 0);
  ASSERT_NE(uuids, nullptr) << "an empty list is handed over";
  EXPECT_EQ(QLIBCSzListCount(uuids), 0);
  QLIBCSzListFree(uuids);
  world.nas.PullDrive(world.cache.drives[0]);
  Cycle(world.nas);
  // The old list was freed above, so the pointer is set back to null before it is used for a new
  // result.
  uuids = nullptr;
  EXPECT_EQ(ZELOSpaceMissingCacheSSDUUIDEnum(&uuids), 1);
  ListHolder holder(uuids, QLIBCSzListFree);
  EXPECT_EQ(Items(uuids), std::vector<std::string>{world.cache.uuid});
  EXPECT_TRUE(ZELOSpaceTableHasMissingSpace());

  // No cycle follows, so the space is live but has no entry. The item already in the list shows
  // that a failed call neither clears nor extends what the caller had.
  world.nas.AddRaidPool(2, RAID_TYPE_1);  // not in the table yet
  auto unknown = LiveSpace("/dev/vg3");
  QLIBSZLIST* list = QLIBCSzListAlloc(4);
  QLIBCSzListPush(&list, "keep");
  EXPECT_FALSE(ZELOSpaceTableGetUnusedFailedDisks(unknown.get(), &list));
  EXPECT_EQ(Items(list), std::vector<std::string>{"keep"});
  QLIBCSzListFree(list);
}

TEST(SpaceTableQueries, SkipOnAssembleIsAnsweredByTheEntryOfTheArray) {
  KnownSpaces world;
  const std::string raid = StoredEntry(world.nas, world.missing.uuid)["raids"][0]["uuid"].asString();
  EXPECT_FALSE(ZELOSpaceTableRaidShouldSkipAssemble(raid.c_str()));
  // The setter is called on a temporary, so the flag has to reach the table by that call itself.
  // The exported question then finds it by the uuid of the array.
  MissingSpace(world.missing.uuid).SetSkipOnAssemble(true);
  EXPECT_TRUE(ZELOSpaceTableRaidShouldSkipAssemble(raid.c_str()));
  EXPECT_FALSE(ZELOSpaceTableRaidShouldSkipAssemble("no-such-array"));
}

TEST(SpaceTableQueries, MemberStatusInALiveArray) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  // The second member is sdb5, so the same array has one working and one failed member to ask
  // about. The expected answers are 1 for the working one, 2 for the failed one, and 32 both for a
  // device outside the array and for no array at all.
  nas.Mutate([](Json::Value& w) { w["arrays"][0]["members"][1]["state"] = RAID_DISK_FAILED; });
  std::unique_ptr<_tag_raid_info_, decltype(&RAIDInfoFree)> raid(zelo::test::LiveArray(pool.arrays[0]), RAIDInfoFree);
  EXPECT_EQ(GetDevStatusInRaid(raid.get(), "/dev/sda5"), 1);
  EXPECT_EQ(GetDevStatusInRaid(raid.get(), "/dev/sdb5"), 2);
  EXPECT_EQ(GetDevStatusInRaid(raid.get(), "/dev/sdz5"), 32);
  EXPECT_EQ(GetDevStatusInRaid(nullptr, "/dev/sda5"), 32);
}

TEST(SpaceTableQueries, SuperblocksAreClearedOnlyWhereTheyAreTheRecordsOwn) {
  KnownSpaces world;
  // The record is a copy, so it still describes the array after its superblocks are cleared, and
  // the second call can compare it with the now blank devices.
  const RaidInfoRecord missing = MissingSpace(world.missing.uuid).GetPoolRaidInfo()[0];
  QLIBSZLIST* cleared = QLIBCSzListAlloc(2);
  ASSERT_TRUE(CleanRaidSuperblocks(missing, &cleared));
  EXPECT_EQ(Items(cleared), (std::vector<std::string>{"/dev/sdc5", "/dev/sdd5"}));
  _tag_raid_sb_ sb{};
  EXPECT_EQ(RAIDSBGet("/dev/sdc5", &sb), 0);
  EXPECT_FALSE(CleanRaidSuperblocks(missing, &cleared)) << "nothing of the record is left on them";
  EXPECT_TRUE(world.nas.LogContains("md super block on /dev/sdc5 is not consistent with space table"));
  // The refused call added nothing, so the list names only devices that were really cleared.
  EXPECT_EQ(QLIBCSzListCount(cleared), 2);
  // Here the superblocks do match the record, but the array is running. The clean-up fails on the
  // busy members instead of on a mismatch.
  const RaidInfoRecord live = MissingSpace(world.present.uuid).GetPoolRaidInfo()[0];
  EXPECT_FALSE(CleanRaidSuperblocks(live, &cleared)) << "members of a running array are busy";
  EXPECT_TRUE(world.nas.LogContains("failed to clean md super block on /dev/sda5"));
  QLIBCSzListFree(cleared);
}

TEST(SpaceTableExports, AnswerACallerCompiledAsC) {
  KnownSpaces world;
  // In the present pool sdb5 failed, and a failed drive sdf left its slot.
  const std::string spare = world.nas.AddDrive();
  // Two failed members of different kinds: sdb5 keeps its place in the array, while the added sdf5
  // has slot -1. Only the second kind counts as unused in the answers below.
  world.nas.Mutate([&](Json::Value& w) {
    w["arrays"][0]["members"][1]["state"] = RAID_DISK_FAILED;
    Json::Value left;
    left["dev"] = "/dev/" + spare + "5";
    left["slot"] = -1;
    left["state"] = RAID_DISK_FAILED;
    w["arrays"][0]["members"].append(left);
  });
  Cycle(world.nas);  // sdb is now recorded as faulty
  world.nas.WriteFile(MissingSpace::kReadyMarker, "");
  const std::string raid = StoredEntry(world.nas, world.missing.uuid)["raids"][0]["uuid"].asString();
  MissingSpace(world.missing.uuid).SetSkipOnAssemble(true);
  const std::string volume = StoredEntry(world.nas, world.present.uuid)["volumes"][0]["uuid"].asString();
  auto space = LiveSpace(world.present.path);
  QLIBSZLIST* failed = QLIBCSzListAlloc(4);
  // The structure holds plain pointers, so the strings, the space and the list have to outlive the
  // call. The list is passed by address because adding to it may move it.
  CSpaceTableQuestions questions{volume.c_str(), "/dev/sdb5", "/dev/sdb", raid.c_str(), space.get(), &failed};
  CSpaceTableAnswers answers{};
  AskSpaceTableFromC(&questions, &answers);
  // The holder takes the list only after the call, since the pointer may have changed during it.
  ListHolder failedHolder(failed, QLIBCSzListFree);
  ListHolder caches(answers.cacheUuids, QLIBCSzListFree);
  ListHolder locations(answers.locations, QLIBCSzListFree);
  EXPECT_TRUE(answers.ready);
  EXPECT_TRUE(answers.hasVolume);
  EXPECT_TRUE(answers.unusedFailed);
  // Only sdf is listed, and as a whole disk although the member was a partition. The failed sdb
  // still has its slot and is left out.
  EXPECT_EQ(Items(failed), std::vector<std::string>{"/dev/" + spare});
  EXPECT_TRUE(answers.devFaulty);
  EXPECT_FALSE(answers.diskError) << "sdb is failed and not in use";
  EXPECT_TRUE(answers.diskFaulty);
  EXPECT_FALSE(answers.diskIdle);
  EXPECT_TRUE(answers.missingSpace);
  EXPECT_TRUE(answers.missingPool);
  EXPECT_TRUE(answers.skipAssemble);
  EXPECT_EQ(answers.missingCaches, 0);
  EXPECT_EQ(Items(answers.cacheUuids), std::vector<std::string>{});
  EXPECT_TRUE(answers.locationsGiven);
  // The missing pool adds no location, because its two drives are back in their bays.
  EXPECT_EQ(Items(answers.locations), std::vector<std::string>{"0-2"}) << "the failed member of the present pool";
  EXPECT_TRUE(answers.nullsRefused);
}
