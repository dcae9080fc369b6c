// The repair information the high-availability package reads off a status name.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "space_status/ha_space_status.h"
#include "support/sim_nas.h"

using ZELO::QMX::STORAGE_MANAGER::HASpaceStatus;

// Each row gives a status name, the expected space_kind and the expected repair_level. Pool names
// that need repair come back as kind 1, cache names as kind 2 and file system names as kind 3,
// while 0 with level 0 means that the name calls for no repair. So cache_ro_missing gives 2 and 2,
// yet cache_rw_unsafe_missing gives 1 and 2.
TEST(HASpaceStatus, RepairLevelsByStatusName) {
  zelo::test::SimNas nas;
  const std::vector<std::tuple<std::string, unsigned, int>> cases = {
      {"pool_not_optimized", 1, 4}, {"degrade", 1, 1}, {"pool_crashed", 1, 2}, {"pool_missing", 1, 2},
      {"assemble_fail", 1, 2}, {"pool_error", 1, 2}, {"can_assemble", 1, 3},
      {"pool_normal", 0, 0}, {"pool_acting", 0, 0}, {"pool_incompatible", 0, 0}, {"pool_drive_unhealthy", 0, 0},
      {"cache_rw_degrade", 2, 1}, {"cache_rw_degrade_with_apm_done", 2, 1}, {"cache_ro_degrade", 2, 1},
      {"cache_ro_missing", 2, 2}, {"cache_rw_safe_crashed", 2, 2},
      // A read-write cache lost unsafely takes the pool's data with it: repaired as a pool.
      {"cache_rw_unsafe_crashed", 1, 2}, {"cache_rw_unsafe_crashed_ro", 1, 2}, {"cache_rw_unsafe_missing", 1, 2},
      {"cache_normal", 0, 0}, {"cache_acting", 0, 0}, {"cache_unverified", 0, 0},
      {"fs_read_only", 3, 2}, {"fs_no_mount", 3, 2}, {"fs_not_support", 3, 2}, {"orla_not_support", 3, 2},
      {"fs_almost_full", 0, 0}, {"fs_acting", 0, 0}, {"fs_normal", 0, 0},
      // Block-LUN statuses, summary names and near matches are not found.
      {"lun_normal", 0, 0}, {"crashed", 0, 0}, {"missing", 0, 0}, {"Pool_crashed", 0, 0}, {"pool_crashed ", 0, 0},
  };
  for (const auto& [status, kind, level] : cases) {
    const auto info = HASpaceStatus::SpaceRepairInfoGet(status);
    EXPECT_EQ(info.space_kind, kind) << status;
    EXPECT_EQ(info.repair_level, level) << status;
  }
  // Names that are not found, such as pool_crashed with a trailing blank, end in zeros without
  // this log line, which marks the empty name.
  EXPECT_FALSE(nas.LogContains("empty condition"));
}

TEST(HASpaceStatus, EmptyNameIsLoggedAndCallsForNothing) {
  zelo::test::SimNas nas;
  // An empty name yields the same zeros as an unknown one, so the log is what tells the two apart.
  const auto info = HASpaceStatus::SpaceRepairInfoGet("");
  EXPECT_EQ(info.space_kind, 0u);
  EXPECT_EQ(info.repair_level, 0);
  EXPECT_TRUE(nas.LogContains("space_status/ha_space_status.cpp:"));
  EXPECT_TRUE(nas.LogContains("Bad parameter, empty condition"));
}
