// Descriptions of volumes, and the return of a read-only volume to read-write use.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "action_log.h"
#include "missing_space/missing_space.h"
#include "util/log.h"
#include "util/space_info_holder.h"
#include "volume_lib/volume_lib.h"
#include "zelo/flashcache.h"
#include "zelo/storage_core.h"
#include "zelo/volume_create.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kConfTransfer = 12;
constexpr int kMemberErrorState = 4;
// RestoreCache acts only on a cache in the first of these two modes and switches it to the second;
// a cache in another mode stays as it is.
constexpr int kCacheWriteThrough = 5;
constexpr int kCacheWriteBack = 1;

using CacheHolder = std::unique_ptr<FlashCacheConfig, decltype(&ZELOFlashCacheConfigFree)>;

// Clears the error state of the erred members of every array, in order, stopping at the first
// that cannot be cleared; the space table learns of those cleared either way.
int ClearRaidDevErrorState(const _tag_raid_info_* raids) {
  std::vector<std::string> cleared;
  int result = 0;
  for (const _tag_raid_info_* raid = raids; raid && result == 0; raid = raid->next) {
    for (const _tag_raid_disk_* m = raid->members; m; m = m->next) {
      if (m->state != kMemberErrorState) continue;
      ZLOG(LOG_WARNING, "[INFO] Remove Error state of %s in %s.", m->dev_path, raid->md_path);
      if (RAIDDevSysfsSet(raid->md_path, m->dev_path, "state", "-error") != 0) {
        ZLOG(LOG_ERR, "Failed to remove error state of %s in %s", m->dev_path, raid->md_path);
        result = -1;
        // This leaves only the member loop, but result is now -1, so the outer condition ends the
        // walk over the arrays too. If the second erred member of the first array fails, the first
        // one is still reported below and the next array is not touched.
        break;
      }
      cleared.emplace_back(m->dev_path);
    }
  }
  MissingSpace::TransferRaidDevToNormal(cleared);
  return result;
}

// Looks up spaces by a single criterion. No match and a failed query both give an empty holder, so
// callers cannot tell the two apart. Otherwise the holder owns the list and frees it.
SpaceInfoHolder SpacesWhere(int criterion, const char* value) {
  _space_info_filter_ filter{};
  filter.criteria[criterion] = value;
  _space_info_* list = nullptr;
  if (ZELOSpaceInfoFilter(&filter, &list) < 1) {
    ZELOSpaceInfoFree(list);
    list = nullptr;
  }
  return SpaceInfoHolder(list, ZELOSpaceInfoFree);
}

bool ClearErrorsOf(const SpaceInfoHolder& spaces, const char* path) {
  if (!spaces) {
    ZLOG(LOG_ERR, "Failed to get space info of %s", path);
    return false;
  }
  if (ClearRaidDevErrorState(spaces->raid_list) < 0) {
    ZLOG(LOG_ERR, "Failed to clear the error state of RAID disks of %s", path);
    return false;
  }
  return true;
}

// A write-through cache goes back to write-back, with its own arrays' errors cleared.
bool RestoreCache(FlashCacheConfig& cache) {
  if (cache.mode != kCacheWriteThrough) return true;
  ZLOG(LOG_ERR, "[INFO] Set the write mode of cache[%s] to write back on volume", cache.cache_path);
  // The struct goes to both calls below, so it must carry the new mode before the first of them.
  cache.mode = kCacheWriteBack;
  if (ZELOSpaceSSDCacheUpdateTargetZeloBlock(&cache) < 0) {
    ZLOG(LOG_ERR, "Failed to set write back of ssd cache[%s] to target's zeloblock", cache.cache_path);
    return false;
  }
  if (ZELOFlashCacheConfigSet(&cache) != 0) {
    ZLOG(LOG_ERR, "Failed to update cache config");
    return false;
  }
  // The temporary holder lives until the end of this full expression, so the space list stays
  // valid while ClearErrorsOf walks it.
  return ClearErrorsOf(SpacesWhere(SPACE_FILTER_SPACE_PATH, cache.cache_path), cache.cache_path);
}

// Reads the count, raises it by one and writes it back: a stored 3 becomes 4, and a conf that
// cannot be read gives 1. Failures are only logged, because the volume has already been remounted
// when this runs.
void CountTransfer(const char* path) {
  ZELO_VOLUME_CONF current{};
  int counter = 1;
  if (ZELOVolumeConfGet(path, &current) < 0) {
    ZLOG(LOG_ERR, "Failed to get volume conf of %s", path);
  } else {
    counter = current.transfer + 1;
  }
  ZELO_VOLUME_CONF conf{};
  conf.transfer = counter;
  if (ZELOVolumeConfSet(path, &conf, kConfTransfer) < 0) ZLOG(LOG_ERR, "Failed to set volume conf of %s", path);
}

// Clears the errors of the volume's own arrays, then restores the cache, then remounts. A failure
// in an earlier step returns before the remount, and the transfer is counted only after the
// remount has succeeded.
bool TransferToReadWrite(const char* path) {
  if (!ClearErrorsOf(SpacesWhere(SPACE_FILTER_REF_PATH, path), path)) return false;
  FlashCacheConfigQuery query{};
  query.kind = FLASHCACHE_QUERY_BY_REFERENCE_PATH;
  std::snprintf(query.key, sizeof(query.key), "%s", path);
  FlashCacheConfig* found = nullptr;
  const int caches = ZELOFlashCacheConfigTmpGet(&query, &found);
  // Takes ownership before the count is checked, so the error return frees the config as well. An
  // empty holder without an error means there is no cache to restore.
  CacheHolder cache(found, ZELOFlashCacheConfigFree);
  if (caches < 0) {
    ZLOG(LOG_ERR, "Failed to get flashcache conf");
    return false;
  }
  if (cache && !RestoreCache(*cache)) return false;
  if (ZELOVolRemount(path, 1) < 0) {
    ZLOG(LOG_ERR, "Failed to tranfer to rw on %s", path);
    return false;
  }
  CountTransfer(path);
  return true;
}

}  // namespace

bool Volume::SetDescription(const std::string& spacePath, const std::string& description) {
  _space_info_* list = nullptr;
  const int found = ZELOSpaceInfoGet(spacePath.c_str(), &list);
  // The holder takes the list before the result is checked, so each return below frees it.
  SpaceInfoHolder space(list, ZELOSpaceInfoFree);
  if (found < 1 || !space) {
    ZLOG(LOG_ERR, "Failed to get space info of volume [%s].", spacePath.c_str());
    return false;
  }
  if (ZELOSpaceMetaVolumeDescriptionUpdate(space.get(), description.c_str()) < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to update volume description of [%s].", spacePath.c_str());
    return false;
  }
  return true;
}

bool Volume::VolumeRWTransfer(const char* path) {
  if (!path) {
    ZLOG(LOG_ERR, "invalid parameter");
    return false;
  }
  ActionLog log;
  LOG_PARAMETER start{true, 1};
  log.VolumeRWTransfer(start, path);
  // The transfer itself runs inside this initialiser, so the start entry has to be logged above
  // it. Its outcome goes into the end entry and becomes the return value.
  LOG_PARAMETER end{TransferToReadWrite(path), 2};
  log.VolumeRWTransfer(end, path);
  return end.result;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
