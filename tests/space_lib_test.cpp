// Space: construction from each kind of query, the iterator's mask rules and the queries on
// the current space.
#include "space_lib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sim_nas.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::BuiltSpace;
using zelo::test::SimNas;

namespace {

// Follows next from the given head, so the result keeps list order, and a null list gives an empty
// vector. The paths are copied into strings, so the result stays valid after the Space that owned
// the list is gone.
std::vector<std::string> SpacePaths(_space_info_* list) {
  std::vector<std::string> paths;
  for (; list; list = list->next) paths.push_back(list->space_path);
  return paths;
}

// The paths the iterator visits from GoBegin(mask) to its end.
std::vector<std::string> Visit(Space& space, _space_reference_type_ mask) {
  // The loop stops on GoCur, not on what GoNext returns, because GoNext also returns true on the
  // step past the last match. GoEnd is not called, so the iteration is still running afterwards; a
  // further Visit on the same object starts over through GoBegin.
  std::vector<std::string> paths;
  for (space.GoBegin(mask); space.GoCur(); space.GoNext()) paths.push_back(space.GetCurrent()->space_path);
  return paths;
}

// Two hybrid-RAID pools of one volume each, listed volume, pool, volume, pool.
struct InterleavedNas {
  // Must stay the first member: members are initialised in declaration order, and pool1 and pool2
  // are built by calls on nas.
  SimNas nas;
  BuiltSpace pool1 = nas.AddHybridPool(4);
  BuiltSpace pool2 = nas.AddHybridPool(3);
  std::string lv1 = pool1.path + "/volume_1";
  std::string lv2 = pool2.path + "/volume_2";
  InterleavedNas() {
    nas.Mutate([](Json::Value& w) {
      Json::Value& s = w["spaces"];  // pool1, lv1, pool2, lv2
      // Turns pool1, lv1, pool2, lv2 into lv1, pool1, lv2, pool2. The head is now a volume, so a
      // pool mask has to skip the head and a volume between the two matches.
      std::swap(s[0], s[1]);
      std::swap(s[2], s[3]);
    });
  }
};

}  // namespace

// ---- construction ----

TEST(SpaceConstruction, DefaultHoldsNoSpace) {
  SimNas nas;
  nas.AddHybridPool(4);
  Space space;
  EXPECT_EQ(space.GetAll(), nullptr);
  EXPECT_EQ(space.GetCurrent(), nullptr);
  // The NAS does have a pool here, so the null list comes from not asking at all rather than from
  // an empty answer.
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceInfoEnum"), 0);
}

TEST(SpaceConstruction, MaskAndTypeEnumerateSpacesSharingABit) {
  InterleavedNas w;
  std::string lun = w.nas.AddIscsiLun(w.pool1);
  // 31 sets the five lowest bits, which takes in the volumes, pools and LUN of this NAS. The LUN
  // was added after the swap and so comes last. Each temporary Space lives until its whole
  // statement ends, long enough for SpacePaths to copy the paths.
  EXPECT_EQ(SpacePaths(Space(31u).GetAll()), (std::vector<std::string>{w.lv1, w.pool1.path, w.lv2, w.pool2.path, lun}));
  EXPECT_EQ(SpacePaths(Space(SPACE_REF_STORAGE_POOL).GetAll()), (std::vector<std::string>{w.pool1.path, w.pool2.path}));
  // Combining two enumerators with | gives an int; the cast makes it an unsigned mask like the 31u
  // above.
  EXPECT_EQ(SpacePaths(Space(static_cast<unsigned>(SPACE_REF_VOLUME | SPACE_REF_ISCSI)).GetAll()),
            (std::vector<std::string>{w.lv1, w.lv2, lun}));
  // A mask that matches nothing also gives a null list, but it is not an error: the log check
  // below tells it apart from a failed enumeration.
  EXPECT_EQ(Space(SPACE_REF_SSD_CACHE).GetAll(), nullptr);
  EXPECT_FALSE(w.nas.LogContains("failed to enum spaces"));
}

