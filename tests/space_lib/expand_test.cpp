// Space: growth of a storage pool's child volume and conversion of a single-volume hybrid-RAID
// space into a pool, against the simulated NAS.
#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "space_input.h"
#include "space_lib/space_lib.h"
#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "zelo/buildfile.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::CONVERT_ZQV_TO_POOL_INPUT;
using ZELO::QMX::STORAGE_MANAGER::gpProgress;
using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::BuiltSpace;
using zelo::test::kGiB;
using zelo::test::SimNas;
using zelo::test::SpaceRecord;
using zelo::test::VolumeEntry;

namespace {

// Volume sizes are compared on whole MiB: the largest size a file system allows is rounded down to
// a multiple of this.
constexpr unsigned long long kMiB = 1ULL << 20;

// Each test gets a new unit with one hybrid-RAID pool and its volume. The size readers ask the
// simulated world and not a Space, so they show what the platform really holds after a call, even
// where a Space still has its old record.
class PoolChildTest : public ::testing::Test {
 protected:
  unsigned long long Size(const std::string& path) const { return SpaceRecord(nas, path)["size"].asUInt64(); }
  unsigned long long PoolUsed() const { return SpaceRecord(nas, pool.path)["vg"]["used"].asUInt64(); }
  unsigned long long FsSize() const { return VolumeEntry(nas, "/volume1")["size"].asUInt64(); }
  // The pool as the sub-tasks hand it over: its record read afresh.
  bool GrowChildOf(const std::string& poolPath) const {
    // GetCurrent() points into this Space, so it has to stay alive until the growth is done.
    // Reading the pool here also picks up room added since the fixture was built.
    Space pools(SPACE_REF_STORAGE_POOL, poolPath);
    return Space::ExpandPoolChildUnalloc(pools.GetCurrent());
  }

  // The order of these three members matters: they are initialised as declared, and the pool is
  // made on the unit and the volume path from the pool.
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3);
  std::string lv = pool.path + "/volume_1";
};

// ---- ExpandPoolChild ----

TEST_F(PoolChildTest, ChildGrowsToTheAskedSizeAndThePoolCountsTheRoom) {
  zelo::test::AddPoolRoom(nas, pool.path, 10 * kGiB);
  const unsigned long long before = Size(lv), used = PoolUsed();
  // The division drops any part of a MiB before 4096 MiB are added, so the request lies on a
  // boundary and the size can be compared exactly.
  const unsigned long long wanted = (before / kMiB + 4096) * kMiB;  // 4 GiB more, on a MiB boundary
  Space child(lv);
  ASSERT_TRUE(child.ExpandPoolChild(wanted));
  EXPECT_EQ(Size(lv), wanted);
  EXPECT_EQ(PoolUsed(), used + (wanted - before));
  EXPECT_EQ(FsSize(), before) << "the file system grows apart from its device";
}

TEST_F(PoolChildTest, ZeroGrowsTheChildOverAllThePoolsRoom) {
  zelo::test::AddPoolRoom(nas, pool.path, 10 * kGiB);
  Space child(lv);
  ASSERT_TRUE(child.ExpandPoolChild(0));
  EXPECT_EQ(Size(lv), Size(pool.path));
  EXPECT_EQ(PoolUsed(), Size(pool.path));
}

TEST_F(PoolChildTest, GrowthReportsIntoTheProgressRecordThatIsCurrent) {
  zelo::test::AddPoolRoom(nas, pool.path, kGiB);
  // The record stays the test's own and is freed through the platform's free function when the
  // holder goes out of scope.
  std::unique_ptr<_space_build_obj_, decltype(&ZELOSpaceBuildFileObjFree)> record(ZELOSpaceBuildFileObjAlloc(),
                                                                                  &ZELOSpaceBuildFileObjFree);
  std::snprintf(record->path, sizeof(record->path), "%s", pool.path.c_str());
  // This entry is there to be replaced: the zero count below shows that the growth rewrote the
  // drive list and did not add to it.
  QLIBCSzListPush(&record->devices, "/dev/md2");
  gpProgress = record.get();
  EXPECT_TRUE(Space(lv).ExpandPoolChild(0));
  // gpProgress is a plain global pointer that owns nothing. Left set, it would outlive the record,
  // and a later progress report would write into freed memory.
  gpProgress = nullptr;
  EXPECT_EQ(QLIBCSzListCount(record->devices), 0) << "the platform reported no drives";
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceBuildFileCommit"), 1);
}

