// Space: construction from each kind of query, the iterator's mask rules and the queries on
// the current space.
#include "space_lib/space_lib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support/sim_nas.h"
#include "zelo/buildfile.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::BuiltSpace;
using zelo::test::PoolSpec;
using zelo::test::SimNas;

namespace {

// Follows next from the given head and copies each path in list order, so a null list gives an
// empty vector and comparisons check order too. The copies outlive the list, which often belongs
// to a temporary Space.
std::vector<std::string> SpacePaths(_space_info_* list) {
  std::vector<std::string> paths;
  for (; list; list = list->next) paths.push_back(list->space_path);
  return paths;
}

// The paths the iterator visits from GoBegin(mask) to its end.
std::vector<std::string> Visit(Space& space, _space_reference_type_ mask) {
  std::vector<std::string> paths;
  // GoCur ends the loop, not GoNext, because GoNext returns true even on the step that runs off
  // the end. The iteration is left running; the next GoBegin starts it afresh.
  for (space.GoBegin(mask); space.GoCur(); space.GoNext()) paths.push_back(space.GetCurrent()->space_path);
  return paths;
}

// Two hybrid-RAID pools of one volume each, listed volume, pool, volume, pool.
struct InterleavedNas {
  // Members are initialised in declaration order: the pools are built through nas and the path
  // strings from the pools, so this order must be kept.
  SimNas nas;
  BuiltSpace pool1 = nas.AddHybridPool(4);
  BuiltSpace pool2 = nas.AddHybridPool(3);
  std::string lv1 = pool1.path + "/volume_1";
  // Volume numbers run on across pools, so the second pool's volume is volume_2 although it is the
  // first in that pool.
  std::string lv2 = pool2.path + "/volume_2";
  InterleavedNas() {
    nas.Mutate([](Json::Value& w) {
      Json::Value& s = w["spaces"];  // pool1, lv1, pool2, lv2
      // Swapping each pool with its volume turns pool1, lv1, pool2, lv2 into lv1, pool1, lv2,
      // pool2. The list head is then not a pool and the pools are not neighbours, so a filter that
      // looked at the head alone, or stopped at the first mismatch, would fail the tests.
      std::swap(s[0], s[1]);
      std::swap(s[2], s[3]);
    });
  }
};

}  // namespace

// ---- construction ----

TEST(SpaceConstruction, DefaultHoldsNoSpace) {
  SimNas nas;
  // With a pool on the unit, the null results below mean that nothing was asked, not that nothing
  // was there.
  nas.AddHybridPool(4);
  Space space;
  EXPECT_EQ(space.GetAll(), nullptr);
  EXPECT_EQ(space.GetCurrent(), nullptr);
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceInfoEnum"), 0);
}

TEST(SpaceConstruction, MaskAndTypeEnumerateSpacesSharingABit) {
  InterleavedNas w;
  std::string lun = w.nas.AddIscsiLun(w.pool1);
  // 31 sets the five low bits and so meets the type of all the spaces here; the LUN was added
  // after the swaps and comes last.
  EXPECT_EQ(SpacePaths(Space(31u).GetAll()), (std::vector<std::string>{w.lv1, w.pool1.path, w.lv2, w.pool2.path, lun}));
  EXPECT_EQ(SpacePaths(Space(SPACE_REF_STORAGE_POOL).GetAll()), (std::vector<std::string>{w.pool1.path, w.pool2.path}));
  // The two types combine to 1 | 2 = 3, which shares no bit with a pool's 4, so both pools drop
  // out and the rest keep their order.
  EXPECT_EQ(SpacePaths(Space(static_cast<unsigned>(SPACE_REF_VOLUME | SPACE_REF_ISCSI)).GetAll()),
            (std::vector<std::string>{w.lv1, w.lv2, lun}));
  EXPECT_EQ(Space(SPACE_REF_SSD_CACHE).GetAll(), nullptr);
  // A type that no space has gives a null list without an error; the log is what tells this from a
  // failed enumeration.
  EXPECT_FALSE(w.nas.LogContains("failed to enum spaces"));
}

TEST(SpaceConstruction, FailedEnumerationIsLoggedWithThePlatformErrorAndLeavesNoSpace) {
  SimNas nas;
  nas.AddHybridPool(4);
  nas.FailCall("ZELOSpaceInfoEnum", 1, 0x0500);
  Space space(SPACE_REF_ALL);
  EXPECT_EQ(space.GetAll(), nullptr);
  EXPECT_TRUE(nas.LogContains("space_lib/space_lib.cpp:"));
  // Both injected numbers come back in the message: 0x0500 as the error and the 1 after "sim:".
  EXPECT_TRUE(nas.LogContains("failed to enum spaces: [0x0500 sim:1]"));
}

TEST(SpaceConstruction, PathFindsTheSpaceByItsSpacePath) {
  SimNas nas;
  // The pool's two volumes have paths that begin with the pool's path, so a single result shows
  // that the whole path is compared, not a prefix.
  BuiltSpace pool = nas.AddHybridPool(4, 2);
  Space space(pool.path);
  EXPECT_EQ(SpacePaths(space.GetAll()), std::vector<std::string>{pool.path});
  // A lone result needs no GoBegin.
  ASSERT_NE(space.GetCurrent(), nullptr);
  EXPECT_STREQ(space.GetCurrent()->uuid, pool.uuid.c_str());
}

