// The condition of the SSD cache that serves a volume or LUN.
#include "space_status/cache_condition.h"

#include <syslog.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "util/log.h"
#include "zelo/space.h"
#include "zelo/space_condition.h"
#include "zelo/space_health.h"
#include "zelo/volume_condition.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

namespace {

constexpr unsigned int kUnmountTask = 3;
constexpr unsigned int kMetadataCacheTask = 31;
constexpr unsigned int kWaitingStep = 14;
constexpr int kArrayError = 2;
constexpr int kPathBufferSize = 1024;
constexpr std::size_t kMaxDevName = 255;

using SpaceListHolder = std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)>;

bool IsReadOnlyMode(int mode) { return mode == FLASHCACHE_MODE_WRITE_AROUND; }

// The part of a device path after its last "/", at most 255 characters; empty without one.
std::string ShortName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? std::string(slash + 1).substr(0, kMaxDevName) : std::string();
}

std::string PercentText(double percent) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.2f", percent);
  return text.data();
}

// The flush progress of a read-write cache's dirty data, when the platform can tell.
void GetCacheFlushProgress(const _space_info_* cache, const FlashCacheConfig* conf, Progress& progress) {
  if (!cache || !conf) return;
  _space_info_* served = nullptr;
  const int found = ZELOSpaceInfoGet(conf->space_path, &served);
  const SpaceListHolder servedHolder(served, &ZELOSpaceInfoFree);
  if (found <= 0 || !served) return;
  if (conf->mode == FLASHCACHE_MODE_WRITE_AROUND || conf->mode == FLASHCACHE_MODE_BYPASS) return;
  if (ZELOSpaceIsActing(cache, nullptr) == 0 && ZELOSpaceIsCrashed(cache) != 0 &&
      ZELOSpaceRAIDCrashedReasonGet(cache) != kArrayError)
    return;
  std::array<char, kPathBufferSize> top{}, under{};
  if (ZELOVSpacePathInfoGet(served, 1, top.data(), kPathBufferSize, under.data(), kPathBufferSize) < 0) {
    ZLOG(LOG_ERR, "Fail to get under dev path of cache");
    return;
  }
  const float percent =
      ZELOFlashCacheGetFlushProgress(ShortName(conf->cache_path).c_str(), ShortName(under.data()).c_str(), 0);
  progress.SetPercent("flushing", percent == -1.0f ? "0.00" : PercentText(percent));
}

// The progress of the metadata copy of the served Btrfs volume into the cache.
void GetMetadataCacheProgress(const FlashCacheConfig* conf, Progress& progress) {
  if (!conf) return;
  int state = 0;
  unsigned long long total = 0, done = 0;
  if (ZELOBtrfsMetadataCacheStatus(conf->reference_path, &state, &total, &done) != 0) return;
  constexpr int kCopying = 1;
  if (state == 0 || total == 0) {
    progress.SetPercent("waiting", "0.00");
  } else if (state == kCopying) {
    progress.SetPercent("waiting", PercentText(static_cast<double>(done) * 100.0 / static_cast<double>(total)));
  } else {
    progress.SetPercent("waiting", "100.00");
  }
}

// The acting text of a foreground cache task; null for the tasks that show none.
const char* ForegroundText(unsigned int task) {
  switch (task) {
    case 1: return "mount_ssd";
    case 3:
    case 19: return "umount_ssd";
    case 4: return "cache_repairing";
    case 14: return "background_optimizing";
    case 31: return "metadata_cache";
    default: return nullptr;
  }
}

