#pragma once
// SpaceCondition::StatusMapping: what a condition of a space turns into — the status name the
// management interface shows ("pool_crashed"), its summary-status name ("crashed") and the
// progress of an acting space — with the constant table that maps each pool condition to its
// mapping. Mappings rank by the priority code of their status names (StatusPriority).
#include <string>
#include <unordered_map>

#include "space_status/progress.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

// The conditions of a storage pool (or of a space that is its own pool). None is a rule key's
// "any" and has no mapping.
enum _tag_POOL_CONDITION_TYPE_ : int {
  POOL_CONDITION_NORMAL = 0,
  POOL_CONDITION_NOT_OPTIMIZED = 1,
  POOL_CONDITION_UNFINISHED_ZQV = 2,
  POOL_CONDITION_EXPANSIBLE = 3,
  POOL_CONDITION_REMOVE_UNUSED = 4,
  POOL_CONDITION_DEGRADE = 5,
  POOL_CONDITION_ERROR = 6,
  POOL_CONDITION_CRASHED = 7,            // the platform flags the pool crashed
  POOL_CONDITION_CRASHED_DISK_LOST = 8,  // crashed because it lost drives
  POOL_CONDITION_CRASHED_OTHER = 9,      // no evaluation yields it; it keeps its row
  POOL_CONDITION_MISSING = 10,
  POOL_CONDITION_CAN_ASSEMBLE = 11,
  POOL_CONDITION_ASSEMBLE_FAIL = 12,
  POOL_CONDITION_DRIVE_UNHEALTHY = 13,
  POOL_CONDITION_INCOMPATIBLE = 14,
  POOL_CONDITION_UNVERIFIED = 15,
  POOL_CONDITION_ACTING = 16,
  POOL_CONDITION_NONE = 17,
};

class StatusMapping {
 public:
  // Both names, with a cleared progress.
  StatusMapping(const std::string& status, const std::string& summary);

  const std::string& GetStatus() const { return status_; }
  const std::string& GetSummary() const { return summary_; }
  const Progress& GetProgress() const { return progress_; }

  // A mapping with an empty name ranks below every complete one, and below another such one
  // too; complete mappings rank by the signed priority code of their status names.
  bool operator<(const StatusMapping& other) const;
  bool operator>(const StatusMapping& other) const { return other < *this; }
  // Each false for an incomplete mapping, else the status name's test of the same meaning.
  [[nodiscard]] bool IsActing() const;
  [[nodiscard]] bool IsNormal() const;
  [[nodiscard]] bool IsAbnormal() const;

 private:
  [[nodiscard]] bool IsComplete() const { return !status_.empty() && !summary_.empty(); }

  std::string status_;
  std::string summary_;
  Progress progress_;
};

// Pool condition 0 to 16 to its mapping; never changed. Built on first use, so a reader's
// static initialiser in any unit finds it whole.
const std::unordered_map<int, StatusMapping>& poolStatusMap();

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
