// Status mappings: their ranking, their tests, and the pool conditions' table.
#include "space_status/status_mapping.h"

#include "space_status/status_priority.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

StatusMapping::StatusMapping(const std::string& status, const std::string& summary)
    : status_(status), summary_(summary) {}

bool StatusMapping::operator<(const StatusMapping& other) const {
  if (!IsComplete()) return true;
  if (!other.IsComplete()) return false;
  return StatusPriority::GetStatusPriority(status_) < StatusPriority::GetStatusPriority(other.status_);
}

bool StatusMapping::IsActing() const { return IsComplete() && StatusPriority::IsStatusActing(status_); }

bool StatusMapping::IsNormal() const { return IsComplete() && StatusPriority::IsStatusNormal(status_); }

bool StatusMapping::IsAbnormal() const { return IsComplete() && StatusPriority::IsStatusAbnormal(status_); }

const std::unordered_map<int, StatusMapping>& poolStatusMap() {
  static const std::unordered_map<int, StatusMapping> table = {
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

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
