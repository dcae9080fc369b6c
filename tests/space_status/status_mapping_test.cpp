// The status tables of the four kinds of space: every row, each name's rank, and what has no
// row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "space_status/status_mapping.h"
#include "space_status/status_priority.h"

using ZELO::QMX::STORAGE_MANAGER::StatusPriority;
using namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition;

namespace {

// The condition number is not written in a row because it is the row's position: the first row
// belongs to condition 0. A row inserted in the middle moves all those after it.
struct Row {
  const char* status;
  const char* summary;
  int priority;
};

void ExpectTable(const char* kind, const StatusMap& table, const std::vector<Row>& rows) {
  // Equal sizes together with a filled row for every number from 0 up mean that the table has no
  // gaps and no stray keys.
  ASSERT_EQ(table.size(), rows.size()) << kind;
  for (int condition = 0; condition < static_cast<int>(rows.size()); ++condition) {
    const StatusMapping mapping = RowOf(table, condition);
    EXPECT_EQ(mapping.GetStatus(), rows[condition].status) << kind << " " << condition;
    EXPECT_EQ(mapping.GetSummary(), rows[condition].summary) << kind << " " << condition;
    // The rank looked up is that of the status text, not of the summary. Two rows with the same
    // summary can therefore rank differently, as degrade and pool_normal do not share a number but
    // neither do pool_error and fs_not_support, both summed up as danger.
    EXPECT_EQ(StatusPriority::GetStatusPriority(mapping.GetStatus()), rows[condition].priority)
        << kind << " " << condition;
    EXPECT_EQ(mapping.GetProgress().ToJson()["step"], "none");
  }
  // Asking for a condition outside the table is allowed and gives a mapping with empty texts, so a
  // caller has to check for that itself.
  const StatusMapping beyond = RowOf(table, static_cast<int>(rows.size()));
  EXPECT_TRUE(beyond.GetStatus().empty() && beyond.GetSummary().empty()) << kind << ": no row beyond the table";
}

}  // namespace

TEST(StatusMapping, PoolTable) {
  // Conditions 7, 8 and 9 all show as pool_crashed, so the text alone does not tell which one a
  // pool is in. The highest rank is 3014 for pool_incompatible, above even a missing pool at 3012,
  // so it wins wherever the worst status is picked.
  ExpectTable("pool", poolStatusMap(),
              {{"pool_normal", "normal", 0}, {"pool_not_optimized", "attention", 1002},
               {"pool_is_unfinished_zqv", "normal", 0}, {"pool_expansible", "normal", 0},
               {"pool_remove_unused", "normal", 0}, {"degrade", "degrade", 2005}, {"pool_error", "danger", 3003},
               {"pool_crashed", "crashed", 3011}, {"pool_crashed", "crashed", 3011}, {"pool_crashed", "crashed", 3011},
               {"pool_missing", "missing", 3012}, {"can_assemble", "missing", 3001},
               {"assemble_fail", "assemble_fail", 2004}, {"pool_drive_unhealthy", "attention", 1003},
               {"pool_incompatible", "has_incompat_disk", 3014}, {"pool_unverified", "has_unverified_disk", 3013},
               {"pool_acting", "acting", 100}});
}

TEST(StatusMapping, CacheTable) {
  // The safe and unsafe variants of one event lie far apart: cache_rw_safe_crashed ranks 1010 and
  // calls for attention, cache_rw_unsafe_crashed ranks 3005 and counts as crashed. Once the
  // _apm_done condition is reached, the degraded cache drops from 2001 to 1008.
  ExpectTable("cache", cacheStatusMap(),
              {{"cache_normal", "normal", 0}, {"cache_remove_unused", "normal", 0},
               {"cache_rw_degrade_with_apm", "degrade", 2001}, {"cache_rw_degrade_with_apm_done", "attention", 1008},
               {"cache_rw_degrade", "degrade", 2002}, {"cache_ro_degrade", "attention", 1007},
               {"cache_ro_crashed", "attention", 1009}, {"cache_rw_safe_crashed", "attention", 1010},
               {"cache_rw_unsafe_crashed", "crashed", 3005}, {"cache_rw_unsafe_crashed_ro", "crashed", 3002},
               {"cache_rw_unsafe_missing", "missing", 3007}, {"cache_rw_safe_missing", "attention", 1011},
               {"cache_ro_missing", "attention", 1001}, {"cache_drive_unhealthy", "attention", 1003},
               {"cache_incompatible", "has_incompat_disk", 3009}, {"cache_unverified", "has_unverified_disk", 3008},
               {"cache_acting", "acting", 102}});
}

TEST(StatusMapping, VolumeAndBlockLunTables) {
  // fs_inode_run_out is summed up as normal but ranks 1, so it still wins over a plain fs_normal
  // at 0. The three statuses at 3006 tie, which leaves the choice between them to whoever compares
  // them.
  ExpectTable("volume", volumeStatusMap(),
              {{"fs_normal", "normal", 0}, {"fs_can_expand", "normal", 0}, {"fs_inode_run_out", "normal", 1},
               {"fs_free_space_frag", "normal", 0}, {"fs_fs_error", "attention", 1006},
               {"disk_power_abnormal", "attention", 1005}, {"fs_bad_sector", "attention", 1004},
               {"fs_almost_full", "attention", 1003}, {"fs_read_only", "read_only", 3004},
               {"fs_no_mount", "crashed", 3006}, {"fs_not_support", "danger", 3006},
               {"orla_not_support", "danger", 3006}, {"fs_acting", "acting", 100}});
  // The one name of the tables the priority table does not hold: it ranks below every other.
  ExpectTable("block LUN", blkLunStatusMap(), {{"lun_normal", "normal", -1}});
}

TEST(StatusMapping, EverySummaryNameIsRanked) {
  for (const StatusMap* table : {&poolStatusMap(), &cacheStatusMap(), &volumeStatusMap(), &blkLunStatusMap()}) {
    for (const auto& [condition, mapping] : *table) {
      // -1 is the answer for a name the priority table does not know. A new summary text in any of
      // the four tables therefore needs a rank of its own, or it would sort below normal.
      EXPECT_NE(StatusPriority::GetStatusPriority(mapping.GetSummary()), -1) << mapping.GetSummary();
    }
  }
}

TEST(StatusMapping, AnActingMappingCarriesItsTextAndProgress) {
  // This is a copy of the table's row. SetActing changes only the copy, which is why a fresh RowOf
  // can serve as the normal status in the comparisons below.
  StatusMapping mapping = RowOf(poolStatusMap(), POOL_CONDITION_NORMAL);
  mapping.SetActing("expanding", "expanding", Progress("raid_expand_resync", 1, 4));
  EXPECT_EQ(mapping.GetStatus(), "expanding");
  EXPECT_EQ(mapping.GetSummary(), "expanding");
  EXPECT_EQ(mapping.GetProgress().ToJson()["percent"], "25.00");
  EXPECT_TRUE(mapping.IsActing());
  // Mappings are ordered by the rank of their status, so an expanding pool outranks pool_normal at
  // 0, while "canceling" at -1 falls below it.
  EXPECT_TRUE(mapping > RowOf(poolStatusMap(), POOL_CONDITION_NORMAL));
  // The texts the priority table does not list rank as a name outside it: -1, not acting.
  mapping.SetActing("canceling", "canceling", Progress());
  EXPECT_FALSE(mapping.IsActing());
  EXPECT_TRUE(mapping < RowOf(poolStatusMap(), POOL_CONDITION_NORMAL));
}