bool GetCacheActingStatus(const _space_info_* cache, const FlashCacheConfig* conf, std::string& text,
                          Progress& progress) {
  const _space_status_& status = cache->status;
  const char* found = nullptr;
  if (status.build_type == SPACE_BUILD_IDLE) return false;
  if (status.build_type == SPACE_BUILD_BACKGROUND) {
    found = status.building_task == 13 || status.building_task == 14 ? "background_optimizing" : "background";
  } else if (status.build_type == SPACE_BUILD_FOREGROUND) {
    found = ForegroundText(status.building_task);
  } else {
    // Neither idle, background nor foreground: shown as not acting rather than as an acting
    // space without a name.
    ZLOG(LOG_ERR, "Unknown build type: %d", static_cast<int>(status.build_type));
  }
  if (!found) return false;
  text = found;
  if (status.building_task == kUnmountTask && status.building_step != kWaitingStep) {
    GetCacheFlushProgress(cache, conf, progress);
  } else if (status.building_task == kMetadataCacheTask) {
    GetMetadataCacheProgress(conf, progress);
  } else {
    GetRaidBuildingProgress(status, progress);
  }
  return true;
}

// The flush progress the evaluation weighs a degraded cache by; -1 (none) when the devices'
// names cannot be derived, rather than asking the platform about a null name.
float EvaluationFlushProgress(const FlashCacheConfig& conf) {
  char* ssd = StorageUtil::GetDevName(const_cast<char*>(conf.cache_path));
  char* space = StorageUtil::GetDevName(const_cast<char*>(conf.space_path));
  if (!ssd || !space) return -1.0f;
  return ZELOFlashCacheGetFlushProgress(ssd, space, 1);
}

// A cache whose SSDs are gone is missing in every mode. One that never held data the served
// space lacks (write-through, write-around, none, dummy) lost nothing: it reads as a missing
// read cache. A mode that cannot be told may have held dirty data and reads as the worst.
_tag_CACHE_CONDITION_TYPE_ MissingCondition(int mode) {
  switch (mode) {
    case FLASHCACHE_MODE_WRITE_THROUGH:
    case FLASHCACHE_MODE_WRITE_AROUND:
    case FLASHCACHE_MODE_NONE:
    case FLASHCACHE_MODE_DUMMY: return CACHE_CONDITION_RO_MISSING;
    case FLASHCACHE_MODE_BYPASS: return CACHE_CONDITION_RW_SAFE_MISSING;
    default: return CACHE_CONDITION_RW_UNSAFE_MISSING;
  }
}

}  // namespace

CacheCondition::CacheCondition(const char* key) : ConditionUtil(nullptr) { condition_ = Evaluate(key); }

CacheCondition::~CacheCondition() {
  ZELOFlashCacheConfigFree(conf_);
  ZELOSpaceInfoFree(cache_);
}

_tag_CACHE_CONDITION_TYPE_ CacheCondition::Evaluate(const char* key) {
  if (!key) return CACHE_CONDITION_NORMAL;
  FlashCacheConfigQuery query{};
  query.kind = FLASHCACHE_QUERY_BY_SPACE_UUID;
  std::snprintf(query.key, sizeof(query.key), "%s", key);
  int found = ZELOFlashCacheConfigTmpGet(&query, &conf_);
  if (found < 0) {
    ZLOG(LOG_ERR, "Failed to get flashcache config of space %s", key);
    return CACHE_CONDITION_NORMAL;
  }
  // The run-time configuration holds no cache whose SSDs are gone; the persistent one still
  // names it, marked missing. Without it a lost write-back cache would read normal.
  if (found == 0) found = ZELOFlashCacheConfigGet(&query, &conf_);
  if (found <= 0 || !conf_ || !(conf_->flags & 1u)) return CACHE_CONDITION_NORMAL;
  if (conf_->missing != 0) return MissingCondition(conf_->mode);
  _space_info_filter_ filter{};
  filter.criteria[SPACE_FILTER_SPACE_PATH] = conf_->cache_path;
  if (ZELOSpaceInfoFilter(&filter, &cache_) < 0) ZLOG(LOG_ERR, "Failed to get cache space info of volume %s", key);
  if (!cache_) {
    ZLOG(LOG_ERR, "ERROR: can not find cacche space for [%s]", key);
    return CACHE_CONDITION_NORMAL;
  }
  SetSpace(cache_);
  Decorate(*cache_);
  return EvaluateRecord();
}

