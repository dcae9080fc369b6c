// The status-priority table as its readers see it: every name at its code, names it does not
// hold, the level words and class predicates decided by the code, the exported danger test, and
// the ranking of status mappings with the pool conditions' table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "space_status/status_exports.h"
#include "space_status/status_mapping.h"
#include "space_status/status_priority.h"

using ZELO::QMX::STORAGE_MANAGER::StatusPriority;
using ZELO::QMX::STORAGE_MANAGER::SpaceCondition::poolStatusMap;
using ZELO::QMX::STORAGE_MANAGER::SpaceCondition::StatusMapping;

namespace {

// One row per code. Names that share a code rank equal, so a name belongs in the row of the code
// it must rank with. The order of names inside a row has no meaning.
struct CodeNames {
  int code;
  std::vector<std::string> names;
};

// The names the status engine and the UI rely on, spelled as they know them.
const std::vector<CodeNames> kTable = {
    {0,
     {"normal", "pool_normal", "pool_expansible", "pool_is_unfinished_zqv", "pool_remove_unused", "fs_normal",
      "fs_can_expand", "fs_free_space_frag", "cache_normal", "cache_remove_unused"}},
    {1, {"fs_inode_run_out"}},
    {2, {"detected"}},
    {100, {"acting", "pool_acting", "fs_acting", "resize_filesystem", "cache_repairing", "cache_deleting", "creating",
           "repairing", "replacing", "expanding", "expand_unfinished_zqv", "migrating", "migrate_to_zqv2",
           "convert_zqv_to_pool", "deleting", "raid_syncing", "raid_parity_checking", "mounting_cache",
           "unmounting_cache", "data_scrubbing", "ssd_trimming", "enable_btrfs_free_space_tree", "defrag",
           "assembling", "deactivating", "raid_reshaping", "dedupe", "dedupe_dry_run", "migration_device_syncing",
           "expand_with_unalloc_size"}},
    {101, {"initializing_inode_table", "background", "disk_check", "background_optimizing", "background_scrubbing"}},
    {102, {"cache_acting", "metadata_cache", "mount_ssd", "umount_ssd"}},
    {1001, {"cache_ro_missing"}},
    {1002, {"pool_not_optimized"}},
    {1003, {"attention", "pool_drive_unhealthy", "fs_almost_full", "cache_drive_unhealthy", "warning"}},
    {1004, {"fs_bad_sector"}},
    {1005, {"disk_power_abnormal"}},
    {1006, {"fs_fs_error"}},
    {1007, {"cache_ro_degrade"}},
    {1008, {"cache_rw_degrade_with_apm_done"}},
    {1009, {"cache_ro_crashed"}},
    {1010, {"cache_rw_safe_crashed"}},
    {1011, {"cache_rw_safe_missing"}},
    {2001, {"cache_rw_degrade_with_apm"}},
    {2002, {"cache_rw_degrade"}},
    {2003, {"danger"}},
    {2004, {"assemble_fail"}},
    {2005, {"degrade"}},
    {3001, {"can_assemble"}},
    {3002, {"cache_rw_unsafe_crashed_ro"}},
    {3003, {"pool_error"}},
    {3004, {"read_only", "fs_read_only"}},
    {3005, {"cache_rw_unsafe_crashed"}},
    {3006, {"fs_no_mount", "fs_not_support", "orla_not_support"}},
    {3007, {"cache_rw_unsafe_missing", "cache_missing"}},
    {3008, {"cache_unverified"}},
    {3009, {"cache_incompatible"}},
    {3010, {"crashed", "missing"}},
    {3011, {"pool_crashed"}},
    {3012, {"pool_missing"}},
    {3013, {"has_unverified_disk", "pool_unverified"}},
    {3014, {"has_incompat_disk", "pool_incompatible"}},
};

}  // namespace

// Walks the table in one direction: each name listed here must be found at its row's code. A name
// that the lookup holds but this table lacks goes unnoticed, so a new status name has to be added
// here by hand.
TEST(StatusPriority, EveryNameHasItsCode) {
  std::set<std::string> names;
  for (const CodeNames& row : kTable) {
    for (const std::string& name : row.names) {
      EXPECT_EQ(StatusPriority::GetStatusPriority(name), row.code) << name;
      names.insert(name);
    }
  }
  // The set drops duplicates, so 92 counts distinct names. Repeating a name instead of adding a
  // new one leaves the size short, and adding or removing a name means changing this number too.
  EXPECT_EQ(names.size(), 92u);
}