TEST(SpaceConstruction, FailedEnumerationIsLoggedWithThePlatformErrorAndLeavesNoSpace) {
  SimNas nas;
  nas.AddHybridPool(4);
  // Fails the first enumeration with code 0x0500, which must turn up again inside the brackets of
  // the log line.
  nas.FailCall("ZELOSpaceInfoEnum", 1, 0x0500);
  Space space(SPACE_REF_ALL);
  EXPECT_EQ(space.GetAll(), nullptr);
  EXPECT_TRUE(nas.LogContains("space_lib.cpp:"));
  EXPECT_TRUE(nas.LogContains("failed to enum spaces: [0x0500 sim:1]"));
}

TEST(SpaceConstruction, PathFindsTheSpaceByItsSpacePath) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4, 2);
  Space space(pool.path);
  EXPECT_EQ(SpacePaths(space.GetAll()), std::vector<std::string>{pool.path});
  // A lone result needs no GoBegin.
  ASSERT_NE(space.GetCurrent(), nullptr);
  // The uuid shows that the current space is the pool itself, reached as the head of the list with
  // no iteration running.
  EXPECT_STREQ(space.GetCurrent()->uuid, pool.uuid.c_str());
}

TEST(SpaceConstruction, UnknownPathLeavesAnEmptyObjectThatStillAnswers) {
  SimNas nas;
  nas.AddHybridPool(4);
  Space space(std::string("/dev/vg9"));
  EXPECT_EQ(space.GetAll(), nullptr);
  EXPECT_TRUE(nas.LogContains("Failed to get space info '/dev/vg9' [0x"));
  EXPECT_EQ(space.GetCurrent(), nullptr);
  // With no current space the answer is false plus a log line, so false alone does not tell a
  // sound space from a missing one.
  EXPECT_FALSE(space.IsCrashed());
  EXPECT_TRUE(nas.LogContains("failed to get current space"));
}

TEST(SpaceConstruction, TypeAndPathMatchSpacePathOrReferencePathByType) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  BuiltSpace cache = nas.AddSsdCache(2);
  std::string lv = pool.path + "/volume_1";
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
  // Each row builds a new Space. The volume row asks for /volume1 and gets back the space path
  // ending in /volume_1, so the path searched for and the path listed differ.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SpacePaths(Space(c.type, c.path).GetAll()), c.found);
  }
  // Placed after the loop, so one check covers the four lookups.
  EXPECT_FALSE(nas.LogContains("failed to"));
}

TEST(SpaceConstruction, TypeAndPathThatFindNothingIsLogged) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // The volume exists and this is its real space path, yet the lookup fails, because type volume
  // is compared with the mount path.
  Space byReference(SPACE_REF_VOLUME, pool.path + "/volume_1");  // a space path, not a mount path
  EXPECT_EQ(byReference.GetAll(), nullptr);
  EXPECT_TRUE(nas.LogContains("failed to search space: " + pool.path + "/volume_1 [0x"));
}

TEST(SpaceConstruction, TypeAndPathRefuseATypeThatIsNotOneBitWithoutAQuery) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  Space space(SPACE_REF_ALL, pool.path);
  EXPECT_EQ(space.GetAll(), nullptr);
  EXPECT_TRUE(nas.LogContains("failed to find space: " + pool.path + " [0x"));
  // A count of zero shows that the type is refused before the platform is asked, not that a query
  // came back empty.
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceInfoFilter"), 0);
}

TEST(SpaceConstruction, InitFailuresAreLoggedAndTheListStillLoads) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // Both faults are active in the same constructor, so the two log lines show that neither failed
  // step keeps the other from running, and the list check shows that neither stops the load.
  nas.FailEvery("PartitionPathEnum", 0x0500);
  nas.FailEvery("ZELOFlashCacheConfigGet", 0x0500);
  Space space(pool.path);
  EXPECT_TRUE(nas.LogContains("Failed to enum partitions"));
  EXPECT_TRUE(nas.LogContains("Fail to get SSD cache config"));
  EXPECT_EQ(SpacePaths(space.GetAll()), std::vector<std::string>{pool.path});
}

