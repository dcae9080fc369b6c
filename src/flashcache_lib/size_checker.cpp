/*
 * Judges whether an SSD cache is large enough for a volume, either before the cache is created or
 * when metadata pinning is set on an existing one. With pinning, both ways meet in
 * CheckEnablePinMetadata, which refuses a cache below the hard bound and then turns the soft bound
 * and the advisor's recommendation into warnings. Without pinning, creation compares the size with
 * the recommendation alone. Creation also holds the size against the SSDs of the unit, after the
 * other checks. The answer is 1 for no objection, 0 for reasons listed in result, and -1 for a
 * refusal or failure, which leaves result untouched.
 */
#include "flashcache_lib/size_checker.h"

#include <ctime>
#include <memory>

#include "flashcache_lib/config_query.h"
#include "util/log.h"
#include "util/space_info_holder.h"
#include "zelo/disk.h"
#include "zelo/flashcache.h"
#include "zelo/fs.h"
#include "zelo/qlibc.h"
#include "zelo/space.h"
#include "zelo/volume_conf.h"
#include "zelo/volume_facts.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr double kHardBoundShare = 0.8;     // the metadata may fill 80 % of a pinning cache
constexpr double kSoftBoundShare = 0.02;    // 2 % of the file system
constexpr double kAdvisorValidSeconds = 16070400.0;  // 186 days

using FsInfoHolder = std::unique_ptr<FS_INFO, decltype(&FSInfoFree)>;
using DriveListHolder = std::unique_ptr<_tag_disk_info_list_, decltype(&DiskInfoEnumFree)>;

// The drives a cache can be made of: those of the bays, expansion units and cache slots.
constexpr unsigned int kCacheDriveKinds = DISK_KIND_BAY | DISK_KIND_EBOX | DISK_KIND_CACHE;
constexpr const char kBeyondSsdsReason[] = "warning_ssd_space_size";

// The support test of metadata pinning for the operation: 1, 0 (reason set) or negative;
// -2 for an operation of no kind.
int SupportsPinning(const char* volumePath, FlashcacheConfigureSizeChecker::_tag_CACHE_OPERATION operation,
                    int& reason) {
  // A cache still to be created can only be tested through its volume, while a setting is tested
  // against the cache in place.
  switch (operation) {
    case FlashcacheConfigureSizeChecker::CACHE_OPERATION_CREATE:
      return ZELOBtrfsMetadataCacheSupportCheckForVolume(volumePath, &reason);
    case FlashcacheConfigureSizeChecker::CACHE_OPERATION_SETTING:
      return ZELOBtrfsMetadataCacheSupportCheckForCache(volumePath, &reason);
  }
  ZLOG(LOG_ERR, "Unknown operation type: %d", static_cast<int>(operation));
  return -2;
}

// The warnings of a pinned check, in the order the UI shows them.
Json::Value PinnedWarnings(bool advised, unsigned long long recommended, unsigned long long cacheSize,
                           unsigned long long soft, bool setting) {
  Json::Value warnings(Json::arrayValue);
  // Take a soft bound of 200 and a cache of 100. A recommendation of 300 gives
  // "warning_advisor_size", one of 150 gives "warning_volume_size", and one of 80 is met, so the
  // last test adds "warning_volume_size". With no recommendation, a setting gets the recheck
  // warning first and the volume warning after it.
  const bool belowSoft = cacheSize < soft;
  if (advised && recommended > cacheSize) {
    // One warning, for the larger bound the cache misses.
    warnings.append(belowSoft && recommended < soft ? "warning_volume_size" : "warning_advisor_size");
    return warnings;
  }
  if (!advised && setting) warnings.append("warning_advisor_recheck");
  if (belowSoft) warnings.append("warning_volume_size");
  return warnings;
}

// The size of a configured cache; a configuration that does not record it (0) asks the
// platform, as the cache list does: checked as 0, every cache would miss the hard bound.
unsigned long long ConfiguredSize(const FlashCacheConfig& config) {
  if (config.size != 0) return config.size;
  const FlashCacheConfigQuery query = CacheConfigQuery(FLASHCACHE_QUERY_BY_DEVICE, config.cache_path);
  unsigned long long size = 0;
  return ZELOFlashCacheCacheSizeGet(&query, &size) == 0 ? size : 0;
}

