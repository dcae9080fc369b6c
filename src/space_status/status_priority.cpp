// The status-priority table and the questions asked of it.
#include "space_status/status_priority.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "space_status/status_exports.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Answers questions about a status name by finding its code in a hash table built at compile time
// and testing that code. BuildTable places the rows and Lookup finds them again; both must start
// at SlotOf and step in the same way, or stored names would be missed. The public tests all go
// through CodeOf, and a name that is not listed gets -1, which fails each of them. Nothing is
// written at run time, so concurrent calls need no lock.
struct PriorityRow {
  std::string_view name;
  int code;
};

// The names of one code in the order they are stored.
constexpr PriorityRow kPriorityRows[] = {
    {"normal", 0},
    {"pool_normal", 0},
    {"pool_expansible", 0},
    {"pool_is_unfinished_zqv", 0},
    {"pool_remove_unused", 0},
    {"fs_normal", 0},
    {"fs_can_expand", 0},
    {"fs_free_space_frag", 0},
    {"cache_normal", 0},
    {"cache_remove_unused", 0},
    {"fs_inode_run_out", 1},
    {"detected", 2},
    {"acting", 100},
    {"pool_acting", 100},
    {"fs_acting", 100},
    {"resize_filesystem", 100},
    {"cache_repairing", 100},
    {"cache_deleting", 100},
    {"creating", 100},
    {"repairing", 100},
    {"replacing", 100},
    {"expanding", 100},
    {"expand_unfinished_zqv", 100},
    {"migrating", 100},
    {"migrate_to_zqv2", 100},
    {"convert_zqv_to_pool", 100},
    {"deleting", 100},
    {"raid_syncing", 100},
    {"raid_parity_checking", 100},
    {"mounting_cache", 100},
    {"unmounting_cache", 100},
    {"data_scrubbing", 100},
    {"ssd_trimming", 100},
    {"enable_btrfs_free_space_tree", 100},
    {"defrag", 100},
    {"assembling", 100},
    {"deactivating", 100},
    {"raid_reshaping", 100},
    {"dedupe", 100},
    {"dedupe_dry_run", 100},
    {"migration_device_syncing", 100},
    {"expand_with_unalloc_size", 100},
    {"initializing_inode_table", 101},
    {"background", 101},
    {"disk_check", 101},
    {"background_optimizing", 101},
    {"background_scrubbing", 101},
    {"cache_acting", 102},
    {"metadata_cache", 102},
    {"mount_ssd", 102},
    {"umount_ssd", 102},
    {"cache_ro_missing", 1001},
    {"pool_not_optimized", 1002},
    {"attention", 1003},
    {"pool_drive_unhealthy", 1003},
    {"fs_almost_full", 1003},
    {"cache_drive_unhealthy", 1003},
    {"warning", 1003},
    {"fs_bad_sector", 1004},
    {"disk_power_abnormal", 1005},
    {"fs_fs_error", 1006},
    {"cache_ro_degrade", 1007},
    {"cache_rw_degrade_with_apm_done", 1008},
    {"cache_ro_crashed", 1009},
    {"cache_rw_safe_crashed", 1010},
    {"cache_rw_safe_missing", 1011},
    {"cache_rw_degrade_with_apm", 2001},
    {"cache_rw_degrade", 2002},
    {"danger", 2003},
    {"assemble_fail", 2004},
    {"degrade", 2005},
    {"can_assemble", 3001},
    {"cache_rw_unsafe_crashed_ro", 3002},
    {"pool_error", 3003},
    {"read_only", 3004},
    {"fs_read_only", 3004},
    {"cache_rw_unsafe_crashed", 3005},
    {"fs_no_mount", 3006},
    {"fs_not_support", 3006},
    {"orla_not_support", 3006},
    {"cache_rw_unsafe_missing", 3007},
    {"cache_missing", 3007},
    {"cache_unverified", 3008},
    {"cache_incompatible", 3009},
    {"crashed", 3010},
    {"missing", 3010},
    {"pool_crashed", 3011},
    {"pool_missing", 3012},
    {"has_unverified_disk", 3013},
    {"pool_unverified", 3013},
    {"has_incompat_disk", 3014},
    {"pool_incompatible", 3014},
};

// Must stay below 0 and unused by any row: 0 means normal, and the "above" tests rely on an
// unlisted name being smaller than their bounds.
constexpr int kNotListed = -1;

// An open-addressing hash table, filled by the compiler: a power of two well above the row
// count keeps the probes short.
constexpr std::size_t kSlotCount = 256;
// Keeps the table less than half full, so a probe always reaches an unused slot and ends. The 92
// rows give 184, below 256; at 128 rows the build fails and kSlotCount must be doubled.
static_assert(std::size(kPriorityRows) * 2 < kSlotCount);

// The used flag, not the name or code, marks where a probe ends. The name is a view of a string
// literal, which lives as long as the program.
struct Slot {
  std::string_view name;
  int code = kNotListed;
  bool used = false;
};
using PriorityTable = std::array<Slot, kSlotCount>;

