// The RAID arrays and drives of a space as the listings show them: live members, members the
// space table remembers, drives a running build adds, suitable spares, and the drive names of
// a space and of its SSD caches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "zelo/buildfile.h"
#include "zelo/raid.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::BuiltSpace;
using zelo::test::PlatformSpace;
using zelo::test::SimNas;

namespace {

// Builds a member with just these three keys. The tests compare whole objects, so a key that the
// listing gains or loses fails them as well as a wrong value.
Json::Value Member(const std::string& id, const char* status, int slot) {
  Json::Value member(Json::objectValue);
  member["id"] = id;
  member["status"] = status;
  member["slot"] = slot;
  return member;
}

// Asks a fresh Space, with its default dump settings, for the arrays of one space. The platform's
// record is a temporary that lives until the end of the call's statement, so the pointer from
// get() must not be kept beyond it.
Json::Value RaidsOf(const std::string& path) {
  Space space;
  Json::Value out(Json::objectValue);
  space.ToJsonRaidInfo(PlatformSpace(path).get(), out);
  return out["raids"];
}

// Starts from an empty array, not null, so a space that adds no drives compares equal to an empty
// list.
Json::Value DisksOf(const std::string& path) {
  Json::Value disks(Json::arrayValue);
  Space::ToJsonDisks(disks, PlatformSpace(path).get());
  return disks;
}

// Keeps the order given. JSON arrays compare element by element, so tests using this helper check
// the order of the drives as well as their names.
Json::Value Names(const std::vector<std::string>& names) {
  Json::Value array(Json::arrayValue);
  for (const std::string& name : names) array.append(name);
  return array;
}

// Writes the progress record of a build on path that is adding drives (device paths or names).
void WriteBuild(const std::string& path, const std::vector<std::string>& drives) {
  // The ASSERT below leaves only this helper when the allocation fails; the calling test goes on
  // without a build file.
  _space_build_obj_* record = ZELOSpaceBuildFileObjAlloc();
  ASSERT_NE(record, nullptr);
  // Process 1 exists as long as the system runs, so the record names a living builder.
  record->pid = 1;
  record->building_task = SPACE_TASK_EXPAND_BY_DISK;
  record->building_step = SPACE_STEP_WAITING;
  std::snprintf(record->path, sizeof(record->path), "%s", path.c_str());
  // Each text goes in as given, with or without /dev/, so a test chooses the spelling that the
  // code under test has to handle.
  for (const std::string& drive : drives) QLIBCSzListPush(&record->drives, drive.c_str());
  // EXPECT, not ASSERT: a failed write must still reach the line that frees the record.
  EXPECT_EQ(ZELOSpaceBuildFileSet(record), 0);
  ZELOSpaceBuildFileObjFree(record);
}

}  // namespace

// RAID 6 survives the loss of two members, so with one of the five dropped and one pulled the
// array still runs on three. The two losses must show differently: the dropped drive is still in
// its bay and is listed, the pulled one is not.
TEST(RaidJson, DegradedArrayListsLiveMembersAndTheTableRemembersTheOneItDropped) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(5, RAID_TYPE_6);
  // The table has to see the array whole before the damage, or it would have no fifth member and
  // no slot 1 to remember.
  MissingSpace::UpdateAll();
  const std::string dropped = pool.drives[1], pulled = pool.drives[4];
  // md drops one member while its drive stays in the bay; another drive leaves its bay.
  ASSERT_EQ(RAIDDiskDeactivate(PlatformSpace(pool.path)->raid_list, ("/dev/" + dropped).c_str()), 0);
  nas.PullDrive(pulled);
  MissingSpace::UpdateAll();

  const Json::Value raids = RaidsOf(pool.path);
  ASSERT_EQ(raids.size(), 1u);
  const Json::Value& raid = raids[0];
  Json::Value devices(Json::arrayValue);
  // Live members come first, by slot, and the remembered one is appended after them. Slot 1
  // therefore stands behind slot 3, and sorting the listing by slot would break this comparison.
  devices.append(Member(pool.drives[0], "normal", 0));
  devices.append(Member(pool.drives[2], "normal", 2));
  devices.append(Member(pool.drives[3], "normal", 3));
  devices.append(Member(dropped, "data_detected", 1));  // the pulled drive is missing: not listed
  EXPECT_EQ(raid["devices"], devices);
  EXPECT_EQ(raid["raidPath"], "/dev/" + pool.arrays[0]);
  // The designed count stays at 5 while only the three live members count as normal; the
  // remembered member appears in devices but not in normalDevCount.
  EXPECT_EQ(raid["designedDiskCount"], 5);
  EXPECT_EQ(raid["normalDevCount"], 3);
  EXPECT_EQ(raid["hasParity"], true);
  EXPECT_EQ(raid["spares"], Json::Value(Json::arrayValue));
  // The size is a decimal text of bytes, not a JSON number.
  EXPECT_EQ(raid["minDevSize"], std::to_string(4000787030016ULL));
  // The dropped drive still holds the pool's data: it is one of its drives.
  EXPECT_EQ(DisksOf(pool.path), Names({pool.drives[0], dropped, pool.drives[2], pool.drives[3]}));
}

