// The stand-in calls the space table makes: drives pulled from their bays and slid back,
// assemble objects, resource releases, faulty flags, debounce slots, cache configurations,
// superblocks, file-system facts, and zelosimctl's bay commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "support/run_tool.h"
#include "support/sim_nas.h"
#include "zelo/disk.h"
#include "zelo/flashcache.h"
#include "zelo/lvm_vg.h"
#include "zelo/raid_assemble.h"
#include "zelo/sim_bays.h"
#include "zelo/space_resource.h"
#include "zelo/volume_conf.h"

using zelo::test::BuiltSpace;
using zelo::test::SimNas;

namespace {

// The mask picks the kinds of space to count. A pool with one volume gives 2 under SPACE_REF_ALL,
// as both are spaces. A negative result of the call is passed on unchanged.
int SpaceCount(unsigned int mask) {
  _space_info_* list = nullptr;
  int count = ZELOSpaceInfoEnum(mask, &list);
  ZELOSpaceInfoFree(list);
  return count;
}

// The key chooses between "arrays" and "stopped_arrays". When no name matches, the result is a
// null value, which a caller can test with isNull to learn that the array isn't in that list.
Json::Value ArrayNamed(const SimNas& nas, const char* key, const std::string& name) {
  const Json::Value world = nas.World();  // a copy: a member of the temporary would dangle
  for (const Json::Value& a : world[key]) {
    if (a["name"].asString() == name) return a;
  }
  return Json::Value();
}

using ObjHolder = std::unique_ptr<_tag_RAID_ASSEMBLE_OBJ_, decltype(&SpaceCtrlRAIDObjFree)>;

// Describes an array by its uuid, level and designed disk count, with just the members the test
// names, present or not. The array must be a found one: asCString fails on the null value that
// ArrayNamed gives for an unknown name.
ObjHolder ObjectOf(const Json::Value& array, const std::vector<std::string>& members) {
  ObjHolder obj(SpaceCtrlRAIDObjAlloc(), SpaceCtrlRAIDObjFree);
  std::snprintf(obj->uuid, sizeof(obj->uuid), "%s", array["uuid"].asCString());
  obj->designed_disk_count = array["designed"].asInt();
  obj->level = static_cast<_tag_raid_type_>(array["level"].asInt());
  // The list is passed by address because a push may have to replace it with a larger one. It
  // belongs to the object.
  for (const std::string& m : members) QLIBCSzListPush(&obj->members, m.c_str());
  return obj;
}

}  // namespace

TEST(SimDriveBays, PulledDrivesDegradeThenStopTheirArrayAndTakeThePoolOffline) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  nas.PullDrive("sda");
  Json::Value array = ArrayNamed(nas, "arrays", pool.arrays[0]);
  // RAID 5 survives one loss: status 2 with two of three members. The pulled one is kept apart
  // under "pulled_members".
  EXPECT_EQ(array["status"].asInt(), 2);
  EXPECT_EQ(array["members"].size(), 2u);
  EXPECT_EQ(array["pulled_members"][0]["dev"].asString(), "/dev/sda5");
  nas.PullDrive("sdb");
  array = ArrayNamed(nas, "arrays", pool.arrays[0]);
  // Two of three members are gone, more than RAID 5 can bear, so the array has crashed. It is
  // still in "arrays", and its pool and volume are still listed, because sdc remains.
  EXPECT_EQ(array["status"].asInt(), 4);
  EXPECT_EQ(array["crashed_reason"].asInt(), 1);
  EXPECT_EQ(SpaceCount(SPACE_REF_ALL), 2);
  nas.PullDrive("sdc");
  // Losing the last member moves the array to the stopped list. The local variable isn't
  // refreshed, so it still holds the copy made before this pull, whose uuid is used further down.
  EXPECT_FALSE(ArrayNamed(nas, "stopped_arrays", pool.arrays[0]).isNull());
  EXPECT_EQ(SpaceCount(SPACE_REF_ALL), 0) << "the pool and its volume are offline";
  EXPECT_TRUE(nas.World()["volumes"].empty());
  EXPECT_FALSE(nas.Exists("/run/zelostorage/disks/sdc/serial"));
  char serial[32] = {0};
  EXPECT_EQ(ZELODiskCacheGet("/dev/sdc", "serial", serial, sizeof(serial)), -1);

  // The call reports the drive it moved by name, and an empty name means that nothing moved.
  // Inserting into the same bay after the loop gives the same answer, as there is no drive left to
  // put back.
  EXPECT_EQ(zelo::sim::PullDrive(0, 1), "") << "an empty bay";
  for (const char* drive : {"sda", "sdb", "sdc"}) nas.InsertDrive(drive);
  EXPECT_EQ(zelo::sim::InsertDrive(0, 1), "");
  _tag_raid_sb_ sb{};
  ASSERT_EQ(RAIDSBGet("/dev/sdb5", &sb), 1) << "a stopped array's partitions keep their superblock";
  EXPECT_EQ(sb.uuid, array["uuid"].asString());
  // The role is the member's slot counted from 0, so sda5 has 0 and sdb5 has 1.
  EXPECT_EQ(sb.role, 1);
  EXPECT_EQ(SpaceCount(SPACE_REF_ALL), 0) << "nothing assembles a returned pool by itself";
  EXPECT_EQ(nas.AssembleReturnedArrays(), 1);
  EXPECT_EQ(SpaceCount(SPACE_REF_ALL), 2);
  // The crash isn't carried over: with all three members back the status is 1 again, not the 4
  // from before the array stopped.
  EXPECT_EQ(ArrayNamed(nas, "arrays", pool.arrays[0])["status"].asInt(), 1);
  EXPECT_EQ(nas.World()["volumes"].size(), 1u);
}

