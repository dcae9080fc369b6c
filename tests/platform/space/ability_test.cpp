// What the stand-in answers about what can be done with a space, and the queries the space
// listings need beside it: the SSD cache of a volume, one array's smallest drive, the spares
// suitable for an array, a scheduler task by id and a sorted string list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/sim_nas.h"
#include "zelo/buildfile.h"
#include "zelo/hotspare.h"
#include "zelo/sched.h"
#include "zelo/sim_states.h"
#include "zelo/space_ability.h"
#include "zelo/space_health.h"

using zelo::test::BuiltSpace;
using zelo::test::PlatformSpace;
using zelo::test::SimNas;

TEST(SpaceCanDo, RefusesWhatTheSpaceCannotTakeAndLeavesCountsItDoesNotName) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  nas.AddDrive();
  const auto record = PlatformSpace(pool.path);
  // Both counts start at -7, which cannot be a real count, so a field the call leaves alone can be
  // told from one it sets to 0 or 1.
  _space_can_do_counts_ counts{-7, -7};
  // The answer is 1 for yes, 0 for no and -1 for a failed query. An expansion sets only the second
  // count, here 1 for the single unused drive added above; the first keeps its -7.
  EXPECT_EQ(ZELOSpaceCanDo(SPACE_TASK_EXPAND_BY_DISK, record.get(), &counts), 1);
  EXPECT_EQ(counts.first, -7);
  EXPECT_EQ(counts.second, 1);
  EXPECT_EQ(ZELOSpaceCanDo(SPACE_TASK_REPAIR, record.get(), &counts), 0) << "nothing to repair";

  // The record was taken before the build began and is not refreshed, so the change from 1 to 0
  // has to come from the current state of the pool. The call also accepts a null counts pointer.
  zelo::sim::BeginBuild(pool.path);
  EXPECT_EQ(ZELOSpaceCanDo(SPACE_TASK_EXPAND_BY_DISK, record.get(), nullptr), 0) << "a build is running";

  EXPECT_EQ(ZELOSpaceCanDo(SPACE_TASK_REPAIR, nullptr, &counts), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  // This is a plain struct copy, so it shares raid_list with the record and must not be freed by
  // itself. Only the path differs, which is enough for the query to find no such space.
  _space_info_ gone = *record;
  std::snprintf(gone.space_path, sizeof(gone.space_path), "/dev/vg9");
  EXPECT_EQ(ZELOSpaceCanDo(SPACE_TASK_REPAIR, &gone, &counts), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
}

// A drive that a queued expansion of one pool names is not free for another pool's operations.
TEST(SpaceCanDo, ADriveAWaitingBuildNamesIsNotFree) {
  SimNas nas;
  const BuiltSpace hybrid = nas.AddHybridPool(3);
  const BuiltSpace mirror = nas.AddRaidPool(2, RAID_TYPE_1);
  const std::string blank = nas.AddDrive();
  // Takes a fresh record on each call, so every answer reflects the world at that moment. The
  // temporary record lives until the end of the full expression, which covers the whole query. The
  // counts start at -1 so that an unset second count cannot pass for a number of drives.
  const auto canDo = [&](_space_building_task_ task, const BuiltSpace& pool) {
    _space_can_do_counts_ counts{-1, -1};
    const int result = ZELOSpaceCanDo(task, PlatformSpace(pool.path).get(), &counts);
    return std::make_pair(result, counts.second);
  };
  // Going from a two-drive mirror to RAID 5 takes one more drive, and the blank one is available,
  // hence 1 with a count of 1.
  EXPECT_EQ(canDo(SPACE_TASK_MIGRATE_RAID5, mirror), std::make_pair(1, 1));

  // The waiting job is written to the build file but never started. The test keeps ownership of
  // the object: it is needed again for the removal below and is freed only after that.
  _space_build_obj_* waiting = ZELOSpaceBuildFileObjAlloc();
  ASSERT_NE(waiting, nullptr);
  waiting->building_task = SPACE_TASK_EXPAND_BY_DISK;
  waiting->building_step = SPACE_STEP_WAITING;
  std::snprintf(waiting->path, sizeof(waiting->path), "%s", hybrid.path.c_str());
  // The push takes the address of the list pointer and may replace it, so the list has to be
  // reached through waiting->drives and not through an older copy of the pointer.
  QLIBCSzListPush(&waiting->drives, ("/dev/" + blank).c_str());
  ASSERT_EQ(ZELOSpaceBuildFileSet(waiting), 0);
  EXPECT_EQ(canDo(SPACE_TASK_MIGRATE_RAID5, mirror).first, 0) << blank << " is the waiting expansion's";
  EXPECT_EQ(canDo(SPACE_TASK_MIGRATE_ZQV2, hybrid).first, 0);

  nas.AddDrive();
  // Two drives are now outside any pool, yet the count is 1 and not 2, because the one named by
  // the waiting job is still left out.
  EXPECT_EQ(canDo(SPACE_TASK_MIGRATE_RAID5, mirror), std::make_pair(1, 1)) << "the new drive is free";
  // Removing the entry has to come before freeing the object, since the removal is given that
  // object. Once the entry is gone, the hybrid pool may migrate again.
  ASSERT_EQ(ZELOSpaceBuildFileRemove(waiting), 0);
  ZELOSpaceBuildFileObjFree(waiting);
  EXPECT_EQ(canDo(SPACE_TASK_MIGRATE_ZQV2, hybrid).first, 1);
}

TEST(SpaceCanDo, RepairCountsTheEmptySlotsOfADegradedSpace) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(5, RAID_TYPE_6);
  // Two pulled drives are as many as RAID 6 survives, so the pool is degraded but can still be
  // repaired. The record is taken after the pulls, and the first count becomes 2, one for each
  // empty slot.
  nas.PullDrive(pool.drives[0]);
  nas.PullDrive(pool.drives[3]);
  _space_can_do_counts_ counts{0, 0};
  EXPECT_EQ(ZELOSpaceCanDo(SPACE_TASK_REPAIR, PlatformSpace(pool.path).get(), &counts), 1);
  EXPECT_EQ(counts.first, 2);
  EXPECT_EQ(ZELOSpaceCanDo(SPACE_TASK_REPLACE, PlatformSpace(pool.path).get(), nullptr), 0);
}