TEST(SpaceConstruction, UnknownPathLeavesAnEmptyObjectThatStillAnswers) {
  SimNas nas;
  nas.AddHybridPool(4);
  Space space(std::string("/dev/vg9"));
  EXPECT_EQ(space.GetAll(), nullptr);
  EXPECT_TRUE(nas.LogContains("Failed to get space info '/dev/vg9' [0x"));
  EXPECT_EQ(space.GetCurrent(), nullptr);
  // False here means that there was no space to ask about, not that a space is healthy. A caller
  // who needs the difference has to look at GetAll or GetCurrent first.
  EXPECT_FALSE(space.IsCrashed());
  EXPECT_TRUE(nas.LogContains("failed to get current space"));
}

TEST(SpaceConstruction, TypeAndPathMatchSpacePathOrReferencePathByType) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  BuiltSpace cache = nas.AddSsdCache(2);
  std::string lv = pool.path + "/volume_1";
  // The type decides which path the string is compared with, not which kinds of space may be
  // returned: the SPACE_REF_UNUSED row still finds an SSD cache.
  struct Case {
    _space_reference_type_ type;
    std::string path;
    std::vector<std::string> found;
  } cases[] = {
      {SPACE_REF_STORAGE_POOL, pool.path, {pool.path}},
      {SPACE_REF_VOLUME, "/volume1", {lv}},           // volumes by their mount path
      {SPACE_REF_SSD_CACHE, cache.path, {cache.path}},
      {SPACE_REF_UNUSED, cache.path, {cache.path}},  // the filter names the path only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SpacePaths(Space(c.type, c.path).GetAll()), c.found);
  }
  EXPECT_FALSE(nas.LogContains("failed to"));
}

TEST(SpaceConstruction, TypeAndPathThatFindNothingIsLogged) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // The one-argument constructor finds this volume by the same string. With SPACE_REF_VOLUME the
  // string is compared with mount paths such as /volume1, so nothing matches.
  Space byReference(SPACE_REF_VOLUME, pool.path + "/volume_1");  // a space path, not a mount path
  EXPECT_EQ(byReference.GetAll(), nullptr);
  EXPECT_TRUE(nas.LogContains("failed to search space: " + pool.path + "/volume_1 [0x"));
}

TEST(SpaceConstruction, TypeAndPathRefuseATypeThatIsNotOneBitWithoutAQuery) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // The path belongs to an existing pool, so the empty result comes from the type alone: with
  // several bits set it does not say which path to compare.
  Space space(SPACE_REF_ALL, pool.path);
  EXPECT_EQ(space.GetAll(), nullptr);
  EXPECT_TRUE(nas.LogContains("failed to find space: " + pool.path + " [0x"));
  // Shows that the refusal comes before the platform is asked.
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceInfoFilter"), 0);
}

// A space object costs what it holds: it reads no list of the whole unit (partitions, SSD-cache
// configurations) that none of its own questions needs.
TEST(SpaceConstruction, ReadsNoWholeUnitListBesideItsSpaces) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // Clears the counts so that the checks below measure the Space object and not the setup of the
  // pool.
  zelo::sim::ResetCallCounts();
  Space space(pool.path);
  EXPECT_EQ(SpacePaths(space.GetAll()), std::vector<std::string>{pool.path});
  EXPECT_EQ(zelo::sim::CallCount("PartitionPathEnum"), 0);
  EXPECT_EQ(zelo::sim::CallCount("ZELOFlashCacheConfigGet"), 0);
}

// ---- iterator ----

TEST(SpaceIterator, GoBeginVisitsOnlySpacesSharingABitWithTheMask) {
  InterleavedNas w;
  Space space(SPACE_REF_ALL);
  // One object is walked three times in a row, which shows that GoBegin resets both the mask and
  // the position without a GoEnd in between.
  EXPECT_EQ(Visit(space, SPACE_REF_STORAGE_POOL), (std::vector<std::string>{w.pool1.path, w.pool2.path}));
  EXPECT_EQ(Visit(space, SPACE_REF_VOLUME), (std::vector<std::string>{w.lv1, w.lv2}));
  EXPECT_EQ(Visit(space, static_cast<_space_reference_type_>(SPACE_REF_VOLUME | SPACE_REF_STORAGE_POOL)),
            (std::vector<std::string>{w.lv1, w.pool1.path, w.lv2, w.pool2.path}));
}

TEST(SpaceIterator, RunningOffTheEndKeepsTheIterationRunningWithNoCurrentSpace) {
  InterleavedNas w;
  Space space(SPACE_REF_ALL);
  space.GoBegin(SPACE_REF_STORAGE_POOL);
  // GoBegin has already moved past the head, lv1, to the first pool.
  ASSERT_TRUE(space.GoCur());
  EXPECT_STREQ(space.GetCurrent()->space_path, w.pool1.path.c_str());
  EXPECT_TRUE(space.GoNext());
  EXPECT_STREQ(space.GetCurrent()->space_path, w.pool2.path.c_str());
  EXPECT_TRUE(space.GoNext());  // true also when it runs off the end
  EXPECT_FALSE(space.GoCur());
  EXPECT_EQ(space.GetCurrent(), nullptr);  // not the head while the iteration runs
  // With nothing left to step from, GoNext is false. Two matching spaces therefore give true,
  // true, false.
  EXPECT_FALSE(space.GoNext());
  // Ending the iteration brings back the fallback to the list head. That head is lv1, a volume,
  // although the iteration was over pools: the fallback ignores the mask.
  space.GoEnd();
  EXPECT_EQ(space.GetCurrent(), space.GetAll());
  EXPECT_STREQ(space.GetCurrent()->space_path, w.lv1.c_str());
}

TEST(SpaceIterator, AMaskNoSpaceMeetsEndsAtOnce) {
  InterleavedNas w;
  Space space(SPACE_REF_ALL);
  // GoBegin looks for the first match itself, so a mask without a match leaves the same state as
  // running off the end: no current space, although the list has a head.
  space.GoBegin(SPACE_REF_SSD_CACHE);
  EXPECT_FALSE(space.GoCur());
  EXPECT_EQ(space.GetCurrent(), nullptr);
  EXPECT_FALSE(space.GoNext());
}