TEST(SimDriveBays, DriveReturningToARunningArrayRejoinsIt) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  nas.PullDrive("sdb");
  EXPECT_EQ(ArrayNamed(nas, "arrays", pool.arrays[0])["status"].asInt(), 2);
  // Added while sdb is out, to show that a pulled drive keeps its bay and its name. The new drive
  // becomes sdc.
  nas.AddDrive();  // takes the next bay, not sdb's
  nas.InsertDrive("sdb");
  Json::Value array = ArrayNamed(nas, "arrays", pool.arrays[0]);
  EXPECT_EQ(array["status"].asInt(), 1);
  // The drive is back in its old slot, index 1, and the array is complete again.
  EXPECT_EQ(array["members"][1]["dev"].asString(), "/dev/sdb5");
  // The world's list of drives isn't in bay order after a pull: sdc has moved up to index 1 and
  // the returned sdb comes after it. Find a drive by name, not by index, once one has been out.
  EXPECT_EQ(nas.World()["drives"][1]["name"].asString(), "sdc");
}

TEST(SimAssembleObject, CountsMembersWhoseSuperblockIsTheArraysOncePerSlot) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  const Json::Value array = ArrayNamed(nas, "arrays", pool.arrays[0]);
  // The second argument is the status being asked about: 1 means the object is in it and 0 that it
  // isn't. Three of three members give status 1.
  EXPECT_EQ(SpaceCtrlRAIDObjStatusCheck(ObjectOf(array, {"/dev/sda5", "/dev/sdb5", "/dev/sdc5"}).get(), 1), 1);
  // sda5 is named twice but fills one slot, so two of three slots count and the status is 2, not
  // 1.
  EXPECT_EQ(SpaceCtrlRAIDObjStatusCheck(ObjectOf(array, {"/dev/sda5", "/dev/sda5", "/dev/sdc5"}).get(), 2), 1);
  // sda1 doesn't carry this array's superblock and isn't counted. One member of three is too few
  // for RAID 5, hence status 4.
  EXPECT_EQ(SpaceCtrlRAIDObjStatusCheck(ObjectOf(array, {"/dev/sda5", "/dev/sda1"}).get(), 4), 1);
  EXPECT_EQ(SpaceCtrlRAIDObjStatusCheck(ObjectOf(array, {"/dev/sda5"}).get(), 2), 0);
  // A decision stored under the array's uuid replaces the count, so an object without any members
  // now has status 2.
  nas.Mutate([&](Json::Value& w) { w["decisions"]["SpaceCtrlRAIDObjStatusCheck"][array["uuid"].asString()] = 2; });
  EXPECT_EQ(SpaceCtrlRAIDObjStatusCheck(ObjectOf(array, {}).get(), 2), 1) << "a test can steer it";
  // Asking about 3 is refused with -1 and not answered with 0, even while the stored decision is
  // in force.
  EXPECT_EQ(SpaceCtrlRAIDObjStatusCheck(ObjectOf(array, {}).get(), 3), -1);
  EXPECT_EQ(SpaceCtrlRAIDObjStatusCheck(nullptr, 1), -1);
}