// The samples pin an exact match: another letter case, a leading or trailing space and a bare
// prefix such as "pool" all miss. "lun_normal" is a status that block LUNs really report, yet it
// has no code.
TEST(StatusPriority, NamesOutsideTheTableHaveNoCodeAndAreNeverAdded) {
  for (const char* name : {"lun_normal", "abnormal", "", "Pool_Crashed", "pool_crashed ", " normal", "pool"}) {
    EXPECT_EQ(StatusPriority::GetStatusPriority(name), -1) << "[" << name << "]";
    // Asking twice catches a lookup that inserts what it misses. A map's operator[] would store
    // the unknown name with value 0, and the second call would then answer 0, the code of
    // "normal", instead of -1.
    EXPECT_EQ(StatusPriority::GetStatusPriority(name), -1) << "looked up twice: [" << name << "]";
    // An unknown name still gets the level word "normal", because -1 lies below the abnormal
    // codes, while the predicates that follow deny it. The level word alone therefore does not
    // tell whether a status is normal.
    EXPECT_EQ(StatusPriority::GetStatusPriorityLevelStr(name), "normal") << name;
    EXPECT_FALSE(StatusPriority::IsStatusNormal(name)) << name;
    EXPECT_FALSE(StatusPriority::IsStatusAbnormal(name)) << name;
    EXPECT_FALSE(StatusPriority::IsStatusActing(name)) << name;
  }
  // A name with an embedded NUL is not its prefix.
  EXPECT_EQ(StatusPriority::GetStatusPriority(std::string("normal\0x", 8)), -1);
}

// Three words cover all codes. The samples sit near the band edges: "detected" (2) is still
// normal, "cache_rw_safe_missing" (1011) is abnormal and "cache_rw_degrade_with_apm" (2001) is
// danger. The codes from 3001 up get no word of their own: "pool_crashed" (3011) is danger as
// well.
TEST(StatusPriority, LevelWordFollowsTheBand) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"acting", "normal"},      {"fs_inode_run_out", "normal"}, {"detected", "normal"},
      {"attention", "abnormal"}, {"pool_not_optimized", "abnormal"}, {"cache_rw_safe_missing", "abnormal"},
      {"degrade", "danger"},     {"cache_rw_degrade_with_apm", "danger"}, {"pool_crashed", "danger"},
  };
  for (const auto& [name, level] : cases) EXPECT_EQ(StatusPriority::GetStatusPriorityLevelStr(name), level) << name;
}

TEST(StatusPriority, ClassPredicatesAreDecidedByTheCode) {
  using Predicate = bool (*)(const std::string&);
  // One predicate with names it must accept and names it must refuse, the refused ones chosen
  // close to the accepted codes so that a shifted bound shows.
  struct Case {
    const char* predicate;
    // The pointer type takes one string, which selects the one-argument overload of
    // IsStatusNoService. The two-argument overload has its own test.
    Predicate test;
    std::vector<const char*> yes, no;
  };
  // The classes overlap and are not all plain ranges. Normal is code 0 alone, so
  // "fs_inode_run_out" (1) fails it. Abnormal also takes in the danger codes, such as
  // "pool_missing" (3012). Foreground acting accepts 100 and 102 but not the 101 between them,
  // which is background. Degraded accepts 2001, 2002 and 2005 but skips "danger" (2003). No
  // service accepts "can_assemble" (3001) and refuses "assemble_fail" (2004).
  const std::vector<Case> cases = {
      {"normal", StatusPriority::IsStatusNormal, {"pool_expansible", "cache_remove_unused"},
       {"fs_inode_run_out", "detected"}},
      {"not optimized", StatusPriority::IsStatusPoolNotOptimized, {"pool_not_optimized"}, {"attention"}},
      {"abnormal", StatusPriority::IsStatusAbnormal, {"cache_ro_missing", "degrade", "pool_missing"}, {"cache_acting"}},
      {"danger", StatusPriority::IsStatusDanger, {"cache_rw_degrade_with_apm", "can_assemble"},
       {"cache_rw_safe_missing"}},
      {"no service", StatusPriority::IsStatusNoService, {"can_assemble", "pool_incompatible"}, {"assemble_fail"}},
      {"foreground", StatusPriority::IsStatusForegroundActing, {"expanding", "cache_acting"}, {"disk_check"}},
      {"background", StatusPriority::IsStatusBackgroundActing, {"disk_check"}, {"acting", "umount_ssd"}},
      {"acting", StatusPriority::IsStatusActing, {"acting", "disk_check", "mount_ssd"}, {"normal", "detected"}},
      {"degraded", StatusPriority::IsStatusDegraded, {"cache_rw_degrade_with_apm", "cache_rw_degrade", "degrade"},
       {"cache_rw_degrade_with_apm_done", "cache_ro_degrade", "danger"}},
      {"cache", StatusPriority::IsCacheStatus,
       {"metadata_cache", "cache_rw_degrade", "cache_rw_unsafe_crashed", "cache_missing"}, {"cache_ro_degrade"}},
      {"incompatible", StatusPriority::IsStatusIncompatible, {"has_incompat_disk", "cache_incompatible"},
       {"pool_unverified"}},
  };
  for (const Case& c : cases) {
    for (const char* name : c.yes) EXPECT_TRUE(c.test(name)) << c.predicate << ": " << name;
    for (const char* name : c.no) EXPECT_FALSE(c.test(name)) << c.predicate << ": " << name;
  }
}