TEST(SpaceIterator, GoNextWithoutGoBeginDoesNothing) {
  InterleavedNas w;
  Space space(SPACE_REF_ALL);
  EXPECT_FALSE(space.GoNext());
  // GoCur and GetCurrent differ here: GoCur speaks for a running iteration, while GetCurrent falls
  // back to the head when none is running.
  EXPECT_FALSE(space.GoCur());
  EXPECT_STREQ(space.GetCurrent()->space_path, w.lv1.c_str());
}

TEST(SpaceIterator, AnEmptyListHasNothingToVisit) {
  SimNas nas;
  Space space(SPACE_REF_ALL);
  // The unit has no spaces, so GoBegin works on a null list and GoCur must stop the loop before
  // its body dereferences GetCurrent.
  EXPECT_TRUE(Visit(space, SPACE_REF_ALL).empty());
}

// ---- queries ----

namespace {

// Adds an md array of the given level to a world space (several RAID groups).
void AddArrayTo(SimNas& nas, const std::string& spacePath, const std::string& md, _tag_raid_type_ level) {
  // The array is entered in two places: its level and members in the world's list of arrays, and
  // its name alone in the space. The members stay empty because the callers need just the level. A
  // path that matches no space leaves the array attached to nothing.
  nas.Mutate([&](Json::Value& w) {
    Json::Value a;
    a["name"] = md;
    a["level"] = level;
    a["members"] = Json::Value(Json::arrayValue);
    w["arrays"].append(a);
    for (Json::Value& s : w["spaces"]) {
      if (s["path"].asString() == spacePath) s["arrays"].append(md);
    }
  });
}

// Builds the set of fields that SetSpace changes on a space; fields not named, such as the path,
// are expected to stay. A call can be nested to give an object as a value, and a repeated key
// keeps its last value.
Json::Value Fields(std::initializer_list<std::pair<const char*, Json::Value>> fields) {
  Json::Value v(Json::objectValue);
  for (const auto& [key, value] : fields) v[key] = value;
  return v;
}

}  // namespace

TEST(SpaceQueries, WithNoCurrentSpaceEveryQueryAnswersNothing) {
  SimNas nas;
  nas.AddHybridPool(4);
  Space empty(std::string("/dev/vg9"));
  // The second way to have no current space: the list is full, but the running iteration has no
  // match. A query that fell back to the list head would give an answer here and fail.
  Space ranOff(SPACE_REF_ALL);
  ranOff.GoBegin(SPACE_REF_SSD_CACHE);
  for (Space* space : {&empty, &ranOff}) {
    _space_building_task_ task = SPACE_TASK_NONE;
    _space_dev_type_ devType = SPACE_DEV_NONE;
    // The sevens and the "unchanged" path are markers: a refused query must leave its output
    // alone, so the three sizes still add up to 7 + 7 + 7 = 21 below.
    unsigned long long size = 7, total = 7, used = 7;
    std::string path = "unchanged";
    EXPECT_FALSE(space->IsActing());
    EXPECT_FALSE(space->IsActing(task));
    EXPECT_FALSE(space->CanCancel(task));
    EXPECT_FALSE(space->IsPoolChild());
    EXPECT_EQ(space->GetPoolChild(), nullptr);
    EXPECT_FALSE(space->GetDevType(devType));
    EXPECT_FALSE(space->GetDevSize(size));
    EXPECT_FALSE(space->GetSize(total, used));
    EXPECT_FALSE(space->GetMountDevPath(path));
    EXPECT_FALSE(space->GetSpacePath(path));
    EXPECT_FALSE(space->GetReferencePath(path));
    EXPECT_TRUE(space->GetSpaceDiskSet().empty());
    EXPECT_EQ(size + total + used, 21u);
    EXPECT_EQ(path, "unchanged");
  }
  // The refusal is decided before the platform is asked whether a space is acting.
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceIsActing"), 0);
  EXPECT_TRUE(nas.LogContains("failed to get current space"));
}

TEST(SpaceQueries, AnEmptyListHasNoReferencePathsAndFindsNothing) {
  SimNas nas;
  Space space(SPACE_REF_ALL);
  std::set<std::string> paths;
  // False is returned both for an empty list and for a list without a match; the message is logged
  // for the empty list.
  EXPECT_FALSE(space.GetReferencePath(SPACE_REF_ALL, paths));
  EXPECT_TRUE(nas.LogContains("No Space information"));
  EXPECT_EQ(space.Search("/volume1"), nullptr);
  EXPECT_FALSE(space.HasSpaceActioning());
  EXPECT_TRUE(Space::GetAllSpaceUUIDSet(space).empty());
}

TEST(SpaceQueries, ActingReportsTheRunningTaskAndOnlyCreatingTasksCanBeCancelled) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // Task 0 means idle and the nonzero tasks tried here all count as acting. Of those, 1, 2 and 18
  // can be cancelled, while 4 and 23 are acting but cannot.
  struct Case {
    int task;
    bool acting;
    bool cancellable;
  } cases[] = {{0, false, false}, {1, true, true}, {2, true, true}, {4, true, false}, {18, true, true}, {23, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    nas.SetSpace(pool.path, Fields({{"task", c.task}}));
    // Built again in each round, after the change, so that it reads the new task.
    Space space(pool.path);
    _space_building_task_ task = SPACE_TASK_NONE;
    EXPECT_EQ(space.IsActing(), c.acting);
    EXPECT_EQ(space.IsActing(task), c.acting);
    EXPECT_EQ(static_cast<int>(task), c.task);
    EXPECT_EQ(space.IsActing(space.GetAll()), c.acting);
    // The argument is SPACE_TASK_NONE in every row and the answer still varies, so it follows the
    // task running on the space, not the one passed in.
    EXPECT_EQ(space.CanCancel(SPACE_TASK_NONE), c.cancellable);
  }
}