TEST(SimResources, ReleaseRefusesWhatALiveObjectHolds) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  // Has to be read while the array is running; after the pulls below "arrays" no longer holds it.
  const std::string arrayUuid = nas.World()["arrays"][0]["uuid"].asString();
  const std::string md = "/dev/" + pool.arrays[0];
  EXPECT_EQ(ZELOStgCoreResourceRelease(STG_RESOURCE_POOL, "reuse_1", pool.path.c_str()), -1);
  EXPECT_EQ(ZELOStgCoreResourceRelease(STG_RESOURCE_MD, md.c_str(), arrayUuid.c_str()), -1);
  EXPECT_EQ(ZELOStgCoreResourceRelease(STG_RESOURCE_VOLUME, "/volume1", nullptr), -1);
  EXPECT_EQ(ZELOStgCoreResourceRelease(STG_RESOURCE_VG, pool.path.c_str(), "vg"), -1);
  // An unknown kind and an empty name are refused as well; the error checked below is the one left
  // by the empty name.
  EXPECT_EQ(ZELOStgCoreResourceRelease(7, "x", nullptr), -1);
  EXPECT_EQ(ZELOStgCoreResourceRelease(STG_RESOURCE_POOL, "", nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  // A refused release leaves no event, so the two events counted at the end come from the two
  // calls that succeed.
  EXPECT_TRUE(nas.Events("resource_release").empty());
  // With both drives out the array stops and the pool goes offline, so nothing holds the resources
  // any more. The same two calls that were refused above now succeed.
  nas.PullDrive("sda");
  nas.PullDrive("sdb");
  EXPECT_EQ(ZELOStgCoreResourceRelease(STG_RESOURCE_POOL, "reuse_1", pool.path.c_str()), 0);
  EXPECT_EQ(ZELOStgCoreResourceRelease(STG_RESOURCE_MD, md.c_str(), arrayUuid.c_str()), 0);
  EXPECT_EQ(nas.World()["released_resources"].size(), 2u);
  EXPECT_EQ(nas.Events("resource_release").size(), 2u);
}

TEST(SimResources, FaultyFlagsTransientStateCacheIdsAndBoot) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace cache = nas.AddSsdCache(1);
  // The flag belongs to the drive. It is set here through a partition's path and cleared below
  // through the drive's own.
  EXPECT_EQ(ZELOSpaceDiskFaultyFlagTouch("/dev/sda5"), 0);
  EXPECT_TRUE(nas.World()["drives"][0]["faulty_flag"].asBool());
  EXPECT_EQ(ZELOSpaceDiskFaultyFlagClear("/dev/sda"), 0);
  // Clearing takes the key out of the record; it doesn't store false.
  EXPECT_FALSE(nas.World()["drives"][0].isMember("faulty_flag"));
  EXPECT_EQ(ZELOSpaceDiskFaultyFlagTouch(""), -1);
  EXPECT_EQ(ZELOSpaceDiskFaultyFlagClear("/dev/sdz"), -1);

  _space_info_* list = nullptr;
  // The pool comes before the cache in the list, so the head is the pool and next is the cache.
  // The holder owns the head and frees the whole list through it.
  ZELOSpaceInfoEnum(SPACE_REF_STORAGE_POOL | SPACE_REF_SSD_CACHE, &list);
  std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)> spaces(list, ZELOSpaceInfoFree);
  char id[64] = {0};
  EXPECT_EQ(ZELOSpaceSsdCacheIdGet(spaces->next, id, sizeof(id)), 1);
  EXPECT_STREQ(id, "cache_1");
  EXPECT_EQ(ZELOSpaceSsdCacheIdGet(spaces.get(), id, sizeof(id)), -1) << "a pool is no cache";
  EXPECT_EQ(ZELOSpaceIsTransientState(spaces.get()), 0);
  Json::Value creating;
  creating["task"] = 1;
  creating["step"] = 14;
  nas.SetSpace(pool.path, creating);
  // The record in the holder was read before SetSpace and knows nothing of the task, so this
  // answer comes from the world as it is now.
  EXPECT_EQ(ZELOSpaceIsTransientState(spaces.get()), 1);
  // The task stays 1 and only the step changes: the same task is transient at step 14 and not at
  // 13.
  creating["step"] = 13;
  nas.SetSpace(pool.path, creating);
  EXPECT_EQ(ZELOSpaceIsTransientState(spaces.get()), 0);
  EXPECT_EQ(ZELOSystemGetBootStep(), 4);
  nas.Mutate([](Json::Value& w) { w["unit"]["boot_step"] = 2; });
  EXPECT_EQ(ZELOSystemGetBootStep(), 2);
  (void)cache;
}