// The second argument is the status beneath the first. It counts when the first is an incompatible
// or unverified mark, which says nothing about whether the space still works.
TEST(StatusPriority, DecoratedStatusIsOutOfServiceOnlyByWhatLiesBeneath) {
  EXPECT_FALSE(StatusPriority::IsStatusNoService("pool_incompatible", "pool_normal"));
  EXPECT_TRUE(StatusPriority::IsStatusNoService("pool_incompatible", "pool_crashed"));
  EXPECT_FALSE(StatusPriority::IsStatusNoService("cache_unverified", "cache_normal"));
  // "pool_crashed" is no such mark, so it decides by itself and the normal status beneath does not
  // soften it.
  EXPECT_TRUE(StatusPriority::IsStatusNoService("pool_crashed", "pool_normal"));
  // A normal first status also decides by itself: the crashed status beneath is not consulted.
  EXPECT_FALSE(StatusPriority::IsStatusNoService("pool_normal", "pool_crashed"));
}

// Declared by hand, so the parameters must be kept equal to those of the definition. C linkage
// leaves them out of the symbol name, and the linker would not report a mismatch.
extern "C" int CountDangerFromC(const char* const* names, int count);

TEST(StatusPriority, ExportedDangerTestIsCallableFromC) {
  // Three of the six are danger: "pool_crashed" (3011), "degrade" (2005) and
  // "cache_rw_degrade_with_apm" (2001). "attention" (1003) stays below the band and the empty name
  // has no code.
  const char* const names[] = {"pool_crashed", "degrade", "attention", "", "pool_normal", "cache_rw_degrade_with_apm"};
  EXPECT_EQ(CountDangerFromC(names, 6), 3) << "a null name is no danger either";
}

TEST(StatusPriority, ExportedDangerTestTakesCStrings) {
  // A null pointer has to be answered before a std::string is made from it, since constructing one
  // from null is undefined behaviour.
  EXPECT_FALSE(ZELOStgStatusIsStatusDanger(nullptr));
  EXPECT_FALSE(ZELOStgStatusIsStatusDanger(""));
  EXPECT_TRUE(ZELOStgStatusIsStatusDanger("pool_error"));
  EXPECT_FALSE(ZELOStgStatusIsStatusDanger("cache_rw_safe_missing"));
}