// The most an SSD cache of the unit can hold: all its SSDs together, as a cache without
// redundancy would. False when the drives cannot be listed.
bool SsdCapacity(unsigned long long& capacity) {
  _tag_disk_info_list_* raw = nullptr;
  const int count = DiskInfoEnum(&kCacheDriveKinds, &raw);
  const DriveListHolder drives(raw, &DiskInfoEnumFree);
  // Only a negative count is a failure. A unit without drives gives a capacity of 0, and every
  // cache size above 0 is then too large.
  if (count < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to enum disk info");
    return false;
  }
  capacity = 0;
  for (const _tag_disk_info_list_* node = drives.get(); node; node = node->next) {
    // A drive whose SSD test answers anything but 1, an error included, adds nothing to the
    // capacity.
    if (node->disk && ZELODiskIsSSD(node->disk->name) == 1) capacity += node->disk->size;
  }
  return true;
}

// A cache to be created that no SSD space of the unit could hold does not fit, whatever the
// lower bounds answered (1 or 0): its own reason joins their result.
int WithinSsdCapacity(unsigned long long cacheSize, unsigned long long capacity, int answer, Json::Value& result) {
  // A size equal to the capacity still fits. Above it the answer becomes 0 even if the bounds gave
  // 1, and the reason is added behind any warnings already listed.
  if (cacheSize <= capacity) return answer;
  ZLOG(LOG_ERR, "Cache size[%llu] is more than the SSDs can hold[%llu]", cacheSize, capacity);
  result["failure_reasons"].append(kBeyondSsdsReason);
  return 0;
}

// Returns true when the path is refused, so callers leave on true; the error code is set here for
// them.
bool RefuseNullPath(const char* volumePath) {
  if (volumePath) return false;
  ZLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", "__null != szVolPath", 0);
  QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
  return true;
}

}  // namespace

int FlashcacheConfigureSizeChecker::GetMetadataCacheHardLowerBoundSize(const char* volumePath,
                                                                      unsigned long long& bound) {
  const int type = ZELOGetFSType(volumePath, 0);
  if (type < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to get fs type from [%s]\n", volumePath ? volumePath : "");
    return -1;
  }
  // The metadata size is asked for on Btrfs alone; another file system ends as "not supported"
  // with bound unchanged.
  if (type != FS_TYPE_BTRFS) {
    QLIBCErrSetEx(QLIBC_ERR_NOT_SUPPORTED, __FILE__, __LINE__);
    return -1;
  }
  unsigned long long metadata = 0;
  if (ZELOBtrfsMetadataCacheTotalMetadataSizeGet(volumePath, &metadata) < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to ZELOBtrfsMetadataCacheTotalMetadataSizeGet with [%s]", volumePath);
    return -1;
  }
  // Dividing by the share gives the cache in which the metadata fills just 80 %: 40 GiB of
  // metadata needs a 50 GiB cache. The fraction of a byte is cut.
  bound = static_cast<unsigned long long>(static_cast<double>(metadata) / kHardBoundShare);
  return 0;
}

// Answers 1 with both outputs set, 0 when there is no usable recommendation, or -1 when the
// history cannot be read. The outputs are written on 1 alone, so callers set them to 0 beforehand.
int FlashcacheConfigureSizeChecker::GetValidRecSizeAndEndTime(const char* volumePath, bool pinned, long long& endTime,
                                                             unsigned long long& recommended) {
  CACHE_ADVISOR_HISTORY history{};
  const int read = ZELOCacheAdvisorHistoryGet(volumePath, &history);
  if (read == -1) {
    ZLOG(LOG_ERR, "Failed to get cache advidory history with [%s]\n", volumePath ? volumePath : "");
    return -1;
  }
  // A result exactly 186 days old still counts, as the test is strictly greater. An end time ahead
  // of the clock gives a negative age and passes as well.
  if (read != 1 || history.has_result == 0 ||
      std::difftime(std::time(nullptr), static_cast<time_t>(history.end_time)) > kAdvisorValidSeconds)
    return 0;
  endTime = history.end_time;
  recommended = pinned ? history.recommended_pinned : history.recommended;
  return 1;
}