TEST(SpaceConstruction, PartitionListAllocationFailureIsLoggedWithTheError) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  nas.FailEvery("QLIBCSzListAlloc", 0x0D00);
  Space space(pool.path);
  // The code is printed without padding here, 0x0D00 as 0xD00, unlike the four digits of the
  // enumeration error. The failed allocation then surfaces a second time as a failed partition
  // enumeration.
  EXPECT_TRUE(nas.LogContains("Failed to allocate list, errno=0xD00.\n"));
  EXPECT_TRUE(nas.LogContains("Failed to enum partitions"));
  EXPECT_NE(space.GetAll(), nullptr);
}

// ---- iterator ----

TEST(SpaceIterator, GoBeginVisitsOnlySpacesSharingABitWithTheMask) {
  InterleavedNas w;
  Space space(SPACE_REF_ALL);
  // The three visits share one object, so each GoBegin must drop the mask and the end position
  // left by the one before.
  EXPECT_EQ(Visit(space, SPACE_REF_STORAGE_POOL), (std::vector<std::string>{w.pool1.path, w.pool2.path}));
  EXPECT_EQ(Visit(space, SPACE_REF_VOLUME), (std::vector<std::string>{w.lv1, w.lv2}));
  EXPECT_EQ(Visit(space, static_cast<_space_reference_type_>(SPACE_REF_VOLUME | SPACE_REF_STORAGE_POOL)),
            (std::vector<std::string>{w.lv1, w.pool1.path, w.lv2, w.pool2.path}));
}

TEST(SpaceIterator, RunningOffTheEndKeepsTheIterationRunningWithNoCurrentSpace) {
  InterleavedNas w;
  Space space(SPACE_REF_ALL);
  space.GoBegin(SPACE_REF_STORAGE_POOL);
  // GoBegin already stands on the first match: the head is lv1, and the current space is pool1
  // before any GoNext.
  ASSERT_TRUE(space.GoCur());
  EXPECT_STREQ(space.GetCurrent()->space_path, w.pool1.path.c_str());
  EXPECT_TRUE(space.GoNext());
  EXPECT_STREQ(space.GetCurrent()->space_path, w.pool2.path.c_str());
  EXPECT_TRUE(space.GoNext());  // true also when it runs off the end
  EXPECT_FALSE(space.GoCur());
  EXPECT_EQ(space.GetCurrent(), nullptr);  // not the head while the iteration runs
  // Once there is no current space, GoNext has nothing to step from and returns false.
  EXPECT_FALSE(space.GoNext());
  // Ends the iteration, after which GetCurrent falls back to the head. That is lv1, a volume, so
  // the pool mask no longer counts.
  space.GoEnd();
  EXPECT_EQ(space.GetCurrent(), space.GetAll());
  EXPECT_STREQ(space.GetCurrent()->space_path, w.lv1.c_str());
}

TEST(SpaceIterator, AMaskNoSpaceMeetsEndsAtOnce) {
  InterleavedNas w;
  Space space(SPACE_REF_ALL);
  space.GoBegin(SPACE_REF_SSD_CACHE);
  EXPECT_FALSE(space.GoCur());
  // The list holds four spaces, but a running iteration without a match gives null rather than the
  // head.
  EXPECT_EQ(space.GetCurrent(), nullptr);
  EXPECT_FALSE(space.GoNext());
}

TEST(SpaceIterator, GoNextWithoutGoBeginDoesNothing) {
  InterleavedNas w;
  Space space(SPACE_REF_ALL);
  EXPECT_FALSE(space.GoNext());
  // GoCur and GetCurrent differ on purpose here: no iteration is running, yet the head still
  // serves as the current space.
  EXPECT_FALSE(space.GoCur());
  EXPECT_STREQ(space.GetCurrent()->space_path, w.lv1.c_str());
}

TEST(SpaceIterator, AnEmptyListHasNothingToVisit) {
  SimNas nas;
  Space space(SPACE_REF_ALL);
  EXPECT_TRUE(Visit(space, SPACE_REF_ALL).empty());
}