TEST_F(PoolChildTest, RefusalsAndTheUnchangedSizeCallNothing) {
  const unsigned long long size = Size(lv);
  struct Case {
    const char* name;
    std::function<bool()> run;
    bool result;
    std::string log;
  };
  // The limits lie side by side: one byte less than the present size is refused, exactly the
  // present size succeeds as nothing to do. Neither may reach the platform, nor may a missing
  // space or the pool itself.
  std::vector<Case> cases = {
      {"no current space", [] { return Space(SPACE_REF_VOLUME, "/volume9").ExpandPoolChild(0); }, false,
       "failed to get current space"},
      {"the pool itself", [&] { return Space(pool.path).ExpandPoolChild(0); }, false,
       "BUG: space has to be pool child"},
      {"one byte smaller", [&] { return Space(lv).ExpandPoolChild(size - 1); }, false,
       "BUG: request size is too small: new: " + std::to_string(size - 1) + ", original: " + std::to_string(size)},
      {"the same size", [&] { return Space(lv).ExpandPoolChild(size); }, true, ""},
  };
  for (const Case& c : cases) {
    nas.ClearLogs();
    // The counter is cleared for each case, so that a call made by one case is not blamed on the
    // next.
    zelo::sim::ResetCallCounts();
    EXPECT_EQ(c.run(), c.result) << c.name;
    EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceExpand"), 0) << c.name;
    if (!c.log.empty()) {
      EXPECT_TRUE(nas.LogContains(c.log)) << c.name;
    }
  }
  EXPECT_EQ(Size(lv), size);
}

TEST_F(PoolChildTest, ZeroOnAnEmptyChildSucceedsWithoutThePlatform) {
  Json::Value empty;
  empty["size"] = 0;
  nas.SetSpace(lv, empty);
  zelo::sim::ResetCallCounts();
  // Zero elsewhere asks for all the room, but here it equals the size the child already has, so
  // the call ends as an unchanged size.
  EXPECT_TRUE(Space(lv).ExpandPoolChild(0));
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceExpand"), 0);
}

TEST_F(PoolChildTest, PlatformFailureIsLoggedWithPoolPathAndSize) {
  nas.FailCall("ZELOSpaceExpand", 1, 0x0500);
  const unsigned long long wanted = Size(lv) + 20 * kGiB;
  EXPECT_FALSE(Space(lv).ExpandPoolChild(wanted));
  // The log gives the size in whole GB by integer division, so the expected text divides the same
  // way and drops the rest.
  EXPECT_TRUE(nas.LogContains("failed to expand lv (pool: /dev/vg1, reference path: /volume1, new size: " +
                              std::to_string(wanted / kGiB) + " GB) "));
  // Without a fault the platform refuses a growth beyond the pool's room as well.
  nas.ClearFaults();
  // No room was added to the pool in this test, so 20 GiB more cannot fit even when the platform
  // works normally.
  EXPECT_FALSE(Space(lv).ExpandPoolChild(wanted));
}

// ---- ExpandPoolChildUnalloc ----

TEST_F(PoolChildTest, GrownPoolGrowsItsVolumeAndTheFileSystem) {
  zelo::test::AddPoolRoom(nas, pool.path, 10 * kGiB);
  ASSERT_TRUE(GrowChildOf(pool.path));
  EXPECT_EQ(Size(lv), Size(pool.path));
  // Growing through the pool takes the file system along, whereas ExpandPoolChild alone leaves it
  // at its old size.
  EXPECT_EQ(FsSize(), Size(pool.path));
}

TEST_F(PoolChildTest, GrowthStopsAtTheFileSystemsLargestSize) {
  zelo::test::AddPoolRoom(nas, pool.path, 10 * kGiB);
  const unsigned long long maximum = Size(lv) + 2 * kGiB;
  Json::Value limit;
  limit["max_size"] = static_cast<Json::UInt64>(maximum);
  zelo::test::SetVolumeEntry(nas, "/volume1", limit);
  ASSERT_TRUE(GrowChildOf(pool.path));
  // Of the 10 GiB added only 2 may be used, and the limit is rounded down to a whole MiB. The file
  // system then gets the size of the device, not the unrounded limit.
  EXPECT_EQ(Size(lv), maximum / kMiB * kMiB);
  EXPECT_EQ(FsSize(), Size(lv));
}