void CacheCondition::Decorate(const _space_info_& cache) {
  switch (ZELOSpaceDiskCompatibleGet(&cache)) {
    case 1: decorate_condition_ = CACHE_CONDITION_UNVERIFIED; break;
    case 2: decorate_condition_ = CACHE_CONDITION_INCOMPATIBLE; break;
    case -1:
      ZLOG(LOG_ERR,
           "Can not get compatibility for [%s], maybe due to collecting compatibility info at QF's first boot after "
           "upgrade",
           cache.uuid);
      break;
    default: break;
  }
}

_tag_CACHE_CONDITION_TYPE_ CacheCondition::EvaluateRecord() {
  const _space_info_& cache = *cache_;
  const int mode = conf_->mode;
  std::string text;
  Progress progress;
  if (cache.ref_type == SPACE_REF_SSD_CACHE && GetCacheActingStatus(&cache, conf_, text, progress))
    return CACHE_CONDITION_ACTING;
  if (ZELOSpaceIsCrashed(&cache) != 0) {
    if (mode == FLASHCACHE_MODE_CRASH) {
      const bool unsafe = (cache.status.flags & 1u) && ZELOSpaceRAIDCrashedReasonGet(&cache) != kArrayError;
      return unsafe ? CACHE_CONDITION_RW_UNSAFE_CRASHED : CACHE_CONDITION_RW_UNSAFE_CRASHED_RO;
    }
    return mode == FLASHCACHE_MODE_BYPASS ? CACHE_CONDITION_RW_SAFE_CRASHED : CACHE_CONDITION_RO_CRASHED;
  }
  if (conf_->loaded == 0) return IsReadOnlyMode(mode) ? CACHE_CONDITION_RO_CRASHED : CACHE_CONDITION_RW_UNSAFE_CRASHED;
  const float flushed = EvaluationFlushProgress(*conf_);
  if (ZELOSpaceIsDegrade(&cache) != 0) {
    if (IsReadOnlyMode(mode)) return CACHE_CONDITION_RO_DEGRADE;
    if (flushed >= 100.0f) return CACHE_CONDITION_RW_DEGRADE_WITH_APM_DONE;
    return flushed > 0.0f ? CACHE_CONDITION_RW_DEGRADE_WITH_APM : CACHE_CONDITION_RW_DEGRADE;
  }
  if (const unsigned int unhealthy = Space::SpaceStatusWarningInfectedByDisks(&cache)) {
    SetData(Json::Value(unhealthy));
    return CACHE_CONDITION_DRIVE_UNHEALTHY;
  }
  if (cache.status.flags != 0) return CACHE_CONDITION_NORMAL;
  return Space::IsSpaceContainFailedDisk(&cache) ? CACHE_CONDITION_REMOVE_UNUSED : CACHE_CONDITION_NORMAL;
}

bool CacheCondition::HasDecorateCondition() const {
  return decorate_condition_ == CACHE_CONDITION_INCOMPATIBLE || decorate_condition_ == CACHE_CONDITION_UNVERIFIED;
}

_tag_CACHE_CONDITION_TYPE_ CacheCondition::GetCondition() const {
  return HasDecorateCondition() ? decorate_condition_ : condition_;
}

bool CacheCondition::Match(const _tag_CACHE_CONDITION_TYPE_& a, const _tag_CACHE_CONDITION_TYPE_& b) {
  return a == CACHE_CONDITION_NONE || b == CACHE_CONDITION_NONE || a == b;
}

StatusMapping CacheCondition::GetStatusMappingVal(_tag_CACHE_CONDITION_TYPE_ condition) const {
  if (!cacheStatusMap().count(condition)) return StatusMapping("bug", "bug");
  StatusMapping mapping = RowOf(cacheStatusMap(), condition);
  std::string text;
  Progress progress;
  if (cache_ && conf_ && cache_->ref_type == SPACE_REF_SSD_CACHE && GetCacheActingStatus(cache_, conf_, text, progress))
    mapping.SetActing(text, text, progress);
  return mapping;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