TEST(SimDebounce, SlotHeldByAnotherProcessRefusesAfterTheWindow) {
  SimNas nas;
  int held = -1;
  // The first function takes slot 4 and the second gives it back when Release is called. The
  // variable held only carries the token from one to the other.
  zelo::test::ChildHolder other([&] { return ZELOStgCoreDebounceCheck(4, 0, &held) == 1; },
                                [&] { return ZELOStgCoreDebounceDone(4, held) == 0; });
  // Without a slot that is really held, the refusal below would prove nothing, so the test stops
  // here.
  ASSERT_TRUE(other.Took());
  int token = -1;
  // A busy slot is answered with 0 once the window of 50 has passed; it isn't reported as an
  // error.
  EXPECT_EQ(ZELOStgCoreDebounceCheck(4, 50, &token), 0);
  EXPECT_EQ(ZELOStgCoreDebounceCheck(5, 0, &token), 1) << "another slot";
  EXPECT_EQ(ZELOStgCoreDebounceDone(5, token), 0);
  // A token is good for one end only.
  EXPECT_EQ(ZELOStgCoreDebounceDone(5, token), -1) << "ended already";
  EXPECT_EQ(other.Release(), 0);
  EXPECT_EQ(ZELOStgCoreDebounceCheck(4, 0, &token), 1);
  // The slot isn't re-entrant: the process that holds it is refused like another would be.
  EXPECT_EQ(ZELOStgCoreDebounceCheck(4, 0, &token), 0) << "a run inside a run";
}

TEST(SimCacheConfig, TemporaryConfigurationListsRunningCachesOnlyAndDeleteRemovesThem) {
  SimNas nas;
  // Two volumes, both attached to the one cache below, so a query by the cache's uuid finds two
  // configurations.
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 2);
  BuiltSpace cache = nas.AddSsdCache(1);
  nas.AttachSsdCache(cache, pool.volumes[0], 1);
  nas.AttachSsdCache(cache, pool.volumes[1], 1);
  FlashCacheConfigQuery byCache{FLASHCACHE_QUERY_BY_CACHE_UUID, {}};
  std::snprintf(byCache.key, sizeof(byCache.key), "%s", cache.uuid.c_str());
  FlashCacheConfig* list = nullptr;
  EXPECT_EQ(ZELOFlashCacheConfigTmpGet(&byCache, &list), 2);
  ZELOFlashCacheConfigFree(list);
  nas.PullDrive(cache.drives[0]);
  // With the cache's drive out, the temporary query finds neither configuration, while the stored
  // ones are still there and marked as missing.
  EXPECT_EQ(ZELOFlashCacheConfigTmpGet(&byCache, &list), 0);
  EXPECT_EQ(ZELOFlashCacheConfigGet(&byCache, &list), 2);
  EXPECT_EQ(list->missing, 1);
  ZELOFlashCacheConfigFree(list);
  FlashCacheConfigQuery other{9, {}};
  EXPECT_EQ(ZELOFlashCacheConfigTmpGet(&other, &list), -1);

  FlashCacheConfigDeleteReq request{};
  request.kind = 1;
  EXPECT_EQ(ZELOFlashCacheConfigDelete(&request), -1) << "no uuid";
  std::snprintf(request.uuid, sizeof(request.uuid), "%s", cache.uuid.c_str());
  // One request naming the cache's uuid removes the configurations of both volumes and is logged
  // as one event.
  EXPECT_EQ(ZELOFlashCacheConfigDelete(&request), 0);
  EXPECT_TRUE(nas.World()["caches"].empty());
  EXPECT_EQ(nas.Events("flashcache_config_delete").size(), 1u);
}

TEST(SimSuperblocks, ClearingIsRefusedForLiveMembers) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  EXPECT_EQ(RAIDSBClean("/dev/sda5"), -1);
  EXPECT_EQ(RAIDSBClean("/dev/sdz5"), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  char uuid[64] = {0};
  // Returns 1 when the device is known and 0 when it isn't; an unknown device is no error here.
  EXPECT_EQ(RAIDUUIDGetByCache(("/dev/" + pool.arrays[0]).c_str(), uuid, sizeof(uuid), 0), 1);
  EXPECT_EQ(uuid, nas.World()["arrays"][0]["uuid"].asString());
  EXPECT_EQ(RAIDUUIDGetByCache("/dev/md99", uuid, sizeof(uuid), 0), 0);
  // Both drives go, because an array that still has one member keeps running. Only sda comes back,
  // so its partition belongs to a stopped array and may be cleared.
  nas.PullDrive("sda");
  nas.PullDrive("sdb");
  nas.InsertDrive("sda");
  EXPECT_EQ(RAIDSBClean("/dev/sda5"), 0);
  _tag_raid_sb_ sb{};
  // 0 means that the partition has no superblock, unlike the -1 given for a refused clearing.
  EXPECT_EQ(RAIDSBGet("/dev/sda5", &sb), 0);
  // Index 0 is sda, the one drive in a bay, and index 2 is its partition 5. Clearing also turns
  // the partition over to free use.
  EXPECT_EQ(nas.World()["drives"][0]["partitions"][2]["use"].asString(), "free");
}