TEST(RaidJson, MemberStatesAndParityByLevel) {
  SimNas nas;
  const BuiltSpace mirror = nas.AddRaidPool(2, RAID_TYPE_1);
  const BuiltSpace stripe = nas.AddRaidPool(2, RAID_TYPE_0);
  // The array's member is the drive's name with 5 appended, yet the listing is expected to show
  // the bare drive name as its id.
  nas.SetMemberState(mirror.arrays[0], "/dev/" + mirror.drives[1] + "5", RAID_DISK_SPARE);

  const Json::Value mirrorRaid = RaidsOf(mirror.path)[0];
  EXPECT_EQ(mirrorRaid["devices"][1], Member(mirror.drives[1], "spare", 1));
  EXPECT_EQ(mirrorRaid["normalDevCount"], 1);  // a spare is no normal member
  EXPECT_EQ(mirrorRaid["hasParity"], false);
  EXPECT_EQ(RaidsOf(stripe.path)[0]["hasParity"], false);

  // A dump in MiB asks no size.
  Space mib;
  mib.SetDumpByMIB();
  Json::Value out(Json::objectValue);
  mib.ToJsonRaidInfo(PlatformSpace(mirror.path).get(), out);
  // Guards the next check: on an empty list, indexing would yield a null entry, and the absent
  // size would prove nothing.
  ASSERT_EQ(out["raids"].size(), 1u);
  EXPECT_FALSE(out["raids"][0].isMember("minDevSize"));
}

// Four spares are set up and one may be listed. The others each fail for a different reason: one
// is already in repair, one is too small, and one is assigned to another pool.
TEST(RaidJson, StandbySparesSuitableForTheArrayAreListed) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  const BuiltSpace other = nas.AddRaidPool(3, RAID_TYPE_5);
  zelo::test::DriveSpec smaller;
  // About 1 TB, against the 4000787030016 bytes that the first test reads for members on default
  // drives.
  smaller.size = 1000204886016ULL;
  const std::string standby = nas.AddDrive(), repairing = nas.AddDrive(), small = nas.AddDrive(smaller);
  const std::string elsewhere = nas.AddDrive();
  nas.AddHotSpare(standby, {pool.path});
  nas.AddHotSpare(repairing, {pool.path});
  nas.AddHotSpare(small, {pool.path});
  nas.AddHotSpare(elsewhere, {other.path});
  // The platform's spare repair has taken one of them into its work.
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& spare : w["hot_spares"])
      if (spare["drive"] == repairing) spare["state"] = 1;
  });

  // A spare carries id and path only, without the status and slot of a member.
  Json::Value expected(Json::arrayValue);
  expected.append(Json::Value(Json::objectValue));
  expected[0]["id"] = standby;
  expected[0]["path"] = "/dev/" + standby;
  EXPECT_EQ(RaidsOf(pool.path)[0]["spares"], expected);

  // A failed enumeration does not spoil the listing: spares is still an empty array, and the error
  // shows in the log alone.
  nas.FailEvery("ZELOHotSpareInfoEnum", 0x0500);
  nas.ClearLogs();
  EXPECT_EQ(RaidsOf(pool.path)[0]["spares"], Json::Value(Json::arrayValue));
  EXPECT_TRUE(nas.LogContains("Enum suitable spares for space [" + pool.path + "], RAID [/dev/" + pool.arrays[0] +
                              "] error."));
}

// The injected failure serves as a tripwire. The test above shows that a failing enumeration is
// logged, so a silent log means that no query was made.
TEST(RaidJson, SingleDriveMirrorGetsNoSpareQuery) {
  SimNas nas;
  const BuiltSpace basic = nas.AddBasicSpace();
  nas.FailEvery("ZELOHotSpareInfoEnum", 0x0500);  // would log if asked
  nas.ClearLogs();
  EXPECT_EQ(RaidsOf(basic.path)[0]["spares"], Json::Value(Json::arrayValue));
  EXPECT_FALSE(nas.LogContains("Enum suitable spares"));
}

