// Repair information of a status name for the high-availability package.
#include "space_status/ha_space_status.h"

#include <syslog.h>

#include <optional>

#include "space_status/status_mapping.h"
#include "util/log.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using namespace SpaceCondition;

// The kind in the answer is the space to repair, which need not be the one whose status was asked:
// some cache conditions answer kPool.
enum : unsigned int { kNoSpace = 0, kPool = 1, kCache = 2, kVolume = 3 };

// The condition of the first row of the table whose status name is the name.
std::optional<int> ConditionOf(const StatusMap& table, const std::string& status) {
  // Rows that share a status name cannot be told apart: the first one in the table's order stands
  // for them all, and its condition decides the repair level.
  for (const auto& [condition, mapping] : table) {
    if (mapping.GetStatus() == status) return condition;
  }
  return std::nullopt;
}

SpaceRepairInfo Info(unsigned int kind, int level) { return SpaceRepairInfo{kind, level}; }

// A condition without a case answers kind 0 and level 0, the same as an unknown name, so a new
// condition that needs repair must be given a case here.
SpaceRepairInfo PoolRepair(int condition) {
  switch (condition) {
    case POOL_CONDITION_NOT_OPTIMIZED: return Info(kPool, 4);
    case POOL_CONDITION_DEGRADE: return Info(kPool, 1);
    case POOL_CONDITION_ERROR:
    case POOL_CONDITION_CRASHED:
    case POOL_CONDITION_CRASHED_DISK_LOST:
    case POOL_CONDITION_CRASHED_OTHER:
    case POOL_CONDITION_MISSING:
    case POOL_CONDITION_ASSEMBLE_FAIL: return Info(kPool, 2);
    case POOL_CONDITION_CAN_ASSEMBLE: return Info(kPool, 3);
    default: return Info(kNoSpace, 0);
  }
}

SpaceRepairInfo CacheRepair(int condition) {
  switch (condition) {
    case CACHE_CONDITION_RW_DEGRADE_WITH_APM:
    case CACHE_CONDITION_RW_DEGRADE_WITH_APM_DONE:
    case CACHE_CONDITION_RW_DEGRADE:
    case CACHE_CONDITION_RO_DEGRADE: return Info(kCache, 1);
    case CACHE_CONDITION_RO_CRASHED:
    case CACHE_CONDITION_RW_SAFE_CRASHED:
    case CACHE_CONDITION_RW_SAFE_MISSING:
    case CACHE_CONDITION_RO_MISSING: return Info(kCache, 2);
    // The write-back data of the pool is lost with the cache: repaired as a crashed pool.
    case CACHE_CONDITION_RW_UNSAFE_CRASHED:
    case CACHE_CONDITION_RW_UNSAFE_CRASHED_RO:
    case CACHE_CONDITION_RW_UNSAFE_MISSING: return Info(kPool, 2);
    default: return Info(kNoSpace, 0);
  }
}

SpaceRepairInfo VolumeRepair(int condition) {
  switch (condition) {
    case VOLUME_CONDITION_READ_ONLY:
    case VOLUME_CONDITION_NO_MOUNT:
    case VOLUME_CONDITION_NOT_SUPPORT:
    case VOLUME_CONDITION_ORLA_NOT_SUPPORT: return Info(kVolume, 2);
    default: return Info(kNoSpace, 0);
  }
}

}  // namespace

SpaceRepairInfo HASpaceStatus::SpaceRepairInfoGet(const std::string& status) {
  // Stopped here because an empty name would otherwise match a row whose status name is empty.
  if (status.empty()) {
    ZLOG(LOG_ERR, "Bad parameter, empty condition");
    return Info(kNoSpace, 0);
  }
  // The tables are asked in the order pool, cache, volume, and the first that knows the name
  // settles the answer. A name found in the pool table whose condition needs no repair returns 0
  // and 0 at once; the later tables are not tried, so changing the order can change the answer for
  // a name that stands in more than one.
  if (const auto condition = ConditionOf(poolStatusMap(), status)) return PoolRepair(*condition);
  if (const auto condition = ConditionOf(cacheStatusMap(), status)) return CacheRepair(*condition);
  if (const auto condition = ConditionOf(volumeStatusMap(), status)) return VolumeRepair(*condition);
  return Info(kNoSpace, 0);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