TEST(SpaceQueries, ActingOfAGivenSpaceIgnoresTheCurrentOne) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // The volume is busy while its pool stays idle. One Space holds the pool and the other the
  // volume, so the two overloads must give different answers, and a busy volume does not make its
  // pool acting.
  nas.SetSpace(pool.path + "/volume_1", Fields({{"task", 6}}));
  Space space(pool.path);
  Space volume(SPACE_REF_VOLUME);
  EXPECT_FALSE(space.IsActing());
  EXPECT_TRUE(space.IsActing(volume.GetAll()));
  EXPECT_FALSE(space.IsActing(static_cast<const _space_info_*>(nullptr)));
}

TEST(SpaceQueries, CrashedFollowsThePlatform) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  EXPECT_FALSE(Space(pool.path).IsCrashed());
  nas.FailMembers(pool.path, 1);
  EXPECT_FALSE(Space(pool.path).IsCrashed()) << "RAID 5 bears one lost member";
  nas.FailMembers(pool.path, 2);
  // A four-drive RAID 5 can rebuild one missing member from parity; a second loss is more than it
  // bears.
  EXPECT_TRUE(Space(pool.path).IsCrashed());
  // IsCrashed also returns false when there is no current space. Without this check, the two false
  // results above could come from a lookup that found nothing.
  EXPECT_FALSE(nas.LogContains("failed to get current space"));
}

TEST(SpaceQueries, PoolChildrenAreTheSpacesOnAnotherSpacesPool) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4, 2);
  std::string lun = nas.AddIscsiLun(pool);
  BuiltSpace unused = nas.AddUnusedRaid(2, RAID_TYPE_1);
  // The pool holds the others and is not its own child, while its volume and its LUN are; an array
  // outside any pool is not.
  EXPECT_FALSE(Space(pool.path).IsPoolChild());
  EXPECT_TRUE(Space(pool.path + "/volume_1").IsPoolChild());
  EXPECT_TRUE(Space(lun).IsPoolChild());
  EXPECT_FALSE(Space(unused.path).IsPoolChild());
}

TEST(SpaceQueries, GetPoolChildGivesTheFirstLogicalVolumeOfAStoragePoolOnly) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4, 2);
  PoolSpec bare;
  // Gives a real storage pool with an empty volume group, to tell "no logical volume" apart from
  // "not a storage pool".
  bare.volumes = 0;
  BuiltSpace empty = nas.AddPool(bare);
  BuiltSpace unused = nas.AddUnusedRaid(2, RAID_TYPE_1);

  // A named object, unlike the temporaries below, so it outlives the reads through child.
  Space space(pool.path);
  _lvm_lv_info_* child = space.GetPoolChild();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(std::string(child->path), pool.path + "/volume_1");
  // The result is the head of a linked list, so a caller reaches the pool's further logical
  // volumes through next.
  ASSERT_NE(child->next, nullptr);
  EXPECT_EQ(child->next->ref_type, LVM_LV_VOLUME);

  EXPECT_EQ(Space(empty.path).GetPoolChild(), nullptr);           // no logical volume
  EXPECT_EQ(Space(unused.path).GetPoolChild(), nullptr);          // not a storage pool
  EXPECT_EQ(Space(pool.path + "/volume_1").GetPoolChild(), nullptr);
  // The pool keeps its logical volumes, but its type is now 4 | 1 = 5. The type is tested for
  // equality here, unlike the shared-bit test of the iterator.
  nas.SetSpace(pool.path, Fields({{"ref_type", SPACE_REF_STORAGE_POOL | SPACE_REF_VOLUME}}));
  EXPECT_EQ(Space(pool.path).GetPoolChild(), nullptr);  // bits must be exactly 4
}

TEST(SpaceQueries, DevTypeIsTheSpacesOwn) {
  SimNas nas;
  BuiltSpace hybrid = nas.AddHybridPool(4);
  BuiltSpace raid = nas.AddRaidPool(2, RAID_TYPE_1);
  _space_dev_type_ type = SPACE_DEV_NONE;
  EXPECT_TRUE(Space(hybrid.path).GetDevType(type));
  EXPECT_EQ(type, SPACE_DEV_ZQV);
  // type still holds SPACE_DEV_ZQV from the call above, so the next check also shows that it is
  // overwritten.
  EXPECT_TRUE(Space(raid.path).GetDevType(type));
  EXPECT_EQ(type, SPACE_DEV_RAID);
}

TEST(SpaceQueries, MountDevicePathPrefersTheDevicePath) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  std::string lv = pool.path + "/volume_1";
  std::string path;
  EXPECT_TRUE(Space(lv).GetMountDevPath(path));
  EXPECT_EQ(path, lv);
  // Once a device path is set it is preferred; before that the space path stood in for it.
  // GetSpacePath is not affected and still gives the volume's own path.
  nas.SetSpace(lv, Fields({{"dev_path", "/dev/mapper/cachedev_1"}, {"dev_size", 123456}}));
  EXPECT_TRUE(Space(lv).GetMountDevPath(path));
  EXPECT_EQ(path, "/dev/mapper/cachedev_1");
  EXPECT_TRUE(Space(lv).GetSpacePath(path));
  EXPECT_EQ(path, lv);
}