void FlashcacheConfigureSizeChecker::getResult(Json::Value reasons, long long completedTime,
                                               unsigned long long recommended, unsigned long long lowerBound,
                                               Json::Value& result) {
  // Replaces any reasons already in result, so WithinSsdCapacity has to append its own after this
  // has run.
  result["failure_reasons"] = reasons;
  result["completed_time"] = Json::Int64(completedTime);
  result["recommended_size_byte"] = Json::UInt64(recommended);
  result["lower_bound_size_byte"] = Json::UInt64(lowerBound);
}

int FlashcacheConfigureSizeChecker::CheckEnablePinMetadata(const char* volumePath, _tag_CACHE_OPERATION operation,
                                                          unsigned long long cacheSize, Json::Value& result) {
  ZELO_VOLUME_CONF conf{};
  if (ZELOVolumeConfGet(volumePath, &conf) < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to get config of volume[%s].", volumePath);
    return -1;
  }
  // Pinning that is already on needs no further check: the answer is 1 with no reasons and zero
  // figures, whatever the cache size.
  if (conf.pin_metadata != 0) {
    getResult(Json::Value(Json::arrayValue), 0, 0, 0, result);
    return 1;
  }
  int reason = 0;
  const int supported = SupportsPinning(volumePath, operation, reason);
  // SupportsPinning has already logged this case, so it returns without a second message.
  if (supported == -2) return -1;
  if (supported < 0) {
    ZLOG(LOG_ERR, "Failed to check metadata cache support on %s", volumePath);
    return -1;
  }
  if (supported == 0) {
    ZLOG(LOG_ERR, "Not support metadata cache, err=%d", reason);
    return -1;
  }
  unsigned long long hard = 0;
  if (GetMetadataCacheHardLowerBoundSize(volumePath, hard) < 0) {
    ZLOG(LOG_ERR, "Failed to get hard limit size from %s", volumePath);
    return -1;
  }
  // Missing the hard bound is a refusal (-1), not a warning; a cache of exactly that size passes.
  if (cacheSize < hard) {
    ZLOG(LOG_ERR, "Failed to enable pin metadata, because cache size[%llu] is less than hard lower bound[%llu]",
         cacheSize, hard);
    return -1;
  }
  FS_INFO* raw = nullptr;
  const int fsRead = FSInfoGet(volumePath, &raw);
  FsInfoHolder fs(raw, &FSInfoFree);
  if (fsRead <= 0 || !fs) {
    ZLOG(LOG_ERR, "Failed to get volume info of %s, err=%d", volumePath, fsRead);
    return -1;
  }
  // A file system of 10 TB gives a soft bound of about 200 GB. Missing it adds a warning but does
  // not refuse the cache.
  const auto soft = static_cast<unsigned long long>(static_cast<double>(fs->total_bytes) * kSoftBoundShare);
  long long endTime = 0;
  unsigned long long recommended = 0;
  // A history that cannot be read only means no recommendation here.
  const bool advised = GetValidRecSizeAndEndTime(volumePath, true, endTime, recommended) == 1;
  const Json::Value warnings =
      PinnedWarnings(advised, recommended, cacheSize, soft, operation == CACHE_OPERATION_SETTING);
  getResult(warnings, endTime, recommended, soft, result);
  // A single warning is enough to turn the answer into 0.
  return warnings.empty() ? 1 : 0;
}