// Three members plus two build entries give four devices, because /dev/ is stripped before the
// first entry is compared with the members and found to be one of them.
TEST(RaidJson, GrowingSpaceShowsTheDrivesItsBuildIsAdding) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  const std::string joining = nas.AddDrive();
  // The build names an existing member again, by its device path, and the new drive by name.
  WriteBuild(pool.path, {"/dev/" + pool.drives[0], joining});

  const Json::Value raids = RaidsOf(pool.path);
  ASSERT_EQ(raids.size(), 1u);
  const Json::Value& devices = raids[0]["devices"];
  ASSERT_EQ(devices.size(), 4u);
  // The joining drive has no place in the array yet, hence slot -1 and status none, and it does
  // not raise normalDevCount above 3.
  EXPECT_EQ(devices[3], Member(joining, "none", -1));
  EXPECT_EQ(raids[0]["normalDevCount"], 3);
  EXPECT_EQ(DisksOf(pool.path), Names({pool.drives[0], pool.drives[1], pool.drives[2], joining}));
}

TEST(RaidJson, BuildDrivesLoseOnlyALeadingDeviceDirectory) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  WriteBuild(pool.path, {"/dev/sdx", "sdy", "/host/dev/sdz", "/dev/sdx"});
  // The caller allocates the list and frees it; the call fills it through the pointer's address.
  // The names are copied into strings before the list goes.
  QLIBSZLIST* list = QLIBCSzListAlloc(4);
  ASSERT_EQ(Space::EnumDiskInBuildingFile(pool.path.c_str(), &list), 0);
  std::vector<std::string> got;
  for (int i = 0; i < QLIBCSzListCount(list); ++i) got.emplace_back(QLIBCSzListGet(list, i));
  QLIBCSzListFree(list);
  // Four entries give three names: the second /dev/sdx is a duplicate, and /host/dev/sdz stays
  // whole because its /dev/ is not at the start.
  EXPECT_EQ(got, (std::vector<std::string>{"sdx", "sdy", "/host/dev/sdz"}));

  QLIBSZLIST* none = nullptr;
  // A null list is refused with -1; the call does not allocate one for the caller.
  EXPECT_EQ(Space::EnumDiskInBuildingFile(pool.path.c_str(), &none), -1);
  EXPECT_TRUE(nas.LogContains("Bad Parameters"));
}

TEST(RaidJson, DriveNamesOfSpacesAndOfTheirCaches) {
  SimNas nas;
  const BuiltSpace basic = nas.AddBasicSpace();
  const BuiltSpace pool = nas.AddHybridPool(2, 2);
  const BuiltSpace cache = nas.AddSsdCache(2);
  nas.AttachSsdCache(cache, pool.volumes[0], 1);

  EXPECT_EQ(DisksOf(basic.path), Names({basic.drives[0]}));
  Json::Value cacheDisks(Json::arrayValue);
  // The cache is attached to a volume, but the question is asked with the pool's path, so the
  // answer has to come by way of the pool's volumes.
  Space::ToJsonCacheDisks(cacheDisks, PlatformSpace(pool.path).get());
  EXPECT_EQ(cacheDisks, Names(cache.drives));

  Json::Value none(Json::arrayValue);
  Space::ToJsonCacheDisks(none, PlatformSpace(basic.path).get());
  EXPECT_EQ(none, Json::Value(Json::arrayValue));
}

TEST(RaidJson, PoolWithAnUncachedVolumeAddsTheCacheDrivesTheTableKnowsOnce) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 2);
  const BuiltSpace cache = nas.AddSsdCache(2);
  nas.AttachSsdCache(cache, pool.volumes[0], 1);
  // Runs after the attachment so that the table knows the cache. Its drives can then be found
  // through the cached volume and through the table, and the comparison fails if one is listed
  // twice.
  MissingSpace::UpdateAll();
  Json::Value cacheDisks(Json::arrayValue);
  Space::ToJsonCacheDisks(cacheDisks, PlatformSpace(pool.path).get());
  EXPECT_EQ(cacheDisks, Names(cache.drives));
}

TEST(RaidJson, SkipDevKeepsTextsWithoutTheDeviceDirectory) {
  EXPECT_EQ(Space::ToJsonSkipDev("md2"), "md2");
  EXPECT_EQ(Space::ToJsonSkipDev("/dev/sda"), "sda");
  // A null text gives an empty string.
  EXPECT_EQ(Space::ToJsonSkipDev(nullptr), "");
}