TEST(SpaceQueries, DevSizeAsksByTheMountDevicePathAndIgnoresAPlatformFailure) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  std::string lv = pool.path + "/volume_1";
  nas.SetSpace(lv, Fields({{"size", 1000}}));
  unsigned long long size = 0;
  EXPECT_TRUE(Space(lv).GetDevSize(size));
  EXPECT_EQ(size, 1000u);
  // The space keeps its size of 1000 while the new device has 123456, so the number returned shows
  // which of the two paths was asked about.
  nas.SetSpace(lv, Fields({{"dev_path", "/dev/mapper/cachedev_1"}, {"dev_size", 123456}}));
  EXPECT_TRUE(Space(lv).GetDevSize(size));
  EXPECT_EQ(size, 123456u);
  nas.FailEvery("ZELOSpaceDevSizeGet", 0x0500);
  size = 7;
  // True here does not promise a size: the platform failed and size keeps its 7. A caller must set
  // size beforehand to notice this.
  EXPECT_TRUE(Space(lv).GetDevSize(size));
  EXPECT_EQ(size, 7u);
}

TEST(SpaceQueries, SizeAndUsedByReferenceType) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4, 2);
  std::string lun = nas.AddIscsiLun(pool);
  BuiltSpace cache = nas.AddSsdCache(2);
  BuiltSpace unused = nas.AddUnusedRaid(2, RAID_TYPE_1);
  nas.Mutate([&](Json::Value& w) {
    // One common size for all spaces, so that the rows below differ in the used figure alone.
    for (Json::Value& s : w["spaces"]) s["size"] = 5000;
  });
  // The volume group's list of logical volumes is empty while used is 3000, so the figure cannot
  // come from adding up volumes.
  nas.SetSpace(pool.path, Fields({{"vg", Fields({{"used", 3000}, {"lvs", Json::Value(Json::arrayValue)}})}}));
  // The used figure depends on the type: a volume, a LUN and an SSD cache report 0, a pool reports
  // its volume group's 3000, and an unused array counts as fully used, 5000 of 5000.
  struct Case {
    std::string path;
    unsigned long long used;
  } cases[] = {{pool.path + "/volume_1", 0}, {lun, 0}, {pool.path, 3000}, {cache.path, 0}, {unused.path, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Both start at 1, so an expected 0 has to be written by the call and cannot be left over.
    unsigned long long total = 1, used = 1;
    EXPECT_TRUE(Space(c.path).GetSize(total, used));
    EXPECT_EQ(total, 5000u);
    EXPECT_EQ(used, c.used);
  }
}

TEST(SpaceQueries, SizeOfAPoolWithoutVolumeGroupLeavesUsedAlone) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // The pool is the first entry, as pools are listed before their volumes unless a test reorders
  // them.
  nas.Mutate([&](Json::Value& w) { w["spaces"][0].removeMember("vg"); });
  unsigned long long total = 0, used = 42;
  EXPECT_TRUE(Space(pool.path).GetSize(total, used));
  EXPECT_GT(total, 0u);
  // The call succeeds and fills total, yet used keeps its 42: without a volume group there is no
  // figure to give. A caller has to initialise used.
  EXPECT_EQ(used, 42u);
}

TEST(SpaceQueries, SizeOfACombinedReferenceTypeIsRefused) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  nas.SetSpace(pool.path, Fields({{"ref_type", SPACE_REF_STORAGE_POOL | SPACE_REF_VOLUME}}));
  unsigned long long total = 0, used = 0;
  EXPECT_FALSE(Space(pool.path).GetSize(total, used));
  // GetSize picks its rule by the exact type. Pool bit 4 and volume bit 1 make 5, which fits no
  // rule, although either bit alone is answered.
  EXPECT_TRUE(nas.LogContains("unknown space type: 5"));
}

TEST(SpaceQueries, ReferencePathOnlyForVolumesAndLuns) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  std::string lun = nas.AddIscsiLun(pool);
  std::string path;
  EXPECT_TRUE(Space(pool.path + "/volume_1").GetReferencePath(path));
  EXPECT_EQ(path, "/volume1");
  EXPECT_TRUE(Space(lun).GetReferencePath(path));
  // For a LUN the reference path is its space path, while a volume gives its mount path.
  EXPECT_EQ(path, lun);
  path = "unchanged";
  EXPECT_FALSE(Space(pool.path).GetReferencePath(path));
  EXPECT_EQ(path, "unchanged");
  EXPECT_TRUE(nas.LogContains("illegal space to use this function"));
}

TEST(SpaceQueries, ReferencePathsOfTheWholeListByMask) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4, 2);
  std::string lun = nas.AddIscsiLun(pool);
  nas.AddSsdCache(2);
  using Paths = std::set<std::string>;
  // listed chooses the spaces the object holds, mask the paths taken from them. In the last row
  // the pool gives three logical volume paths, the two volumes give their mount paths and the LUN
  // gives itself: six in all, but the LUN's path comes twice, so the set has five.
  struct Case {
    unsigned int listed;
    _space_reference_type_ mask;
    Paths paths;
  } cases[] = {
      // Volumes give their mount paths; a pool gives the paths of its matching logical volumes.
      {SPACE_REF_VOLUME, SPACE_REF_VOLUME, {"/volume1", "/volume2"}},
      {SPACE_REF_STORAGE_POOL, SPACE_REF_VOLUME, {pool.path + "/volume_1", pool.path + "/volume_2"}},
      {SPACE_REF_STORAGE_POOL, SPACE_REF_ISCSI, {lun}},
      {SPACE_REF_ALL, SPACE_REF_ISCSI, {lun}},
      {SPACE_REF_ALL, SPACE_REF_ALL, {"/volume1", "/volume2", pool.path + "/volume_1", pool.path + "/volume_2", lun}},
  };
  for (const Case& c : cases) {
    // Puts both masks in one number: the row with pools listed (4) and the volume mask (1) prints
    // 401.
    SCOPED_TRACE(c.listed * 100 + c.mask);
    Paths paths;
    EXPECT_TRUE(Space(c.listed).GetReferencePath(c.mask, paths));
    EXPECT_EQ(paths, c.paths);
  }
  Paths none;
  // An SSD cache is in the list, but it gives no reference path, so this mask finds nothing.
  EXPECT_FALSE(Space(SPACE_REF_ALL).GetReferencePath(SPACE_REF_SSD_CACHE, none));
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(nas.LogContains("No Space information"));
}

