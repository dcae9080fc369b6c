#pragma once
// SpaceCondition::StatusMapping: what a condition of a space turns into — the status name the
// management interface shows ("pool_crashed"), its summary-status name ("crashed") and the
// progress of an acting space — with the constant tables that map the conditions of each kind
// of space to their mappings. Mappings rank by the priority code of their status names (StatusPriority).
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

// The conditions of the SSD cache that serves a volume or LUN. None is a rule key's "any".
enum _tag_CACHE_CONDITION_TYPE_ : int {
  CACHE_CONDITION_NORMAL = 0,
  CACHE_CONDITION_REMOVE_UNUSED = 1,
  CACHE_CONDITION_RW_DEGRADE_WITH_APM = 2,       // degraded, flushing
  CACHE_CONDITION_RW_DEGRADE_WITH_APM_DONE = 3,  // degraded, flushed
  CACHE_CONDITION_RW_DEGRADE = 4,
  CACHE_CONDITION_RO_DEGRADE = 5,
  CACHE_CONDITION_RO_CRASHED = 6,
  CACHE_CONDITION_RW_SAFE_CRASHED = 7,
  CACHE_CONDITION_RW_UNSAFE_CRASHED = 8,
  CACHE_CONDITION_RW_UNSAFE_CRASHED_RO = 9,
  CACHE_CONDITION_RW_UNSAFE_MISSING = 10,
  CACHE_CONDITION_RW_SAFE_MISSING = 11,
  CACHE_CONDITION_RO_MISSING = 12,
  CACHE_CONDITION_DRIVE_UNHEALTHY = 13,
  CACHE_CONDITION_INCOMPATIBLE = 14,
  CACHE_CONDITION_UNVERIFIED = 15,
  CACHE_CONDITION_ACTING = 16,
  CACHE_CONDITION_NONE = 17,
};

// The conditions of a volume's file system. Not-a-volume and none occur only in rule keys.
enum _tag_VOLUME_CONDITION_TYPE_ : int {
  VOLUME_CONDITION_NORMAL = 0,
  VOLUME_CONDITION_CAN_EXPAND = 1,
  VOLUME_CONDITION_INODE_RUN_OUT = 2,
  VOLUME_CONDITION_FREE_SPACE_FRAG = 3,
  VOLUME_CONDITION_FS_ERROR = 4,
  VOLUME_CONDITION_DISK_POWER_ABNORMAL = 5,
  VOLUME_CONDITION_BAD_SECTOR = 6,
  VOLUME_CONDITION_ALMOST_FULL = 7,
  VOLUME_CONDITION_READ_ONLY = 8,
  VOLUME_CONDITION_NO_MOUNT = 9,
  VOLUME_CONDITION_NOT_SUPPORT = 10,
  VOLUME_CONDITION_ORLA_NOT_SUPPORT = 11,  // too large to mount
  VOLUME_CONDITION_ACTING = 12,
  VOLUME_CONDITION_NOT_VOLUME = 13,
  VOLUME_CONDITION_NONE = 14,
};

// The condition of a block LUN: always normal. Not-a-LUN and none occur only in rule keys.
enum _tag_BLKLUN_CONDITION_TYPE_ : int {
  BLKLUN_CONDITION_NORMAL = 0,
  BLKLUN_CONDITION_NOT_BLKLUN = 1,
  BLKLUN_CONDITION_NONE = 2,
};

class StatusMapping {
 public:
  // The empty mapping: both names empty, a cleared progress.
  StatusMapping() = default;
  // Both names, with a cleared progress.
  StatusMapping(const std::string& status, const std::string& summary);

  const std::string& GetStatus() const { return status_; }
  const std::string& GetSummary() const { return summary_; }
  const Progress& GetProgress() const { return progress_; }
  // What an acting space shows in place of its table row.
  void SetActing(const std::string& status, const std::string& summary, const Progress& progress);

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

// Each kind's conditions to their mappings, never changed. Built on first use, so a reader's
// static initialiser in any unit finds them whole.
using StatusMap = std::unordered_map<int, StatusMapping>;
const StatusMap& poolStatusMap();
const StatusMap& cacheStatusMap();
const StatusMap& volumeStatusMap();
const StatusMap& blkLunStatusMap();

// A copy of the table's row of the condition; the empty mapping when the table has none.
StatusMapping RowOf(const StatusMap& table, int condition);

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