TEST_F(PoolChildTest, SpacesThatAreNoPoolAndHighAvailabilityWithoutSupportNeedNoWork) {
  BuiltSpace cache = nas.AddSsdCache(2);
  zelo::sim::ResetCallCounts();
  // True means nothing needed doing, so callers must not read it as proof of growth; only a null
  // record is an error. The temporary Space lives until the end of the statement, which keeps its
  // record valid for the call.
  EXPECT_TRUE(Space::ExpandPoolChildUnalloc(Space(cache.path).GetCurrent()));
  EXPECT_TRUE(Space::ExpandPoolChildUnalloc(Space(lv).GetCurrent()));
  EXPECT_FALSE(Space::ExpandPoolChildUnalloc(nullptr));

  nas.Mutate([](Json::Value& w) { w["unit"]["ha"]["running"] = true; });
  EXPECT_TRUE(GrowChildOf(pool.path));
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceExpand"), 0);
  EXPECT_EQ(zelo::sim::CallCount("ZELOVolumeExpand"), 0);

  zelo::test::AddPoolRoom(nas, pool.path, kGiB);
  // Running high availability stops the growth only while this support is off. With it on, the
  // same call uses the room just added.
  nas.Mutate([](Json::Value& w) { w["unit"]["ha"]["support_qe"] = true; });
  EXPECT_TRUE(GrowChildOf(pool.path));
  EXPECT_EQ(Size(lv), Size(pool.path));
}

TEST_F(PoolChildTest, PoolWithoutVolumesOrWhoseVolumeIsGoneFails) {
  Json::Value noLvs;
  // The pool's present vg values are kept and only the list of volumes is changed, so the failure
  // can have no other cause.
  noLvs["vg"] = SpaceRecord(nas, pool.path)["vg"];
  noLvs["vg"]["lvs"] = Json::Value(Json::arrayValue);
  nas.SetSpace(pool.path, noLvs);
  EXPECT_FALSE(GrowChildOf(pool.path));
  EXPECT_TRUE(nas.LogContains("space [/dev/vg1] no lvm list "));

  noLvs["vg"]["lvs"].append(Json::Value(Json::objectValue));
  noLvs["vg"]["lvs"][0]["path"] = "/dev/vg1/volume_9";
  noLvs["vg"]["lvs"][0]["type"] = 1;
  nas.SetSpace(pool.path, noLvs);
  EXPECT_FALSE(GrowChildOf(pool.path));
  EXPECT_TRUE(nas.LogContains("failed to get child space with [/dev/vg1/volume_9] "));
}