TEST(SpaceQueries, DiskSetsOfOneSpaceAndOfAll) {
  SimNas nas;
  BuiltSpace hybrid = nas.AddHybridPool(4);
  BuiltSpace raid = nas.AddRaidPool(2, RAID_TYPE_1);
  std::set<std::string> hybridDisks, all;
  // Disk sets hold partition paths, not drive paths: a drive called sda appears as /dev/sda5.
  for (const auto& d : hybrid.drives) hybridDisks.insert("/dev/" + d + "5");
  all = hybridDisks;
  for (const auto& d : raid.drives) all.insert("/dev/" + d + "5");
  EXPECT_EQ(Space(hybrid.path).GetSpaceDiskSet(), hybridDisks);

  Space space(SPACE_REF_ALL);
  // An iteration is left running on purpose. GetAllSpaceDiskSet works through the object's own
  // iterator, so calling it inside a loop over the same object loses the loop's position.
  space.GoBegin(SPACE_REF_VOLUME);
  EXPECT_EQ(Space::GetAllSpaceDiskSet(space), all);
  EXPECT_FALSE(space.GoCur());  // the iteration it was given is ended
  EXPECT_EQ(space.GetCurrent(), space.GetAll());
}

TEST(SpaceQueries, AllSpaceUUIDsCoverEveryReferenceType) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  BuiltSpace cache = nas.AddSsdCache(2);
  BuiltSpace unused = nas.AddUnusedRaid(2, RAID_TYPE_1);
  Space space(SPACE_REF_ALL);
  std::set<std::string> uuids = Space::GetAllSpaceUUIDSet(space);
  EXPECT_EQ(uuids.size(), 4u);  // the pool, its volume, the cache, the unused array
  // The volume's uuid is not at hand here, so it is covered by the count of 4 above. The iterator
  // of the object passed in is left ended, as with the disk sets.
  for (const auto* built : {&pool, &cache, &unused}) EXPECT_EQ(uuids.count(built->uuid), 1u);
  EXPECT_FALSE(space.GoCur());
}

TEST(SpaceQueries, SearchFindsBySpaceReferencePath) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4, 2);
  Space space(SPACE_REF_ALL);
  _space_info_* found = space.Search("/volume2");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found->space_path), pool.path + "/volume_2");
  EXPECT_EQ(space.Search("/volume9"), nullptr);
  // A path that is not found and a platform failure both give null; the failure is logged and the
  // plain miss is not.
  EXPECT_FALSE(nas.LogContains("Failed to search space info"));
  nas.FailCall("ZELOSpaceInfoSearch", 3, 0x0500);
  EXPECT_EQ(space.Search("/volume2"), nullptr);
  EXPECT_TRUE(nas.LogContains("Failed to search space info"));
}

TEST(SpaceQueries, SpaceActioningIsASpaceInState3) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  EXPECT_FALSE(Space(SPACE_REF_ALL).HasSpaceActioning());
  nas.SetSpace(pool.path + "/volume_1", Fields({{"state", 3}}));
  EXPECT_TRUE(Space(SPACE_REF_ALL).HasSpaceActioning());
  // This object holds pools alone, so it does not see the volume in state 3: the answer covers the
  // object's own list, not the whole unit.
  EXPECT_FALSE(Space(SPACE_REF_STORAGE_POOL).HasSpaceActioning());
}

TEST(SpaceQueries, AllocatableSizeHonoursAPlatformLimitOnly) {
  SimNas nas;
  // The ULL suffix keeps the arithmetic in 64 bits: 1000 * GiB is 1,073,741,824,000, far beyond 32
  // bits.
  const unsigned long long GiB = 1ULL << 30;
  EXPECT_TRUE(Space::IsSpaceSizeAllocatable(0));
  EXPECT_TRUE(Space::IsSpaceSizeAllocatable(1000 * GiB));  // no limit
  nas.Mutate([&](Json::Value& w) { w["unit"]["allocatable_size"] = static_cast<Json::UInt64>(10 * GiB); });
  EXPECT_TRUE(Space::IsSpaceSizeAllocatable(0));
  // The limit is inclusive: exactly 10 GiB still fits and 11 GiB does not.
  EXPECT_TRUE(Space::IsSpaceSizeAllocatable(10 * GiB));
  EXPECT_FALSE(Space::IsSpaceSizeAllocatable(11 * GiB));
  nas.FailEvery("ZELOSpaceAllocatableSizeGet", 0x0500);
  EXPECT_TRUE(Space::IsSpaceSizeAllocatable(11 * GiB));  // no answer is no limit
}

TEST(SpaceQueries, PoolIDIsTheVolumeGroupNumber) {
  SimNas nas;
  // The number must follow /dev/vg directly and run to the end of the path or to a slash with a
  // name behind it. So /dev/vg12/volume_3 gives 12, while /dev/vg1/ with nothing after the slash
  // gives -1, as do other devices, mount paths, an empty string and null.
  struct Case {
    const char* path;
    int id;
  } cases[] = {{"/dev/vg1", 1},       {"/dev/vg12/volume_3", 12}, {"/dev/vg2/iscsi_0", 2}, {"/volume1", -1},
               {"/dev/vgx", -1},      {"/dev/vg1/", -1},          {"/dev/md2", -1},       {"", -1},
               {nullptr, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path ? c.path : "(null)");
    EXPECT_EQ(Space::GetPoolID(c.path), c.id);
  }
}

