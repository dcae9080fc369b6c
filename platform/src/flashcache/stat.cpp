// What a running SSD cache tells about itself: format, size, statistics, memory, flush state
// and its hit counters (see zelo/flashcache.h).
#include <cstdlib>
#include <cstring>
#include <string>

#include "flashcache/world.h"
#include "raid/world.h"
#include "world/model.h"
#include "zelo/flashcache.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

using zelo::sim::Fail;
using zelo::sim::World;

namespace {

// Finds one cache in the world and reports the facts stored with it, an absent fact falling back
// to 0 or a default. Calls that take a config look the cache up by SSD path whether it is loaded
// or not; calls that take a device query, an SSD path or short names go through the Running
// helpers and accept a loaded cache only. For a hit rate, ZELOFlashCacheCountStatGet fills a
// counter record, and ZELOFlashCacheHitRateCalc then works out hits and needs from that record
// alone.
constexpr int kLatestVersion = 2;
constexpr int kHashMappingFlag = 2;
constexpr int kDefaultMemoryKbPerGiB = 1024;

// Turns the null for a path without a last component into an empty text, since a std::string must
// not be built from null.
std::string ShortName(const std::string& path) {
  const char* name = ZELOFlashCacheGetShortDevName(path.c_str());
  return name ? name : "";
}

// The running cache whose SSD-cache space is ssdPath; null when none runs there.
const Json::Value* RunningCacheOn(const std::string& ssdPath) {
  const Json::Value* cache = zelo::sim::FindIn(World(), "caches", "ssd_path", ssdPath);
  return cache && zelo::sim::IsCacheLoaded(*cache) ? cache : nullptr;
}

// The running cache of the SSD-cache space named ssdName in front of the space named spaceName.
const Json::Value* RunningCacheNamed(const std::string& ssdName, const std::string& spaceName) {
  for (const Json::Value& cache : zelo::sim::Walked(World()["caches"])) {
    // Only last components are compared: "ssd" and "volume_1" match a cache on "/dev/vg2/ssd" that
    // serves "/dev/vg1/volume_1". A match that is not loaded is passed over and the search goes
    // on.
    if (ShortName(cache["ssd_path"].asString()) == ssdName &&
        ShortName(zelo::sim::CacheServedDevice(cache)) == spaceName && zelo::sim::IsCacheLoaded(cache))
      return &cache;
  }
  return nullptr;
}

// Null stands both for a wrong kind and for no running cache, so callers test the kind themselves
// beforehand to report bad parameters apart from not found.
const Json::Value* QueriedCache(const FlashCacheConfigQuery* query) {
  if (!query || query->kind != FLASHCACHE_QUERY_BY_DEVICE) return nullptr;
  return RunningCacheOn(std::string(query->key, strnlen(query->key, sizeof(query->key))));
}

}  // namespace

// A threshold, not an equality: version 1 gives 0, while 2 and 3 both give 1.
int ZELOFlashCacheIsLastestVersion(int version) {
  SIM_ENTER(0);
  return version >= kLatestVersion ? 1 : 0;
}

int ZELOFlashCacheSupportFlagsGet(const FlashCacheConfig* config, int* flags) {
  SIM_ENTER(-1);
  if (!config || !flags) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* cache = zelo::sim::FindIn(World(), "caches", "ssd_path", config->cache_path);
  if (!cache) return Fail(QLIBC_ERR_NOT_FOUND);
  // A stored integer wins, even 0. Without one the version decides: version 2, or none at all,
  // gives 2, and version 1 gives 0.
  const Json::Value& set = (*cache)["support_flags"];
  const int version = (*cache)["version"].isInt() ? (*cache)["version"].asInt() : kLatestVersion;
  *flags = set.isInt() ? set.asInt() : (version >= kLatestVersion ? kHashMappingFlag : 0);
  return 0;
}

