// How serious an SSD cache's own state is, and whether a volume's state forbids a new cache.
#include "flashcache_lib/status_exports.h"

#include "space_status/space_status.h"
#include "space_status/status_priority.h"
#include "util/log.h"
#include "util/space_info_holder.h"
#include "volume_lib/volume_lib.h"
#include "zelo/ha.h"
#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Rates a cache's own status and decides whether a volume's surroundings rule out a new cache.
// Both C entries check their pointers, obtain a CacheStatus, from a record or by SSD UUID, and
// share one lookup that turns the status name into a code and a danger flag. That lookup writes
// its outputs only after a non-negative code, so a failure leaves the caller's variables
// untouched. The volume check instead reads the pool's record by path and picks its test by the
// node's high-availability role.
int GetCacheStatusPriority(const SpaceStatus::CacheStatus& cache, unsigned int* priority, unsigned int* danger) {
  const std::string name = cache.GetStatus().own.GetStatus();
  const int code = StatusPriority::GetStatusPriority(name);
  if (code < 0) {
    ZLOG(LOG_ERR, "Failed to get priority by %s", name.c_str());
    return -1;
  }
  *priority = static_cast<unsigned int>(code);
  *danger = StatusPriority::IsStatusDanger(name) ? 1 : 0;
  return 0;
}

// Reads the overall status rather than the own one, because the mark of incompatible drives is not
// part of the own status.
bool IsPoolStatusIncompatible(const _space_info_* pool) {
  return StatusPriority::IsStatusIncompatible(SpaceStatus::PoolStatus(pool).GetStatus().overall.GetStatus());
}

// Danger is judged on the own statuses, incompatibility on the pool's overall one. The scrubbing
// and file-system check questions come last and are asked only when the states before them raise
// no objection.
bool IsVolumeOrPoolAbnormal(const _space_info_* volume, const _space_info_* pool) {
  const SpaceStatus::SummaryStatus own = SpaceStatus::VolumeStatus(volume).GetStatus();
  const SpaceStatus::SummaryStatus around = SpaceStatus::PoolStatus(pool).GetStatus();
  return StatusPriority::IsStatusDanger(around.own.GetStatus()) ||
         StatusPriority::IsStatusIncompatible(around.overall.GetStatus()) ||
         StatusPriority::IsStatusDanger(own.own.GetStatus()) || Volume::IsSuggestScrubbing(volume->reference_path) ||
         Volume::IsSuggestFsck(volume->reference_path);
}

}  // namespace

int ZELOIsVolumeAbnormalUnableCreateCache(_space_info_* volume) {
  if (!volume) {
    ZLOG(LOG_ERR, "Bad parameters");
    return -1;
  }
  _space_info_* list = nullptr;
  const int found = ZELOSpaceInfoGet(volume->pool_path, &list);
  // The holder takes the list before the result is tested, so the error return below releases it
  // as well.
  SpaceInfoHolder pool(list, &ZELOSpaceInfoFree);
  if (found < 1 || !list) {
    ZLOG(LOG_ERR, "Failed to get pool space by szPoolPath [%s], ret=%d", volume->pool_path, found);
    return -1;
  }
  // Without high availability the unit counts as active and its role is not asked. Any non-zero
  // answer of ZELOHAIsActive, a negative one included, selects the full test.
  const bool activeNode = ZELOHAIsRunning() == 0 || ZELOHAIsActive() != 0;
  const bool refused = activeNode ? IsVolumeOrPoolAbnormal(volume, list) : IsPoolStatusIncompatible(list);
  return refused ? 1 : 0;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER

using ZELO::QMX::STORAGE_MANAGER::SpaceStatus::CacheStatus;

extern "C" int ZELOStgFlashcacheOriginStatusPriorityGet(_space_info_* cache, unsigned int* priority,
                                                        unsigned int* danger) {
  if (!cache || !priority || !danger) {
    ZLOG(LOG_ERR, "bad parameters");
    return -1;
  }
  if (ZELO::QMX::STORAGE_MANAGER::GetCacheStatusPriority(CacheStatus(cache), priority, danger) < 0) {
    ZLOG(LOG_ERR, "Failed to get cache status priority on %s", cache->uuid);
    return -1;
  }
  return 0;
}

extern "C" int ZELOStgFlashcacheOriginStatusPriorityGetBySSDUUID(char* ssdUuid, unsigned int* priority,
                                                                 unsigned int* danger) {
  if (!ssdUuid || !priority || !danger) {
    ZLOG(LOG_ERR, "bad parameters");
    return -1;
  }
  CacheStatus cache;
  if (CacheStatus::ConstructBySSDUUID(ssdUuid, cache) < 0) {
    ZLOG(LOG_ERR, "Failed to get cache status by %s", ssdUuid);
    return -1;
  }
  if (ZELO::QMX::STORAGE_MANAGER::GetCacheStatusPriority(cache, priority, danger) < 0) {
    ZLOG(LOG_ERR, "Failed to get cache status priority on %s", ssdUuid);
    return -1;
  }
  return 0;
}