int FlashcacheConfigureSizeChecker::CheckMeetRecSizeIfPinDisable(const char* volumePath, unsigned long long cacheSize,
                                                                Json::Value& result) {
  long long endTime = 0;
  unsigned long long recommended = 0;
  const int advised = GetValidRecSizeAndEndTime(volumePath, false, endTime, recommended);
  // Unlike the pinned check, an unreadable history fails here, because the recommendation is all
  // this check compares with. A history without a valid result is no failure: it gives no warning
  // and the answer 1.
  if (advised < 0) {
    ZLOG(LOG_ERR, "Failed to get valid recommended size and end time on %s", volumePath);
    return -1;
  }
  Json::Value warnings(Json::arrayValue);
  if (advised == 1 && cacheSize < recommended) warnings.append("warning_advisor_size");
  // The lower bound is 0 because neither metadata bound applies without pinning.
  getResult(warnings, endTime, recommended, 0, result);
  return warnings.empty() ? 1 : 0;
}

int FlashcacheConfigureSizeChecker::CheckInCreating(const char* volumePath, bool pinMetadata,
                                                   unsigned long long cacheSize, Json::Value& result) {
  unsigned long long capacity = 0;
  // The path is tested first, since the calls and messages below use it. The capacity is read
  // before the size checks, so a unit whose drives cannot be listed fails without touching result.
  if (RefuseNullPath(volumePath) || !SsdCapacity(capacity)) return -1;
  int answer = 0;
  if (pinMetadata) {
    answer = CheckEnablePinMetadata(volumePath, CACHE_OPERATION_CREATE, cacheSize, result);
    if (answer < 0) ZLOG(LOG_ERR, "Failed to check enable pin metadata on %s", volumePath);
  } else {
    answer = CheckMeetRecSizeIfPinDisable(volumePath, cacheSize, result);
    if (answer < 0) ZLOG(LOG_ERR, "Failed to check match recommended if pin disable on %s", volumePath);
  }
  // The capacity test runs only on an answer of 0 or 1, when getResult has already filled result.
  return answer < 0 ? -1 : WithinSsdCapacity(cacheSize, capacity, answer, result);
}

int FlashcacheConfigureSizeChecker::CheckInSetting(const char* volumePath, bool pinMetadata, Json::Value& result) {
  if (RefuseNullPath(volumePath)) return -1;
  // Switching pinning off sets no demand on the size, so it is accepted without looking up the
  // volume or its cache.
  if (!pinMetadata) {
    getResult(Json::Value(Json::arrayValue), 0, 0, 0, result);
    return 1;
  }
  _space_info_filter_ filter{};
  filter.criteria[SPACE_FILTER_REF_PATH] = volumePath;
  _space_info_* rawSpaces = nullptr;
  const int found = ZELOSpaceInfoFilter(&filter, &rawSpaces);
  SpaceInfoHolder spaces(rawSpaces, &ZELOSpaceInfoFree);
  // Finding nothing is treated like a failed lookup. Of several spaces, the first alone is looked
  // at.
  if (found <= 0 || !spaces) {
    ZLOG(LOG_ERR, "Failed to get volume space by %s, err=%d", volumePath, found);
    return -1;
  }
  if (spaces->ref_type != SPACE_REF_VOLUME) {
    ZLOG(LOG_ERR, "Pin metadata is not supported on space type[%d]", static_cast<int>(spaces->ref_type));
    return -1;
  }
  const FlashCacheConfigQuery query = CacheConfigQuery(FLASHCACHE_QUERY_BY_REFERENCE_PATH, volumePath);
  FlashCacheConfig* rawConfigs = nullptr;
  const int configured = ZELOFlashCacheConfigGet(&query, &rawConfigs);
  CacheConfigHolder configs(rawConfigs, &ZELOFlashCacheConfigFree);
  if (configured <= 0 || !configs) {
    ZLOG(LOG_ERR, "Failed to get cache config by %s, err=%d", volumePath, configured);
    return -1;
  }
  // The size comes from the first configuration found for the volume, not from the caller, because
  // the cache already exists. No capacity test follows, for the same reason.
  const int answer = CheckEnablePinMetadata(volumePath, CACHE_OPERATION_SETTING, ConfiguredSize(*configs), result);
  if (answer < 0) ZLOG(LOG_ERR, "Failed to enable pin metadata on %s", volumePath);
  return answer < 0 ? -1 : answer;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
