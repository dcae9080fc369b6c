#pragma once
// FlashcacheConfigureSizeChecker: whether an SSD cache is large enough for the volume it is to
// serve, before it is created and before metadata pinning is switched on for an existing one.
// Three bounds: the hard lower bound of a cache that pins the volume's Btrfs metadata (its
// metadata size / 0.8; a smaller cache cannot pin it), the soft lower bound (2 % of the file
// system, "warning_volume_size") and the cache advisor's recommendation of at most 186 days
// ago ("warning_advisor_size"). Above them all, a cache to be created that is larger than the
// unit's SSDs together can hold does not fit ("warning_ssd_space_size").
//
// A check answers 1 when the size meets every bound, 0 when the result object lists warnings
// ({"failure_reasons", "completed_time", "recommended_size_byte", "lower_bound_size_byte"}),
// -1 when it fails (result not written).
#include <json/json.h>

namespace ZELO::QMX::STORAGE_MANAGER {

class FlashcacheConfigureSizeChecker {
 public:
  enum _tag_CACHE_OPERATION : int {
    CACHE_OPERATION_CREATE = 0,   // a new cache
    CACHE_OPERATION_SETTING = 1,  // metadata pinning switched on for an existing cache
  };

  // bound = the volume's Btrfs metadata size / 0.8, truncated. 0, or -1 (0xD900 without a log
  // line for a volume that is not Btrfs).
  static int GetMetadataCacheHardLowerBoundSize(const char* volumePath, unsigned long long& bound);
  // 1 with the advisor's end time and recommendation (with or without pinned metadata), 0 when
  // it has no result of at most 186 days ago, -1 when its history cannot be read.
  static int GetValidRecSizeAndEndTime(const char* volumePath, bool pinned, long long& endTime,
                                       unsigned long long& recommended);
  static void getResult(Json::Value reasons, long long completedTime, unsigned long long recommended,
                        unsigned long long lowerBound, Json::Value& result);
  static int CheckEnablePinMetadata(const char* volumePath, _tag_CACHE_OPERATION operation,
                                    unsigned long long cacheSize, Json::Value& result);
  static int CheckMeetRecSizeIfPinDisable(const char* volumePath, unsigned long long cacheSize, Json::Value& result);
  // The web API's entries: a cache of cacheSize bytes to be created, with or without pinning;
  // pinning switched on or off for the volume's existing cache.
  static int CheckInCreating(const char* volumePath, bool pinMetadata, unsigned long long cacheSize,
                             Json::Value& result);
  static int CheckInSetting(const char* volumePath, bool pinMetadata, Json::Value& result);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