TEST(SimVolumeConf, FactsOfMountedFileSystemsAndRemovalOfUnmountedOnes) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(2, 1);
  const std::string device = pool.path + "/volume_1";
  char uuid[40] = {0};
  EXPECT_EQ(ZELOStgCoreFSUuidGetFromDisk(device.c_str(), uuid, sizeof(uuid)), 0);
  EXPECT_EQ(uuid, nas.World()["volumes"][0]["fs_uuid"].asString());
  FS_INFO* info = nullptr;
  // On success the call hands out a record that the caller has to free with FSInfoFree.
  EXPECT_EQ(FSInfoGet("/volume1", &info), 1);
  EXPECT_EQ(info->total_bytes, nas.World()["volumes"][0]["size"].asUInt64());
  EXPECT_EQ(info->writable, 1);
  FSInfoFree(info);
  EXPECT_EQ(FSInfoGet("/volume9", &info), -1);
  EXPECT_EQ(ZELOVolumeConfRemove(device.c_str(), uuid), -1) << "still mounted";
  EXPECT_EQ(LVMIsSingleZQV(pool.path.c_str()), 0);
  Json::Value single;
  single["ref_type"] = SPACE_REF_VOLUME;
  // Changing the kind of the pool's record to a volume is what makes it count as a single-volume
  // space.
  nas.SetSpace(pool.path, single);
  EXPECT_EQ(LVMIsSingleZQV(pool.path.c_str()), 1);
  nas.PullDrive("sda");
  nas.PullDrive("sdb");
  EXPECT_EQ(LVMIsSingleZQV(pool.path.c_str()), 1) << "also while its drives are out";
  // The volume is no longer mounted at this point, yet its uuid can still be looked up by device
  // path.
  EXPECT_EQ(ZELOStgCoreFSUuidGetFromDisk(device.c_str(), uuid, sizeof(uuid)), 0);
  // Succeeds now that the pull has taken the volume offline; the uuid may be left out.
  EXPECT_EQ(ZELOVolumeConfRemove(device.c_str(), nullptr), 0);
  EXPECT_EQ(nas.Events("volume_conf_remove").size(), 1u);
}

TEST(SimCtlBays, PullAndInsertByBay) {
  SimNas nas;
  const std::string tool = zelo::test::ToolPath("zelosimctl");
  if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "zelosimctl not built";
  nas.AddRaidPool(2, RAID_TYPE_1);
  std::string out;
  // A bay number counts from 1, so bay 2 holds sdb. The "0-1" form below names the unit before the
  // bay.
  EXPECT_EQ(zelo::test::RunTool(tool, {"pull-drive", "2"}, out), 0);
  EXPECT_EQ(out, "sdb\n");
  EXPECT_EQ(zelo::test::RunTool(tool, {"pull-drive", "0-1"}, out), 0);
  // The exit codes differ: 1 for a bay with nothing in it, 2 for an argument that can't be read as
  // a bay.
  EXPECT_EQ(zelo::test::RunTool(tool, {"pull-drive", "1"}, out), 1) << "empty now";
  EXPECT_EQ(zelo::test::RunTool(tool, {"pull-drive", "x"}, out), 2);
  EXPECT_EQ(SpaceCount(SPACE_REF_ALL), 0);
  for (const char* bay : {"1", "2"}) EXPECT_EQ(zelo::test::RunTool(tool, {"insert-drive", bay}, out), 0) << bay;
  // The earlier runs used the same string; emptying it leaves just this command's output to
  // compare.
  out.clear();
  EXPECT_EQ(zelo::test::RunTool(tool, {"assemble-arrays"}, out), 0);
  // The tool prints how many arrays it started.
  EXPECT_EQ(out, "1\n");
  EXPECT_EQ(SpaceCount(SPACE_REF_ALL), 2);
}
