// Volume: growth of a volume's file system over its device, against the simulated NAS.
#include "volume_lib/volume_lib.h"

#include <gtest/gtest.h>

#include <string>

#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "zelo/buildfile.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using ZELO::QMX::STORAGE_MANAGER::Volume;
using zelo::test::BuiltSpace;
using zelo::test::kGiB;
using zelo::test::SimNas;
using zelo::test::SpaceRecord;
using zelo::test::VolumeEntry;

namespace {

// Each test starts with a file system one GiB smaller than its device, so a completed growth adds
// exactly kGiB and a refused one leaves FsSize() equal to fsBefore.
class ExpandFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The volume's device grew; its file system still has the old size.
    fsBefore = VolumeEntry(nas, "/volume1")["size"].asUInt64();
    Json::Value grown;
    // The new device size is derived from the file system's size, not from the device's earlier
    // one, so the gap is exactly 1 GiB whatever size the simulated volume started with.
    grown["size"] = static_cast<Json::UInt64>(fsBefore + kGiB);
    nas.SetSpace(lv, grown);
  }
  unsigned long long FsSize() const { return VolumeEntry(nas, "/volume1")["size"].asUInt64(); }
  // ref_path ties the cache to /volume1. With missing at 1 the growth must be refused, with 0 it
  // must go ahead.
  void AddCache(int missing) const {
    nas.Mutate([&](Json::Value& w) {
      Json::Value cache;
      cache["id"] = "cache_1";
      cache["ssd_path"] = "/dev/md9";
      cache["ref_path"] = "/volume1";
      cache["mode"] = 1;
      cache["missing"] = missing;
      w["caches"].append(cache);
    });
  }

  // Keep this order: members are initialised as they are declared, pool is built by a call on nas,
  // and lv is made from pool.path.
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3);
  std::string lv = pool.path + "/volume_1";
  unsigned long long fsBefore = 0;
};

TEST_F(ExpandFsTest, FileSystemGrowsToItsDeviceAndReportsStepSeven) {
  StorageUtil util;
  // Progress starts at SPACE_STEP_WAITING, so the step 7 read back at the end shows that the
  // growth itself moved it on.
  util.ProgressBegin(SPACE_TASK_EXPAND_UNALLOC, SPACE_STEP_WAITING, SPACE_REF_VOLUME, "/volume1", nullptr, 0, "", "",
                     nullptr, nullptr);
  ASSERT_TRUE(Volume::ExpandFSUnallocated("/volume1", util));
  EXPECT_EQ(FsSize(), fsBefore + kGiB);
  Json::Value cache;  // the platform's file-system facts were refreshed after the growth
  ASSERT_TRUE(zelo::fromFile(cache, nas.Path("/run/zelostorage/fs_cache.json")));
  EXPECT_EQ(cache[lv]["size"].asUInt64(), fsBefore + kGiB);
  EXPECT_EQ(cache[lv]["can_expand"], 0);
  _space_build_obj_* files = nullptr;
  ASSERT_EQ(ZELOSpaceBuildFileGet(&files), 1);
  EXPECT_EQ(files->building_step, 7);
  ZELOSpaceBuildFileObjFree(files);
}

TEST_F(ExpandFsTest, FileSystemThatFillsItsDeviceIsLeftAsItIs) {
  StorageUtil util;
  // The first call closes the gap. Counters and logs are cleared only after it, so the checks
  // below see the second call alone, which must succeed without a platform call or a log line.
  ASSERT_TRUE(Volume::ExpandFSUnallocated("/volume1", util));
  zelo::sim::ResetCallCounts();
  nas.ClearLogs();
  EXPECT_TRUE(Volume::ExpandFSUnallocated("/volume1", util));
  EXPECT_EQ(zelo::sim::CallCount("ZELOVolumeExpand"), 0);
  EXPECT_TRUE(nas.Logs().empty());
}

TEST_F(ExpandFsTest, VolumeWithMissingCacheIsNotGrown) {
  StorageUtil util;
  AddCache(1);
  EXPECT_FALSE(Volume::ExpandFSUnallocated("/volume1", util));
  EXPECT_TRUE(nas.LogContains("Cache missing, should not expand"));
  EXPECT_EQ(FsSize(), fsBefore);
}

TEST_F(ExpandFsTest, VolumeWithItsCachePresentGrows) {
  StorageUtil util;
  AddCache(0);
  EXPECT_TRUE(Volume::ExpandFSUnallocated("/volume1", util));
  EXPECT_EQ(FsSize(), fsBefore + kGiB);
}

TEST_F(ExpandFsTest, FailuresEachLogTheirLine) {
  StorageUtil util;
  struct Case {
    const char* call;  // the platform call made to fail, or "" for none
    std::string volume;
    std::string log;
  };
  // The second row needs no fault: the fixture has no /volume9, so the lookup yields an empty path
  // and the message quotes ''.
  const Case cases[] = {
      {"ZELOFlashCacheConfigTmpGet", "/volume1", "Fail to get SSD cache config of space [/volume1]"},
      {"", "/volume9", "Failed to get space path ''"},
      {"ZELOVolumeExpand", "/volume1", "Failed to expand file system on '/dev/vg1/volume_1'"},
  };
  for (const Case& c : cases) {
    // Faults and logs are cleared for each row, so an earlier row can neither break the next one
    // nor supply its expected message.
    nas.ClearFaults();
    nas.ClearLogs();
    if (c.call[0] != '\0') nas.FailCall(c.call, 1, 0x0500);
    EXPECT_FALSE(Volume::ExpandFSUnallocated(c.volume, util)) << c.log;
    EXPECT_TRUE(nas.LogContains(c.log)) << c.log;
    EXPECT_EQ(FsSize(), fsBefore) << c.log;
  }
}

}  // namespace