int ZELOFlashCacheCacheSizeGet(const FlashCacheConfigQuery* query, unsigned long long* bytes) {
  SIM_ENTER(-1);
  if (!query || !bytes || query->kind != FLASHCACHE_QUERY_BY_DEVICE) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* cache = QueriedCache(query);
  if (!cache) return Fail(QLIBC_ERR_NOT_FOUND);
  // The size comes from the SSD-cache space and not from the cache's own "size", which BuildConfig
  // reports. A space without a usable size gives 0 and still succeeds.
  const Json::Value* space = zelo::sim::FindIn(World(), "spaces", "path", (*cache)["ssd_path"].asString());
  *bytes = space && (*space)["size"].isUInt64() ? (*space)["size"].asUInt64() : 0;
  return 0;
}

// Success is 1 here, not 0. The caller owns the record and releases it with
// ZELOFlashCacheStatFree; *stat is written on success only.
int ZELOFlashCacheStatGet(const FlashCacheConfigQuery* query, FLASHCACHE_STAT** stat) {
  SIM_ENTER(-1);
  if (!query || !stat || query->kind != FLASHCACHE_QUERY_BY_DEVICE) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* cache = QueriedCache(query);
  if (!cache) return Fail(QLIBC_ERR_NOT_FOUND);
  auto* out = static_cast<FLASHCACHE_STAT*>(std::calloc(1, sizeof(FLASHCACHE_STAT)));
  if (!out) return Fail(QLIBC_ERR_IO);
  const Json::Value& facts = (*cache)["stat"];
  out->read_hit_rate = facts["read_hit_rate"].isInt() ? facts["read_hit_rate"].asInt() : 0;
  out->write_hit_rate = facts["write_hit_rate"].isInt() ? facts["write_hit_rate"].asInt() : 0;
  out->used_blocks = facts["used_blocks"].isUInt64() ? facts["used_blocks"].asUInt64() : 0;
  *stat = out;
  return 1;
}

// Takes the address of the caller's pointer so that it can be nulled; a second call then frees
// null, which does nothing.
void ZELOFlashCacheStatFree(FLASHCACHE_STAT** stat) {
  if (!stat) return;
  std::free(*stat);
  *stat = nullptr;
}

int ZELOFlashCacheGetCacheMemoryConsumptionKb(const FlashCacheConfig* config) {
  SIM_ENTER(-1);
  if (!config) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // A config whose cache is gone still gets an answer: 1024, the same as for a cache without
  // "memory_kb".
  const Json::Value* cache = zelo::sim::FindIn(World(), "caches", "ssd_path", config->cache_path);
  const Json::Value& kb = cache ? (*cache)["memory_kb"] : Json::Value::nullSingleton();
  return kb.isInt() ? kb.asInt() : kDefaultMemoryKbPerGiB;
}

float ZELOFlashCacheGetFlushProgress(const char* ssdName, const char* spaceName, int flag) {
  SIM_ENTER_ARGS(-1.0F, {"ssd", ssdName}, {"space", spaceName});
  // asked keeps a bad argument apart from a proper question about a cache that does not run. flag
  // must be 0 or 1, but both give the same answer.
  const bool asked = ssdName && spaceName && (flag == 0 || flag == 1);
  const Json::Value* cache = asked ? RunningCacheNamed(ssdName, spaceName) : nullptr;
  if (!cache) {
    Fail(asked ? QLIBC_ERR_NOT_FOUND : QLIBC_ERR_BAD_PARAMETERS);
    return -1.0F;
  }
  const Json::Value& progress = (*cache)["flush_progress"];
  return progress.isNumeric() ? progress.asFloat() : 0.0F;
}

// A null path, a flag other than 1, no running cache and a "remove_flush" that is no bool all give
// 0, so 0 does not tell whether a cache runs there.
int ZELOFlashCacheIsRemoveInFlushState(const char* ssdPath, int flag) {
  SIM_ENTER(0);
  if (!ssdPath || flag != 1) return 0;
  const Json::Value* cache = RunningCacheOn(ssdPath);
  return cache && (*cache)["remove_flush"].isBool() && (*cache)["remove_flush"].asBool() ? 1 : 0;
}

const char* ZELOFlashCacheGetShortDevName(const char* path) {
  SIM_ENTER(nullptr);
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  // "/dev/vg1/volume_1" gives "volume_1"; "/dev/vg1/" and a text without a slash give null. The
  // result points into path, so it is valid only as long as path is.
  return slash && slash[1] ? slash + 1 : nullptr;
}

