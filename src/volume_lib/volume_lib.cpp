/*
 * Grows a volume's file system to use the room available to it, after making sure that its SSD
 * cache does not stand in the way. ExpandFSUnallocated first asks IsCacheReadyForGrowth, which
 * relies on GetCacheState, and only then looks up the device and expands it. A cache whose state
 * cannot be read blocks growth just as a missing one does, while a volume without a cache may
 * grow.
 */
#include "volume_lib/volume_lib.h"

#include <cstdio>
#include <memory>

#include "space_lib/space_lib.h"
#include "util/log.h"
#include "zelo/flashcache.h"
#include "zelo/volume.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr auto kStepExpandFileSystem = static_cast<_space_building_step_>(7);

using CacheConfigHolder = std::unique_ptr<FlashCacheConfig, decltype(&ZELOFlashCacheConfigFree)>;

// The SSD cache of the volume, or none. False when the platform cannot tell.
bool GetVolumeCache(const std::string& volumePath, CacheConfigHolder& cache) {
  FlashCacheConfigQuery query{};
  query.kind = FLASHCACHE_QUERY_BY_REFERENCE_PATH;
  std::snprintf(query.key, sizeof(query.key), "%s", volumePath.c_str());
  FlashCacheConfig* config = nullptr;
  int found = ZELOFlashCacheConfigTmpGet(&query, &config);
  // The holder takes the configuration before the result is judged, so it is freed on failure too.
  cache.reset(config);
  return found >= 0;
}

}  // namespace

// cached and missing are written only on success. A volume without a cache is a success with both
// false.
bool Volume::GetCacheState(const std::string& volumePath, bool& cached, bool& missing) {
  CacheConfigHolder cache(nullptr, &ZELOFlashCacheConfigFree);
  if (!GetVolumeCache(volumePath, cache)) {
    ZLOG(LOG_ERR, "Fail to get SSD cache config of space [%s]", volumePath.c_str());
    return false;
  }
  cached = cache != nullptr;
  missing = cache && cache->missing != 0;
  return true;
}

bool Volume::IsCacheReadyForGrowth(const std::string& volumePath) {
  bool cached = false, missing = false;
  if (!GetCacheState(volumePath, cached, missing)) return false;
  // Growing a volume whose cache drives are gone would leave data in the cache behind.
  if (missing) {
    ZLOG(LOG_ERR, "Cache missing, should not expand");
    return false;
  }
  return true;
}

bool Volume::ExpandFSUnallocated(const std::string& volumePath, StorageUtil& util) {
  Space volume(SPACE_REF_VOLUME, volumePath);
  if (!IsCacheReadyForGrowth(volumePath)) return false;
  std::string spacePath;
  if (!volume.GetSpacePath(spacePath)) {
    ZLOG(LOG_ERR, "Failed to get space path '%s'", spacePath.c_str());
    return false;
  }
  std::string device;
  if (!volume.GetMountDevPath(device)) {
    ZLOG(LOG_ERR, "Failed to get mounted device path: [%s]", spacePath.c_str());
    return false;
  }
  // A negative answer ends the call as a success, before any progress is reported.
  if (ZELOVolExpansible(device.c_str()) < 0) return true;  // nothing to grow
  util.ProgressUpdate(kStepExpandFileSystem, device);
  if (ZELOVolumeExpand(volume.GetCurrent()) < 0) {
    ZLOG(LOG_ERR, "Failed to expand file system on '%s'", device.c_str());
    return false;
  }
  // Comes after the expansion has succeeded, so the dump is made with the file system already
  // grown; the early returns skip it.
  ZELOVolFSCacheDump();
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
