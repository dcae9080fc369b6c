// Changes the storage core asks of the table: a deleted volume or LUN with the SSD cache only it
// used, a deactivated drive, an entry's new UUID, members whose error state was cleared.
#include <gtest/gtest.h>

#include "missing_space/ops_fixture.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using namespace zelo::test;

namespace {

// Counts releases of one kind. The kind 3 used below goes from 0 to 1 at the moment the cache's
// entry disappears.
size_t Released(const SimNas& nas, int kind) { return EventsWith(nas, "resource_release", "type", kind).size(); }

// The volume's uuid in the pool's stored entry.
std::string VolumeUuid(const MissingMirror& world, int index) {
  return StoredEntry(world.nas, world.pool.uuid)["volumes"][index]["uuid"].asString();
}

}  // namespace

TEST(SpaceTableVolumeRemoval, CacheGoesOnlyWithTheLastVolumeItServes) {
  MissingMirror world(true, 2);
  // Both UUIDs are read before anything is removed. Removing the volume at index 0 moves the other
  // one into its place, so index 1 would no longer find it.
  const std::string first = VolumeUuid(world, 0), second = VolumeUuid(world, 1);

  MissingSpace::RemoveVolume(first);
  Json::Value pool = StoredEntry(world.nas, world.pool.uuid);
  ASSERT_EQ(pool["volumes"].size(), 1u);
  EXPECT_EQ(pool["volumes"][0]["uuid"].asString(), second);
  EXPECT_FALSE(StoredEntry(world.nas, world.cache.uuid).isNull()) << "the other volume still uses the cache";
  EXPECT_EQ(Released(world.nas, 3), 0u);

  // No volume is left to use the cache after this call, so its entry goes and its resource is
  // released exactly once.
  MissingSpace::RemoveVolume(second);
  EXPECT_TRUE(StoredEntry(world.nas, world.pool.uuid)["volumes"].empty());
  EXPECT_TRUE(StoredEntry(world.nas, world.cache.uuid).isNull());
  EXPECT_EQ(Released(world.nas, 3), 1u);
}

TEST(SpaceTableVolumeRemoval, UuidNoRecordCarriesLeavesTheTableAsItWas) {
  MissingMirror world(true, 2);
  const Json::Value table = TableFile(world.nas);
  // The UUID is well formed but belongs to no volume, so what is tested is the lookup that finds
  // nothing, with neither a changed table nor a release.
  MissingSpace::RemoveVolume("5a1e9999-0000-4000-8000-000000009999");
  EXPECT_EQ(TableFile(world.nas), table);
  EXPECT_TRUE(world.nas.Events("resource_release").empty());
}

TEST(SpaceTableDriveRemoval, DriveBecomesAPlaceholderAndAssemblyIsJudgedAgainSilently) {
  MissingMirror world;
  world.BringBack();
  ASSERT_TRUE(world.Entry().CanOnlineAssemble());
  const std::string first = "/dev/" + world.pool.drives[0], second = "/dev/" + world.pool.drives[1];
  // Sets the flag by hand so that its removal can be observed. The later check asks whether the
  // key exists at all, since a flag stored as false would not do.
  world.nas.Mutate([](Json::Value& w) { w["drives"][0]["faulty_flag"] = true; });
  // The return of the drives may already have been announced, so the count is taken here and
  // compared at the end instead of being expected to be 0.
  const size_t announced = Notifications(world.nas, "StgMgrMissingPoolCanAssembleNotification").size();

  // The argument is the drive, such as /dev/sda, while the member is recorded by its partition,
  // /dev/sda5. The member keeps its slot, so the second drive is still found at index 1.
  EXPECT_TRUE(MissingSpace::RemoveRaidDev(first));
  auto members = world.Entry().GetPoolRaidInfo().at(0).devs;
  EXPECT_TRUE(members.at(0).missing);
  EXPECT_TRUE(members.at(0).dev_path.empty());
  EXPECT_EQ(members.at(1).dev_path, second + "5");
  EXPECT_FALSE(DriveRecord(world.nas, world.pool.drives[0]).isMember("faulty_flag"));
  EXPECT_TRUE(world.Entry().CanOnlineAssemble()) << "one half of the mirror still assembles";
  EXPECT_TRUE(world.nas.LogContains("Remove disk [" + first + "5] from missing space [" + world.pool.path + "]"));

  // With both halves of the mirror turned into placeholders no member is left to start the array
  // from, so the answer flips to no, still without a notification.
  EXPECT_TRUE(MissingSpace::RemoveRaidDev(second));
  EXPECT_FALSE(world.Entry().CanOnlineAssemble());
  EXPECT_EQ(Notifications(world.nas, "StgMgrMissingPoolCanAssembleNotification").size(), announced);
}

