// Status mappings: their ranking, their tests, and the tables of the four kinds of space.
#include "space_status/status_mapping.h"

#include "space_status/status_priority.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

// Turns the numeric condition of a pool, SSD cache, volume or block LUN into a pair of names, and
// ranks such pairs by severity. Each kind has its own table and its own numbering, so a condition
// must be looked up in the table of its kind: 7 is a crashed pool but an almost full volume. RowOf
// hands out a copy of a row, which SetActing can then overwrite for a running operation. The
// ranking and the tests look up the status name in StatusPriority on each call, so no code is kept
// here that could go stale.
StatusMapping::StatusMapping(const std::string& status, const std::string& summary)
    : status_(status), summary_(summary) {}

// Replaces all three fields together, so the names and the progress describe the same operation.
// The names are not checked: an empty one makes the mapping incomplete, which ranks it lowest and
// fails every test below.
void StatusMapping::SetActing(const std::string& status, const std::string& summary, const Progress& progress) {
  status_ = status;
  summary_ = summary;
  progress_ = progress;
}

// The summary counts only towards completeness; the order comes from the status name. "degrade"
// (2005) is thus less than "pool_crashed" (3011), and two names with the same code are equivalent.
bool StatusMapping::operator<(const StatusMapping& other) const {
  // Tested before the other side, so an incomplete mapping is less even than itself. Only complete
  // mappings therefore form the strict weak ordering that std::sort and std::set require.
  if (!IsComplete()) return true;
  if (!other.IsComplete()) return false;
  return StatusPriority::GetStatusPriority(status_) < StatusPriority::GetStatusPriority(other.status_);
}

bool StatusMapping::IsActing() const { return IsComplete() && StatusPriority::IsStatusActing(status_); }

// Needs code 0 exactly, so "fs_inode_run_out" (code 1) is neither normal nor abnormal, although
// its summary is "normal".
bool StatusMapping::IsNormal() const { return IsComplete() && StatusPriority::IsStatusNormal(status_); }

bool StatusMapping::IsAbnormal() const { return IsComplete() && StatusPriority::IsStatusAbnormal(status_); }

const StatusMap& poolStatusMap() {
  // Three crash conditions share one row, so a condition cannot be recovered from its names. The
  // two names of a row may also differ in rank: "pool_error" is 3003, its summary "danger" 2003.
  static const StatusMap table = {
      {POOL_CONDITION_NORMAL, {"pool_normal", "normal"}},
      {POOL_CONDITION_NOT_OPTIMIZED, {"pool_not_optimized", "attention"}},
      {POOL_CONDITION_UNFINISHED_ZQV, {"pool_is_unfinished_zqv", "normal"}},
      {POOL_CONDITION_EXPANSIBLE, {"pool_expansible", "normal"}},
      {POOL_CONDITION_REMOVE_UNUSED, {"pool_remove_unused", "normal"}},
      {POOL_CONDITION_DEGRADE, {"degrade", "degrade"}},
      {POOL_CONDITION_ERROR, {"pool_error", "danger"}},
      {POOL_CONDITION_CRASHED, {"pool_crashed", "crashed"}},
      {POOL_CONDITION_CRASHED_DISK_LOST, {"pool_crashed", "crashed"}},
      {POOL_CONDITION_CRASHED_OTHER, {"pool_crashed", "crashed"}},
      {POOL_CONDITION_MISSING, {"pool_missing", "missing"}},
      {POOL_CONDITION_CAN_ASSEMBLE, {"can_assemble", "missing"}},
      {POOL_CONDITION_ASSEMBLE_FAIL, {"assemble_fail", "assemble_fail"}},
      {POOL_CONDITION_DRIVE_UNHEALTHY, {"pool_drive_unhealthy", "attention"}},
      {POOL_CONDITION_INCOMPATIBLE, {"pool_incompatible", "has_incompat_disk"}},
      {POOL_CONDITION_UNVERIFIED, {"pool_unverified", "has_unverified_disk"}},
      {POOL_CONDITION_ACTING, {"pool_acting", "acting"}},
  };
  return table;
}