TEST(SpaceQueries, UnfinishedSizeOnlyForAHealthyIdleSpaceTheEstimateMarks) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  std::string lun = nas.AddIscsiLun(pool);
  nas.SetSpace(pool.path, Fields({{"unfinished_size", 5000}}));
  // Builds a fresh Space for every call, so it sees the world as last changed, and passes that
  // object's own list head.
  auto unfinished = [&](const std::string& path, unsigned long long& size) {
    Space space(path);
    return space.GetSpaceSizeUnfinished(space.GetAll(), size);
  };
  unsigned long long size = 0;
  EXPECT_TRUE(unfinished(pool.path, size));
  EXPECT_EQ(size, 5000u);

  // Here the estimate itself says 0, which counts as nothing unfinished, so the answer is false.
  nas.SetSpace(pool.path + "/volume_1", Fields({{"unfinished_size", 0}}));
  EXPECT_FALSE(unfinished(pool.path + "/volume_1", size));

  // Remembers how often the estimate has run. The three refusals that follow must be decided
  // without it, which the comparison after them checks.
  long estimates = zelo::sim::CallCount("ZELOSpaceSizeEstimate");
  nas.SetSpace(lun, Fields({{"unfinished_size", 5000}, {"arrays", Json::Value(Json::arrayValue)}}));
  EXPECT_FALSE(unfinished(lun, size));  // no RAID list
  nas.FailMembers(pool.path, 1);  // degraded: its status flags are set
  EXPECT_FALSE(unfinished(pool.path, size));
  // Restores the failed member, so that state 2 is the one remaining reason to refuse.
  nas.SetMemberState(pool.arrays[0], "/dev/" + pool.drives[0] + "5", RAID_DISK_NORMAL);
  nas.SetSpace(pool.path, Fields({{"state", 2}}));
  EXPECT_FALSE(unfinished(pool.path, size));
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceSizeEstimate"), estimates);

  nas.SetSpace(pool.path, Fields({{"state", 1}}));
  // With state 1 back the answer is true again, which confirms that the refusals above came from
  // the conditions set and not from leftover damage.
  EXPECT_TRUE(unfinished(pool.path, size));
  nas.FailEvery("ZELOSpaceSizeEstimate", 0x0500);
  EXPECT_FALSE(unfinished(pool.path, size));
  Space space;
  EXPECT_FALSE(space.GetSpaceSizeUnfinished(nullptr, size));
}

TEST(SpaceQueries, DiskOnFileSystemManagedSpaceNeedsAnActingSpaceInAFileSystemStep) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  BuiltSpace other = nas.AddRaidPool(2, RAID_TYPE_1);
  std::string lv = pool.path + "/volume_1";
  // The path of the whole drive, although the arrays are made of its partition 5; the function has
  // to match the drive to its partitions.
  std::string disk = "/dev/" + pool.drives[0];
  // A row is held when a space on the drive has a running task and is at step 1, 6, 7 or 14. Step
  // 3 does not count, and in the last row the pool at step 3 must not end the search before the
  // volume is looked at.
  struct Case {
    int poolTask, poolStep, volumeTask, volumeStep;
    bool held;
  } cases[] = {
      {0, 0, 0, 0, false},  {1, 6, 0, 0, true},  {1, 7, 0, 0, true},   {1, 14, 0, 0, true}, {1, 1, 0, 0, true},
      {1, 3, 0, 0, false},  {0, 6, 0, 0, false},  // a step without a running task
      {4, 3, 1, 7, true},   // the second space holding the drive is the one in a file-system step
  };
  for (const Case& c : cases) {
    // The four values are packed into one number: the last row prints 4317. A two-digit step
    // carries over, so task 1 with step 14 prints 2400.
    SCOPED_TRACE(c.poolTask * 1000 + c.poolStep * 100 + c.volumeTask * 10 + c.volumeStep);
    nas.SetSpace(pool.path, Fields({{"task", c.poolTask}, {"step", c.poolStep}}));
    nas.SetSpace(lv, Fields({{"task", c.volumeTask}, {"step", c.volumeStep}}));
    Space space(SPACE_REF_ALL);
    EXPECT_EQ(Space::IsDiskOnFSManageSpace(disk.c_str(), space.GetAll()), c.held);
    // The other pool's drive stays free throughout, so a busy space elsewhere on the unit does not
    // affect it.
    EXPECT_FALSE(Space::IsDiskOnFSManageSpace(("/dev/" + other.drives[0]).c_str(), space.GetAll()));
  }
  Space space(SPACE_REF_ALL);
  EXPECT_FALSE(Space::IsDiskOnFSManageSpace(nullptr, space.GetAll()));
  EXPECT_FALSE(Space::IsDiskOnFSManageSpace(disk.c_str(), nullptr));
}