// Ordering compares the codes of the status names. An incomplete mapping, one with an empty status
// or an empty summary, is settled before any code is looked up.
TEST(StatusMapping, RanksByTheStatusCodeWithIncompleteMappingsLowest) {
  const StatusMapping incomplete("", "normal");
  const StatusMapping lun("lun_normal", "normal");
  const StatusMapping normal("pool_normal", "normal");
  EXPECT_TRUE(incomplete < normal);
  EXPECT_FALSE(normal < incomplete);
  // The left operand has a known status but no summary in the next check, and that is enough to
  // make it incomplete. Its code 0 plays no part.
  EXPECT_TRUE(incomplete < StatusMapping("pool_normal", ""));
  EXPECT_TRUE(StatusMapping("pool_normal", "") < incomplete) << "two incomplete mappings are each less";
  EXPECT_TRUE(lun < normal);
  // The unknown name "lun_normal" ranks at -1, below normal, but a complete mapping with an
  // unknown name still stands above an incomplete one.
  EXPECT_TRUE(incomplete < lun);
  EXPECT_TRUE(StatusMapping("degrade", "degrade") > StatusMapping("danger", "danger"));
  // Both statuses have code 3006, so neither is less or greater, although their summaries would
  // rank apart (3010 and 2003). The summary takes no part in the order.
  const StatusMapping noMount("fs_no_mount", "crashed");
  const StatusMapping notSupported("fs_not_support", "danger");
  EXPECT_FALSE(noMount < notSupported);
  EXPECT_FALSE(noMount > notSupported);
  EXPECT_TRUE(StatusMapping("pool_missing", "missing") > StatusMapping("pool_crashed", "crashed"));
  EXPECT_FALSE(StatusMapping("crashed", "crashed") < StatusMapping("missing", "missing"));
}

// IsNormal, IsAbnormal and IsActing first need both texts to be present and then judge the status
// name alone.
TEST(StatusMapping, TestsReadTheStatusNameOfACompleteMapping) {
  EXPECT_FALSE(StatusMapping("lun_normal", "normal").IsNormal());
  EXPECT_TRUE(StatusMapping("pool_normal", "normal").IsNormal());
  EXPECT_FALSE(StatusMapping("pool_normal", "").IsNormal());
  const StatusMapping inodes("fs_inode_run_out", "normal");
  // Code 1 falls between the classes: it is not 0, not an acting code and not an abnormal one. A
  // caller must not take "not normal" to mean "abnormal".
  EXPECT_FALSE(inodes.IsNormal() || inodes.IsAbnormal() || inodes.IsActing());
  EXPECT_TRUE(StatusMapping("expanding", "acting").IsActing());
  EXPECT_FALSE(StatusMapping("", "acting").IsActing());
  EXPECT_TRUE(StatusMapping("attention", "normal").IsAbnormal()) << "the status name decides, not the summary";
  EXPECT_FALSE(StatusMapping("pool_normal", "danger").IsAbnormal());
}

// Checks that whatever the pool table can yield also has a rank. A name missing from the priority
// table would give -1 and sort below a normal pool.
TEST(StatusMapping, PoolConditionsMapToRankedNames) {
  const auto& table = poolStatusMap();
  // Size 17 together with one entry for each of 0 to 16 proves that the table holds exactly these
  // keys.
  ASSERT_EQ(table.size(), 17u);
  for (int condition = 0; condition < 17; ++condition) {
    // Fatal on purpose: at() throws for an absent key, which would end the test with less to go on
    // than the condition's number.
    ASSERT_EQ(table.count(condition), 1u) << condition;
    const StatusMapping& mapping = table.at(condition);
    EXPECT_NE(StatusPriority::GetStatusPriority(mapping.GetStatus()), -1) << condition;
    EXPECT_NE(StatusPriority::GetStatusPriority(mapping.GetSummary()), -1) << condition;
    // The table's mappings carry no progress, and the percent is the text "-1" rather than a
    // number.
    EXPECT_EQ(mapping.GetProgress().ToJson()["step"], "none");
    EXPECT_EQ(mapping.GetProgress().ToJson()["percent"], "-1");
  }
  // Status and summary are set separately: condition 11 has status "can_assemble" (3001) but
  // summary "missing" (3010). Neither can be derived from the other.
  const std::vector<std::tuple<int, const char*, const char*>> missingRows = {
      {10, "pool_missing", "missing"}, {11, "can_assemble", "missing"}, {12, "assemble_fail", "assemble_fail"},
      {7, "pool_crashed", "crashed"},  {8, "pool_crashed", "crashed"},  {14, "pool_incompatible", "has_incompat_disk"}};
  for (const auto& [condition, status, summary] : missingRows) {
    EXPECT_EQ(table.at(condition).GetStatus(), status) << condition;
    EXPECT_EQ(table.at(condition).GetSummary(), summary) << condition;
  }
  // Since 17 has no row, a reader of the table must test for the key before using at().
  EXPECT_EQ(table.count(17), 0u) << "none has no mapping";
}