const StatusMap& cacheStatusMap() {
  // Once the flush of a degraded cache is done, its status drops from 2001 to 1008, which takes it
  // out of the danger band and changes its summary from "degrade" to "attention".
  static const StatusMap table = {
      {CACHE_CONDITION_NORMAL, {"cache_normal", "normal"}},
      {CACHE_CONDITION_REMOVE_UNUSED, {"cache_remove_unused", "normal"}},
      {CACHE_CONDITION_RW_DEGRADE_WITH_APM, {"cache_rw_degrade_with_apm", "degrade"}},
      {CACHE_CONDITION_RW_DEGRADE_WITH_APM_DONE, {"cache_rw_degrade_with_apm_done", "attention"}},
      {CACHE_CONDITION_RW_DEGRADE, {"cache_rw_degrade", "degrade"}},
      {CACHE_CONDITION_RO_DEGRADE, {"cache_ro_degrade", "attention"}},
      {CACHE_CONDITION_RO_CRASHED, {"cache_ro_crashed", "attention"}},
      {CACHE_CONDITION_RW_SAFE_CRASHED, {"cache_rw_safe_crashed", "attention"}},
      {CACHE_CONDITION_RW_UNSAFE_CRASHED, {"cache_rw_unsafe_crashed", "crashed"}},
      {CACHE_CONDITION_RW_UNSAFE_CRASHED_RO, {"cache_rw_unsafe_crashed_ro", "crashed"}},
      {CACHE_CONDITION_RW_UNSAFE_MISSING, {"cache_rw_unsafe_missing", "missing"}},
      {CACHE_CONDITION_RW_SAFE_MISSING, {"cache_rw_safe_missing", "attention"}},
      {CACHE_CONDITION_RO_MISSING, {"cache_ro_missing", "attention"}},
      {CACHE_CONDITION_DRIVE_UNHEALTHY, {"cache_drive_unhealthy", "attention"}},
      {CACHE_CONDITION_INCOMPATIBLE, {"cache_incompatible", "has_incompat_disk"}},
      {CACHE_CONDITION_UNVERIFIED, {"cache_unverified", "has_unverified_disk"}},
      {CACHE_CONDITION_ACTING, {"cache_acting", "acting"}},
  };
  return table;
}

const StatusMap& volumeStatusMap() {
  static const StatusMap table = {
      {VOLUME_CONDITION_NORMAL, {"fs_normal", "normal"}},
      {VOLUME_CONDITION_CAN_EXPAND, {"fs_can_expand", "normal"}},
      {VOLUME_CONDITION_INODE_RUN_OUT, {"fs_inode_run_out", "normal"}},
      {VOLUME_CONDITION_FREE_SPACE_FRAG, {"fs_free_space_frag", "normal"}},
      {VOLUME_CONDITION_FS_ERROR, {"fs_fs_error", "attention"}},
      {VOLUME_CONDITION_DISK_POWER_ABNORMAL, {"disk_power_abnormal", "attention"}},
      {VOLUME_CONDITION_BAD_SECTOR, {"fs_bad_sector", "attention"}},
      {VOLUME_CONDITION_ALMOST_FULL, {"fs_almost_full", "attention"}},
      {VOLUME_CONDITION_READ_ONLY, {"fs_read_only", "read_only"}},
      {VOLUME_CONDITION_NO_MOUNT, {"fs_no_mount", "crashed"}},
      {VOLUME_CONDITION_NOT_SUPPORT, {"fs_not_support", "danger"}},
      {VOLUME_CONDITION_ORLA_NOT_SUPPORT, {"orla_not_support", "danger"}},
      {VOLUME_CONDITION_ACTING, {"fs_acting", "acting"}},
  };
  return table;
}

const StatusMap& blkLunStatusMap() {
  // The priority table does not hold "lun_normal", so its code is -1: it ranks below every listed
  // name, and the acting, normal and abnormal tests are all false for it.
  static const StatusMap table = {{BLKLUN_CONDITION_NORMAL, {"lun_normal", "normal"}}};
  return table;
}

StatusMapping RowOf(const StatusMap& table, int condition) {
  const auto row = table.find(condition);
  // Returned by value, so SetActing on the result leaves the shared table untouched.
  return row == table.end() ? StatusMapping() : row->second;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
