#pragma once
// Flashcache: the SSD caches of the unit as the management interface shows them: the cache
// list, the texts of a cache's write mode, and the hit rates of a cache now and over time.
#include <json/json.h>

#include <string>

#include "storage_util/storage_util.h"
#include "zelo/flashcache.h"
#include "zelo/qlibc.h"

struct _space_build_obj_;

// The statistics service's history stores: their name suffixes, the points each keeps (a 0
// ends the list) and their sampling intervals in seconds, in one order.
extern const std::string grgFileNameAppend[5];
extern const int grgHistNum[6];
extern const int grgDBTimeInterval[5];

namespace ZELO::QMX::STORAGE_MANAGER {

class Space;

class Flashcache : public StorageUtil {
 public:
  // ---- the cache list ----
  // Appends one object per cache to out: the caches whose SSD space is present, in the order
  // of the space list, then the configured ones whose SSD space is missing. False, with out
  // unchanged, only when the cache configuration cannot be read.
  static bool DumpFlashcaches(Space& space, Json::Value& out);
  static void DumpNormalFLashcaches(Space& space, FlashCacheConfig* configs, Json::Value& out);
  static void DumpMissingFlashcaches(Space& space, FlashCacheConfig* configs, Json::Value& out);
  // The live usage keys of a loaded cache: "size", "memory", "hit_rate", "hit_rate_write".
  static void GetCacheInfoAsCacheLoaded(const FlashCacheConfig* config, Json::Value& obj);

  // ---- write-mode texts ----
  // -1 "unknow", 0 "read", 1 "write", 2 "read", 3 "none", 4 "write_bypass", 5 "write_crash",
  // 6 "dummy", any other value "unknon_mode" (the texts the UI knows, spelled as it knows them).
  static std::string ConvertCacheModeToString(FlashCacheWriteType mode);
  // The web API's word that enables a cache of that mode: "writeCache" (write-back),
  // "readCache" (write-around); false, word unchanged, for any other mode.
  static bool CacheModeToWebapiEnableString(FlashCacheWriteType mode, std::string& word);

  // ---- hit rates ----
  // rates gets "Current" and the six history periods, each a hit-rate entry {"success",
  // "data_size", "io_hit", "io_need_acceleration"}: defaults, then the figures of the cache
  // (config may be null: defaults only). withCurrent: also the figures since the last listing.
  static void SetHitRates(FlashCacheConfig* config, bool withCurrent, Json::Value& rates);
  // The figures since the last listing, from the live counters and the counters file. 0, or -1
  // with current at its default, or with the figures when only their store failed.
  static int SetCurrentHitRate(const FlashCacheConfig* config, Json::Value& current);
  // current from the new reading and the previous one (null: a first listing; one that is no
  // earlier point of the same counters counts as none).
  static void CalcCurrentHitRate(Json::Value& current, QLIBSZHASH** now, QLIBSZHASH** previous);
  // The six periods from the statistics service; a period it cannot tell keeps its default.
  static void SetHistoryHitRates(const char* ssdUuid, FlashCacheWriteType mode, Json::Value& rates);
  // out from one period entry of the service's reply. 0 (also for a period without data, out
  // untouched), or -1.
  static int SetHistoryHitRate(FlashCacheWriteType mode, Json::Value& entry, Json::Value& out);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