int ZELOFlashCacheCountStatGet(const char* ssdName, const char* spaceName, FlashCacheWriteType /*mode*/,
                               FLASHCACHE_COUNT_STAT* record) {
  SIM_ENTER_ARGS(-1, {"ssd", ssdName}, {"space", spaceName});
  if (!ssdName || !spaceName || !record) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* cache = RunningCacheNamed(ssdName, spaceName);
  if (!cache) return Fail(QLIBC_ERR_NOT_FOUND);
  // Ties each world name to its slot in counter, so the order of this table does not matter.
  static constexpr std::pair<const char*, int> kCounters[] = {
      {"read_total", FLASHCACHE_COUNTER_READ_TOTAL},         {"write_total", FLASHCACHE_COUNTER_WRITE_TOTAL},
      {"read_hit", FLASHCACHE_COUNTER_READ_HIT},             {"write_hit", FLASHCACHE_COUNTER_WRITE_HIT},
      {"read_seq_skip", FLASHCACHE_COUNTER_READ_SEQ_SKIP},   {"write_seq_skip", FLASHCACHE_COUNTER_WRITE_SEQ_SKIP},
      {"write_miss_ssd", FLASHCACHE_COUNTER_WRITE_MISS_SSD},
  };
  const Json::Value& counters = (*cache)["counters"];
  // Starts at 0 throughout and is copied out only at the end, so a failure leaves the caller's
  // record untouched.
  FLASHCACHE_COUNT_STAT read{};
  for (const auto& [name, position] : kCounters) {
    const Json::Value& value = counters.isObject() ? counters[name] : Json::Value::nullSingleton();
    if (value.isNull()) continue;  // a counter the kernel does not report counts as 0
    // A counter that is present but negative or a text is an I/O error with a result of its own,
    // -2, rather than a 0.
    if (!value.isUInt64()) {
      Fail(QLIBC_ERR_IO);
      return -2;
    }
    read.counter[position] = value.asUInt64();
  }
  *record = read;
  return 0;
}

// Gives two counts and leaves the division to the caller, who must expect need to be 0 when there
// was no traffic or all of it was skipped. Write-through and write-around count reads only;
// write-back adds the writes.
int ZELOFlashCacheHitRateCalc(FlashCacheWriteType mode, const FLASHCACHE_COUNT_STAT* record, unsigned long long* hit,
                              unsigned long long* need) {
  SIM_ENTER(-1);
  if (!record || !hit || !need) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const auto& c = record->counter;
  const unsigned long long readTotal = c[FLASHCACHE_COUNTER_READ_TOTAL];
  const unsigned long long readSkip = c[FLASHCACHE_COUNTER_READ_SEQ_SKIP];
  const unsigned long long readHit = c[FLASHCACHE_COUNTER_READ_HIT];
  // The order of the tests matters because the values are unsigned: with 10 reads and 12 skipped,
  // the difference would wrap to a huge number and let nearly any hit count pass. Together they
  // keep hit at or below need.
  if (readSkip > readTotal || readHit > readTotal - readSkip) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (mode == FLASHCACHE_MODE_WRITE_THROUGH || mode == FLASHCACHE_MODE_WRITE_AROUND) {
    *hit = readHit;
    *need = readTotal - readSkip;
    return 0;
  }
  if (mode != FLASHCACHE_MODE_WRITE_BACK) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const unsigned long long writeTotal = c[FLASHCACHE_COUNTER_WRITE_TOTAL];
  const unsigned long long writeSkip = c[FLASHCACHE_COUNTER_WRITE_SEQ_SKIP];
  const unsigned long long writeMiss = c[FLASHCACHE_COUNTER_WRITE_MISS_SSD];
  // Guards the write side in the same way. Write hits are what is neither skipped nor missed; the
  // write-hit counter is not used. With reads 100, skipped 20, hit 60 and writes 50, skipped 10,
  // missed 5, hit is 60 + 35 = 95 and need is 80 + 40 = 120.
  if (writeSkip > writeTotal || writeMiss > writeTotal - writeSkip) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  *hit = readHit + (writeTotal - writeSkip - writeMiss);
  *need = (readTotal - readSkip) + (writeTotal - writeSkip);
  return 0;
}