TEST(SpaceTableRename, EntryTakesTheNewUuidAndTheCycleMergesTheSpaceOfIt) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  const std::string renamed = "5a1e9999-0000-4000-8000-000000009999";
  Json::Value uuid;
  uuid["uuid"] = renamed;
  // The platform changes first and no cycle runs in between, so the table still knows the pool by
  // its old UUID. A single entry that is not missing then shows that the space was matched to the
  // renamed entry and not added as a second one.
  nas.SetSpace(pool.path, uuid);  // the platform gave the space a new UUID

  MissingSpace entry(pool.uuid);
  EXPECT_TRUE(entry.RenameUUID(renamed));
  EXPECT_EQ(entry.GetUUID(), renamed);
  EXPECT_TRUE(StoredEntry(nas, pool.uuid).isNull());
  EXPECT_FALSE(StoredEntry(nas, renamed)["missing"].asBool());
  EXPECT_EQ(TableFile(nas).size(), 1u);
  EXPECT_TRUE(Notifications(nas, "StgMgrDetectedPoolMissing").empty());
}

TEST(SpaceTableRename, UuidAnotherEntryHasIsRefusedAndBothStay) {
  SimNas nas;
  BuiltSpace first = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace second = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  const Json::Value table = TableFile(nas);
  // Entries are looked up by UUID, so two with the same one could no longer be told apart. The
  // refusal must leave both as they were.
  EXPECT_FALSE(MissingSpace(first.uuid).RenameUUID(second.uuid));
  EXPECT_TRUE(nas.LogContains("space table already holds [" + second.uuid + "]"));
  EXPECT_EQ(TableFile(nas), table);
}

TEST(SpaceTableRename, RefusalsChangeNothing) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  Cycle(nas);
  MissingSpace entry(pool.uuid);
  // The object was loaded while the entry existed and still holds its data. Writing that copy back
  // under the new UUID would revive an entry that was removed in the meantime.
  WriteTable(nas, Json::Value(Json::arrayValue));  // removed meanwhile
  const std::string renamed = "5a1e9999-0000-4000-8000-000000009999";
  EXPECT_FALSE(entry.RenameUUID(renamed));
  EXPECT_TRUE(TableFile(nas).empty()) << "a removed entry does not come back";
  // An empty UUID and an entry that holds no space are refused for different reasons, and the two
  // log messages tell them apart.
  EXPECT_FALSE(entry.RenameUUID(""));
  EXPECT_TRUE(nas.LogContains("Bad parameter"));
  EXPECT_FALSE(MissingSpace().RenameUUID(renamed));
  EXPECT_TRUE(nas.LogContains("Invalid space"));
}

TEST(SpaceTableMemberTransfer, OnlyTheExactRecordedPathTurnsNormal) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  nas.Mutate([](Json::Value& w) { w["arrays"][0]["members"][1]["state"] = RAID_DISK_FAILED; });
  Cycle(nas);
  // Loads a new object on each call, because the change is made through a static method on the
  // stored table and an older object could still show the former state.
  auto member = [&] { return MissingSpace(pool.uuid).GetPoolRaidInfo().at(0).devs.at(1); };
  ASSERT_TRUE(member().failed);

  // With sdb as the second drive, /dev/sdb leaves the member failed, and only /dev/sdb5, the path
  // recorded for the member, turns it normal.
  MissingSpace::TransferRaidDevToNormal({"/dev/" + pool.drives[1]});
  EXPECT_TRUE(member().failed) << "another path of the same drive";
  MissingSpace::TransferRaidDevToNormal({"/dev/" + pool.drives[1] + "5"});
  EXPECT_FALSE(member().failed);
  EXPECT_TRUE(member().in_use);
  EXPECT_FALSE(member().missing);
}