TEST(SpaceSSDCacheInfoGet, TheCacheSpaceServingAVolume) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 2);
  const BuiltSpace cache = nas.AddSsdCache(2);
  nas.AttachSsdCache(cache, pool.volumes[0], 1);
  // Runs one query and returns the result with the path found. The path is copied out before the
  // record is freed; when nothing is found the pointer stays null and the path is empty.
  const auto query = [](const std::string& ref) {
    const _space_ssd_cache_query_ q{ref.c_str()};
    _space_info_* found = nullptr;
    const int result = ZELOSpaceSSDCacheInfoGet(&q, &found);
    const std::string path = found ? found->space_path : "";
    ZELOSpaceInfoFree(found);
    return std::make_pair(result, path);
  };
  EXPECT_EQ(query(pool.volumes[0]), std::make_pair(0, cache.path));
  // The pool has two volumes but the cache was attached to the first alone, so the second gets a
  // not-found error even though it lies in the same pool.
  EXPECT_EQ(query(pool.volumes[1]), std::make_pair(-1, std::string()));
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  nas.PullDrives(cache);  // the cache goes missing
  EXPECT_EQ(query(pool.volumes[0]).first, -1);
}

TEST(SpaceMinDiskSizeGet, OneArrayOfTheSpaceOrARefusal) {
  SimNas nas;
  zelo::test::PoolSpec spec;
  spec.devType = SPACE_DEV_RAID;
  spec.drives = 2;
  spec.level = RAID_TYPE_1;
  // An explicit drive size gives the query an exact value to be checked against.
  spec.driveSize = 2000398934016ULL;
  const BuiltSpace small = nas.AddPool(spec);
  const BuiltSpace other = nas.AddRaidPool(2, RAID_TYPE_1);
  const auto record = PlatformSpace(small.path);
  const std::string own = "/dev/" + small.arrays[0], foreign = "/dev/" + other.arrays[0];
  // The request only borrows the record and the path string, so both must outlive it. Its size
  // starts at 0 and is filled in by the call.
  _space_min_disk_size_req_ request{record.get(), SPACE_MIN_SIZE_DISK, 0, own.c_str()};
  EXPECT_EQ(ZELOSpaceMinDiskSizeGet(&request), 0);
  EXPECT_EQ(request.size, 2000398934016ULL);
  // The other array exists on the unit but belongs to a different space, so it is refused as a bad
  // parameter and not reported as missing.
  request.raid_path = foreign.c_str();
  EXPECT_EQ(ZELOSpaceMinDiskSizeGet(&request), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
}

TEST(HotSpareSuitableEnum, OnlyAnArrayOfTheNamedSpace) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  const BuiltSpace other = nas.AddRaidPool(3, RAID_TYPE_5);
  const std::string spare = nas.AddDrive();
  // The spare is assigned to the first pool only, and that is the pool the query names.
  nas.AddHotSpare(spare, {pool.path});
  const auto record = PlatformSpace(pool.path), otherRecord = PlatformSpace(other.path);
  const _hotspare_query_ query{HOTSPARE_QUERY_SPACE, nullptr, record.get()};
  _hotspare_info_* list = nullptr;
  EXPECT_EQ(ZELOHotSpareInfoEnum(&query, &list, record->raid_list, true), 1);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->disk.path, ("/dev/" + spare).c_str());
  ZELOHotSpareInfoEnumFree(list);
  // The pointer is cleared after the free so that the null check at the end shows the refused call
  // handed out no list.
  list = nullptr;
  EXPECT_EQ(ZELOHotSpareInfoEnum(&query, &list, otherRecord->raid_list, true), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  EXPECT_EQ(list, nullptr);
}