constexpr std::size_t SlotOf(std::string_view name) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  // The cast keeps a byte above 127 from being sign-extended where char is signed, which would
  // change the hash. The unsigned multiplication wraps by definition.
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  // The mask equals a remainder only because kSlotCount is a power of two.
  return hash & (kSlotCount - 1);
}

// Rows are inserted in the stored order; a name already present keeps its first code.
consteval PriorityTable BuildTable() {
  PriorityTable table{};
  for (const PriorityRow& row : kPriorityRows) {
    // Linear probing starts here and moves to the next slot while another name occupies the
    // current one; after slot 255 it wraps to 0, since 256 & 255 is 0.
    std::size_t slot = SlotOf(row.name);
    while (table[slot].used && table[slot].name != row.name) slot = (slot + 1) & (kSlotCount - 1);
    if (!table[slot].used) table[slot] = Slot{row.name, row.code, true};
  }
  return table;
}

constexpr PriorityTable statusPriorityMap = BuildTable();

constexpr int Lookup(std::string_view name) {
  // The first unused slot proves the name absent, because BuildTable would have filled it and no
  // entry is ever removed.
  for (std::size_t slot = SlotOf(name); statusPriorityMap[slot].used; slot = (slot + 1) & (kSlotCount - 1)) {
    // Different names can share a probe run, so the name itself must be compared.
    if (statusPriorityMap[slot].name == name) return statusPriorityMap[slot].code;
  }
  return kNotListed;
}

consteval std::size_t CountNames() {
  std::size_t count = 0;
  for (const Slot& slot : statusPriorityMap) count += slot.used ? 1 : 0;
  return count;
}

// Adding or removing a distinct name means changing this number. A repeated row does not alter the
// count, as BuildTable skips it.
static_assert(CountNames() == 92, "92 distinct names");
// Checks that code 0 stays distinct from an absent name.
static_assert(Lookup("pool_missing") == 3012 && Lookup("normal") == 0 && Lookup("lun_normal") == kNotListed);

int CodeOf(const std::string& name) { return Lookup(std::string_view(name)); }

bool CodeIsOneOf(const std::string& name, std::initializer_list<int> codes) {
  const int code = CodeOf(name);
  for (int wanted : codes) {
    if (code == wanted) return true;
  }
  return false;
}

}  // namespace

int StatusPriority::GetStatusPriority(const std::string& name) { return CodeOf(name); }

std::string StatusPriority::GetStatusPriorityLevelStr(const std::string& name) {
  const int code = CodeOf(name);
  // The higher bound must come first, or 2005 would already return "abnormal". The last return
  // also covers running operations, so "normal" here is wider than IsStatusNormal: code 100 gives
  // "normal".
  if (code > 2000) return "danger";
  if (code > 1000) return "abnormal";
  return "normal";
}

bool StatusPriority::IsStatusNormal(const std::string& name) { return CodeOf(name) == 0; }

bool StatusPriority::IsStatusPoolNotOptimized(const std::string& name) { return CodeOf(name) == 1002; }

bool StatusPriority::IsStatusAbnormal(const std::string& name) { return CodeOf(name) > 1000; }

bool StatusPriority::IsStatusDanger(const std::string& name) { return CodeOf(name) > 2000; }

bool StatusPriority::IsStatusNoService(const std::string& name) { return CodeOf(name) > 3000; }

bool StatusPriority::IsStatusNoService(const std::string& first, const std::string& second) {
  // "pool_unverified" (3013) over "degrade" (2005) is still in service; over "pool_crashed" (3011)
  // it is not. The second name is tested directly, so a second name of 3013 counts as out of
  // service.
  return IsStatusNoService(CodeIsOneOf(first, {3008, 3009, 3013, 3014}) ? second : first);
}

bool StatusPriority::IsStatusForegroundActing(const std::string& name) { return CodeIsOneOf(name, {100, 102}); }

bool StatusPriority::IsStatusBackgroundActing(const std::string& name) { return CodeOf(name) == 101; }

bool StatusPriority::IsStatusActing(const std::string& name) { return CodeIsOneOf(name, {100, 101, 102}); }

// A list rather than a range, because "danger" (2003) and "assemble_fail" (2004) lie between these
// codes.
bool StatusPriority::IsStatusDegraded(const std::string& name) { return CodeIsOneOf(name, {2001, 2002, 2005}); }

// The name's prefix plays no part: "cache_ro_crashed" (1009) gives false.
bool StatusPriority::IsCacheStatus(const std::string& name) {
  return CodeIsOneOf(name, {102, 2001, 2002, 3005, 3007});
}

bool StatusPriority::IsStatusIncompatible(const std::string& name) { return CodeIsOneOf(name, {3009, 3014}); }

}  // namespace ZELO::QMX::STORAGE_MANAGER

bool ZELOStgStatusIsStatusDanger(const char* name) {
  // The null test must come first, since the call builds a std::string and doing that from a null
  // pointer is undefined.
  return name && ZELO::QMX::STORAGE_MANAGER::StatusPriority::IsStatusDanger(name);
}