TEST(PoolChildLun, PoolWhoseFirstChildIsALunIsLeftAloneWithAWarning) {
  SimNas nas;
  // Asking for no volumes makes the LUN the pool's first child, the one the growth looks at.
  BuiltSpace pool = nas.AddHybridPool(3, 0);
  std::string lun = nas.AddIscsiLun(pool);
  zelo::test::AddPoolRoom(nas, pool.path, kGiB);
  Space pools(SPACE_REF_STORAGE_POOL, pool.path);
  EXPECT_TRUE(Space::ExpandPoolChildUnalloc(pools.GetCurrent()));
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceExpand"), 0);
  bool warned = false;
  const std::string warning = "child space is not volume [" + lun + "] ";
  // LogContains looks at the text alone, so the loop is needed to prove the level too: the pool is
  // skipped with a warning while the call still returns true.
  for (const auto& line : nas.Logs())
    warned |= line.priority == LOG_WARNING && line.message.find(warning) != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(PoolChildTest, FailedVolumeOrFileSystemGrowthFailsWithItsLine) {
  zelo::test::AddPoolRoom(nas, pool.path, kGiB);
  nas.FailCall("ZELOSpaceExpand", 1, 0x0500);
  EXPECT_FALSE(GrowChildOf(pool.path));
  EXPECT_TRUE(nas.LogContains("failed to expand lv volume: /volume1 to maximum size"));
  // The device has to grow before the file system on it, so a failed first step must keep the
  // second from being tried.
  EXPECT_EQ(zelo::sim::CallCount("ZELOVolumeExpand"), 0);

  nas.ClearFaults();
  nas.FailCall("ZELOVolumeExpand", 1, 0x0500);
  EXPECT_FALSE(GrowChildOf(pool.path));
  EXPECT_TRUE(nas.LogContains("failed to expand unallocated file system: /volume1"));
  // The first step is not undone when the second fails: the volume keeps its new size while the
  // call reports failure.
  EXPECT_EQ(Size(lv), Size(pool.path)) << "the volume grew before the file system failed";
}

// ---- ConvertZQVToPool ----

using ProgressHolder = std::unique_ptr<_space_build_obj_, decltype(&ZELOSpaceBuildFileObjFree)>;

class ConvertTest : public PoolChildTest {
 protected:
  // After this the space at pool.path is itself the volume and lv has no record. The inherited
  // members keep their values, so lv names the child that a conversion is expected to create.
  void SetUp() override { zelo::test::MakeSingleVolumeSpace(nas, pool); }
};

TEST_F(ConvertTest, SingleVolumeSpaceBecomesAPoolWithTheVolumeAsChild) {
  // Taken before the conversion, since afterwards the same path holds the new pool. The volume's
  // UUID moves on to the child and the pool gets a new one, so whoever finds the volume by UUID
  // still does.
  const Json::Value before = SpaceRecord(nas, pool.path);
  ProgressHolder record(ZELOSpaceBuildFileObjAlloc(), &ZELOSpaceBuildFileObjFree);
  std::snprintf(record->path, sizeof(record->path), "%s", "/volume1");
  record->ref_type = SPACE_REF_VOLUME;
  // The input gets a bare pointer to the record, and the holder above still frees it, so the
  // record has to outlive the conversion.
  CONVERT_ZQV_TO_POOL_INPUT input("/volume1", record.get());
  QLIBCSzListPush(&input.disks, "/dev/sdd");

  Space volume(SPACE_REF_VOLUME, "/volume1");
  ASSERT_TRUE(volume.ConvertZQVToPool(input));

  const Json::Value converted = SpaceRecord(nas, pool.path);
  EXPECT_EQ(converted["ref_type"].asUInt(), SPACE_REF_STORAGE_POOL);
  EXPECT_NE(converted["uuid"], before["uuid"]);
  const Json::Value child = SpaceRecord(nas, lv);
  EXPECT_EQ(child["ref_path"].asString(), "/volume1");
  EXPECT_EQ(child["pool_path"].asString(), pool.path);
  EXPECT_EQ(child["uuid"], before["uuid"]);
  EXPECT_EQ(child["size"].asUInt64(), before["size"].asUInt64());
  // ASSERT rather than EXPECT, because the next line reads the first event and must not run when
  // there is none.
  ASSERT_EQ(nas.Events("zqv_volume_to_pool").size(), 1u);
  EXPECT_EQ(nas.Events("zqv_volume_to_pool")[0]["drives"][0].asString(), "/dev/sdd");

  // The build file follows the space: a pool now, reporting the platform's drive list.
  EXPECT_STREQ(record->path, pool.path.c_str());
  EXPECT_EQ(record->ref_type, SPACE_REF_STORAGE_POOL);
  ASSERT_EQ(QLIBCSzListCount(record->devices), 1);
  EXPECT_STREQ(QLIBCSzListGet(record->devices, 0), "/dev/sdd");
  _space_build_obj_* files = nullptr;
  // The build files are read back from the platform to show that the new path was stored and not
  // only set in the caller's record. The list is the test's to free.
  ASSERT_EQ(ZELOSpaceBuildFileGet(&files), 1);
  EXPECT_STREQ(files->path, pool.path.c_str());
  ZELOSpaceBuildFileObjFree(files);
  EXPECT_EQ(gpProgress, nullptr) << "no later callback may write into the caller's record";
}

TEST_F(ConvertTest, OnlyAHybridRaidVolumeIsConverted) {
  CONVERT_ZQV_TO_POOL_INPUT none;
  // Looking for the space comes before any use of the input, so a default input is enough to reach
  // this refusal.
  EXPECT_FALSE(Space(SPACE_REF_VOLUME, "/volume9").ConvertZQVToPool(none));
  EXPECT_TRUE(nas.LogContains("Failed to get current space"));

  BuiltSpace raid = nas.AddRaidPool(2, RAID_TYPE_1);
  CONVERT_ZQV_TO_POOL_INPUT input(raid.volumes[0], nullptr);
  EXPECT_FALSE(Space(SPACE_REF_VOLUME, raid.volumes[0]).ConvertZQVToPool(input));
  EXPECT_TRUE(nas.LogContains("Only ZQV volume can convert to pool"));
  // The refusal has to come before the platform is asked, so a volume on another kind of RAID is
  // left untouched.
  EXPECT_EQ(zelo::sim::CallCount("ZELOStgCoreSpaceConvertZQVVolumeToPool"), 0);
}

TEST_F(ConvertTest, PlatformFailureLeavesTheSpaceAndIsLogged) {
  nas.FailCall("ZELOStgCoreSpaceConvertZQVVolumeToPool", 1, 0x0500);
  // A null progress record is accepted: the conversion then has nowhere to report to but runs the
  // same.
  CONVERT_ZQV_TO_POOL_INPUT input("/volume1", nullptr);
  EXPECT_FALSE(Space(SPACE_REF_VOLUME, "/volume1").ConvertZQVToPool(input));
  EXPECT_TRUE(nas.LogContains("Failed to convert ZQV volume to pool: [/dev/vg1]"));
  EXPECT_EQ(SpaceRecord(nas, pool.path)["ref_type"].asUInt(), SPACE_REF_VOLUME);
  // Together with the unchanged type above this shows that nothing was half done: no child exists,
  // and the space is still the volume it was.
  EXPECT_TRUE(SpaceRecord(nas, lv).isNull());
}

}  // namespace