TEST(SpaceQueries, MixedRedundancyOnlyInAHybridSpaceWithBothKinds) {
  SimNas nas;
  BuiltSpace hybrid5 = nas.AddHybridPool(4);                // RAID 5
  BuiltSpace hybrid1 = nas.AddHybridPool(2);                // RAID 1
  BuiltSpace raid = nas.AddRaidPool(4, RAID_TYPE_5);
  // RAID 1 with two drives and RAID 5 bear one lost drive, RAID 6 bears two. Adding a RAID 6 array
  // to these pools gives a space with both kinds.
  AddArrayTo(nas, hybrid5.path, "md20", RAID_TYPE_6);
  AddArrayTo(nas, hybrid1.path, "md21", RAID_TYPE_6);
  AddArrayTo(nas, raid.path, "md22", RAID_TYPE_6);
  BuiltSpace only5 = nas.AddHybridPool(3);
  AddArrayTo(nas, only5.path, "md23", RAID_TYPE_5);
  EXPECT_TRUE(Space::IsSpaceMixTwoRedundency(Space(hybrid5.path).GetAll()));
  EXPECT_TRUE(Space::IsSpaceMixTwoRedundency(Space(hybrid1.path).GetAll()));
  // This pool has RAID 5 and RAID 6 arrays as well, but it is not a hybrid space; the next one is
  // hybrid, but both of its arrays are RAID 5.
  EXPECT_FALSE(Space::IsSpaceMixTwoRedundency(Space(raid.path).GetAll()));
  EXPECT_FALSE(Space::IsSpaceMixTwoRedundency(Space(only5.path).GetAll()));
  EXPECT_FALSE(Space::IsSpaceMixTwoRedundency(nullptr));
}

TEST(SpaceQueries, LogicalVolumeTypesMatchTheirReferenceBits) {
  SimNas nas;
  Space space;
  // The logical volume types are mapped to reference bits, volume to 1 and LUN to 2, not compared
  // as raw bits: value 4 with mask 4 shares a bit and still does not match. A LUN with mask 5 = 4
  // | 1 fails because bit 2 is missing.
  struct Case {
    _lvm_lv_reference_type_ lv;
    unsigned int mask;
    bool match;
  } cases[] = {{LVM_LV_VOLUME, 1, true},  {LVM_LV_VOLUME, 2, false}, {LVM_LV_VOLUME, 31, true},
               {LVM_LV_ISCSI, 2, true},   {LVM_LV_ISCSI, 5, false},  {LVM_LV_NONE, 31, false},
               {static_cast<_lvm_lv_reference_type_>(4), 4, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(space.MatchReferenceType(c.lv, static_cast<_space_reference_type_>(c.mask)), c.match)
        << c.lv << " " << c.mask;
  }
}

TEST(SpaceQueries, DumpMapFileWritesThePlatformMap) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // An object without any space is enough, since the dump covers the platform's map and not the
  // object's list.
  Space space;
  EXPECT_TRUE(space.DumpMapFile());
  EXPECT_NE(nas.ReadFile("/run/space/space_map.json").find(pool.uuid), std::string::npos);
  nas.FailCall("ZELOSpaceMapFileDump", 2, 0x0500);
  EXPECT_FALSE(space.DumpMapFile());
  EXPECT_TRUE(nas.LogContains("failed to dump space to file"));
}

TEST(SpaceQueries, WaitingQueueGivesTheReuseIdOfTheBuildHoldingTheDrive) {
  SimNas nas;
  EXPECT_EQ(Space::GetSpaceIDFromDiskWaitingQueue("/dev/sda"), "");  // no build files
  _space_build_obj_* record = ZELOSpaceBuildFileObjAlloc();
  ASSERT_NE(record, nullptr);
  std::snprintf(record->path, sizeof(record->path), "%s", "/dev/vg2");
  std::snprintf(record->reuse_id, sizeof(record->reuse_id), "%s", "reuse_2");
  ASSERT_NE(record->drives, nullptr);
  // Two drives are queued, and the lookup below asks for the second, so a search that compared the
  // first entry alone would fail.
  QLIBCSzListPush(&record->drives, "/dev/sdb");
  QLIBCSzListPush(&record->drives, "/dev/sdc");
  ASSERT_EQ(ZELOSpaceBuildFileSet(record), 0);
  // The record is freed before the lookups, so they must read what ZELOSpaceBuildFileSet stored.
  ZELOSpaceBuildFileObjFree(record);

  EXPECT_EQ(Space::GetSpaceIDFromDiskWaitingQueue("/dev/sdc"), "reuse_2");
  EXPECT_EQ(Space::GetSpaceIDFromDiskWaitingQueue("/dev/sda"), "");
  EXPECT_EQ(Space::GetSpaceIDFromDiskWaitingQueue(nullptr), "");
  nas.FailEvery("ZELOSpaceBuildFileGet", 0x0500);
  // A platform failure gives the same empty string as a drive that no build holds, so the result
  // alone does not tell them apart.
  EXPECT_EQ(Space::GetSpaceIDFromDiskWaitingQueue("/dev/sdc"), "");
}

TEST(SpaceQueries, StoragePoolIDIsTheNumberOfThePoolsMetadataId) {
  SimNas nas;
  nas.AddHybridPool(4);
  BuiltSpace pool2 = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace cache = nas.AddSsdCache(2);
  EXPECT_EQ(Space::GetStoragePoolID(pool2.path.c_str()), 2);
  nas.SetSpace(pool2.path, Fields({{"meta", Fields({{"id", "reuse_12"}})}}));
  // The path is unchanged while the metadata id is now reuse_12, so the number comes from the
  // metadata and not from the path, unlike GetPoolID.
  EXPECT_EQ(Space::GetStoragePoolID(pool2.path.c_str()), 12);
  EXPECT_EQ(Space::GetStoragePoolID(nullptr), -1);

  EXPECT_EQ(Space::GetStoragePoolID(cache.path.c_str()), -1);  // no metadata
  EXPECT_TRUE(nas.LogContains("no meta"));
  // The pool still has its metadata, so this -1 is due to the failed call. Null, missing metadata
  // and a platform error share that result; the log separates the last two.
  nas.FailCall("ZELOSpaceMetaEnum", 4, 0x0500);
  EXPECT_EQ(Space::GetStoragePoolID(pool2.path.c_str()), -1);
  EXPECT_TRUE(nas.LogContains("Get space meta data error: [0x0500 sim:4]"));
}