TEST(SchedTaskLoad, ATaskByItsIdWithItsSchedule) {
  SimNas nas;
  // Adds a task with id 3 straight to the world's schedules, which is where the load by id finds
  // it.
  nas.Mutate([](Json::Value& w) {
    Json::Value task;
    task["app"] = "trim";
    task["id"] = 3;
    task["next"] = "2027-01-01 00:00";
    task["schedule"]["hour"] = 1;
    w["schedules"].append(task);
  });
  _tag_zelo_sched_task_* task = ZELOSchedTaskAlloc();
  ASSERT_NE(task, nullptr);
  // A failed load leaves the task object empty, so converting its schedule returns false. The same
  // object can then be used for a load that succeeds.
  EXPECT_EQ(ZELOSchedTaskLoad(4, task), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  Json::Value out;
  EXPECT_FALSE(ZELOSchedTaskConvertToJson_Schedule(task, out)) << "nothing loaded";
  ASSERT_EQ(ZELOSchedTaskLoad(3, task), 0);
  EXPECT_STREQ(ZELOSchedTaskGetNextTriggerTime(task), "2027-01-01 00:00");
  ASSERT_TRUE(ZELOSchedTaskConvertToJson_Schedule(task, out));
  EXPECT_EQ(out["schedule"]["hour"], 1);
  ZELOSchedTaskFree(task);
}

TEST(QLIBCSzListSortItems, SortsAndKeepsLaterPushesInOrder) {
  SimNas nas;
  QLIBSZLIST* list = QLIBCSzListAlloc(2);
  QLIBCSzListPush(&list, "sdc");
  QLIBCSzListPush(&list, "sda");
  // Sorting also changes how later pushes behave. After it the list is sda, sdc; sdd then goes
  // last, sdb lands between the two, and the second sda is kept as a duplicate next to the first.
  // A plain append would leave sdd, sdb, sda at the end.
  ASSERT_EQ(QLIBCSzListSortItems(list, 1), 0);
  for (const char* name : {"sdd", "sdb", "sda"}) QLIBCSzListPush(&list, name);
  std::vector<std::string> got;
  for (int i = 0; i < QLIBCSzListCount(list); ++i) got.emplace_back(QLIBCSzListGet(list, i));
  EXPECT_EQ(got, (std::vector<std::string>{"sda", "sda", "sdb", "sdc", "sdd"}));
  EXPECT_EQ(QLIBCSzListSortItems(list, 2), -1);
  QLIBCSzListFree(list);
}
