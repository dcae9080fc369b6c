// SSD-cache configuration, from the world's "caches".
#include "zelo/flashcache.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flashcache/world.h"
#include "world/model.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

using zelo::sim::CopyField;

namespace {

// The caches a query names (every cache without one), in world order: on the loaded snapshot
// through an index of the query's key, so that a query costs what it finds.
std::vector<const Json::Value*> QueriedCaches(const Json::Value& world, const FlashCacheConfigQuery* query) {
  if (!query) {
    std::vector<const Json::Value*> all;
    for (const Json::Value& cache : zelo::sim::Walked(world["caches"])) all.push_back(&cache);
    return all;
  }
  // The key may fill its array without a closing NUL, so the array's size bounds its length.
  const std::string key(query->key, strnlen(query->key, sizeof(query->key)));
  switch (query->kind) {
    case FLASHCACHE_QUERY_BY_CACHE_UUID: return zelo::sim::CachesByUuid(world, key);
    case FLASHCACHE_QUERY_BY_SPACE_UUID: return zelo::sim::FindAllIn(world, "caches", "space_uuid", key);
    case FLASHCACHE_QUERY_BY_REFERENCE_PATH: return zelo::sim::FindAllIn(world, "caches", "ref_path", key);
    // A kind not handled here, FLASHCACHE_QUERY_BY_DEVICE among them, matches nothing rather than
    // everything: ZELOFlashCacheConfigGet then returns 0 and a null list.
    default: return {};
  }
}

// A cache runs, and so has a temporary configuration, while its SSD-cache space is present.
bool IsRunning(const Json::Value& cache) {
  return zelo::sim::FindIn(zelo::sim::World(), "spaces", "path", cache["ssd_path"].asString()) != nullptr;
}

// The type is tested first because asInt throws on a text; a value that is no int gives the
// fallback.
int IntOr(const Json::Value& value, int fallback) { return value.isInt() ? value.asInt() : fallback; }

// Copies one world cache into a record that the caller owns and releases with
// ZELOFlashCacheConfigFree; null when memory runs out. calloc leaves next null, which ends the
// list at the newest record.
FlashCacheConfig* BuildConfig(const Json::Value& cache) {
  auto* config = static_cast<FlashCacheConfig*>(std::calloc(1, sizeof(FlashCacheConfig)));
  if (!config) return nullptr;
  CopyField(config->id, cache["id"].asString());
  CopyField(config->uuid, cache["uuid"].asString());
  CopyField(config->cache_path, cache["ssd_path"].asString());
  CopyField(config->ssd_uuid, cache["ssd_uuid"].asString());
  CopyField(config->reference_path, cache["ref_path"].asString());
  CopyField(config->space_uuid, cache["space_uuid"].asString());
  config->mode = IntOr(cache["mode"], 0);
  config->missing = IntOr(cache["missing"], 0);
  // The key is the served space's UUID, the same text as space_uuid, and not the cache's own UUID.
  CopyField(config->cache_key, cache["space_uuid"].asString());
  // An empty text means that no served device was found. It sets reference_missing, and
  // IsCacheLoaded needs it non-empty, so loaded and reference_missing are never both 1.
  const std::string served = zelo::sim::CacheServedDevice(cache);
  CopyField(config->space_path, served);
  config->reference_missing = served.empty() ? 1 : 0;
  config->loaded = zelo::sim::IsCacheLoaded(cache) ? 1 : 0;
  config->policy = IntOr(cache["policy"], 0);
  config->skip_seq_io = IntOr(cache["skip_seq_io"], 0);
  config->degrade_flush = IntOr(cache["degrade_flush"], 0);
  config->size = cache["size"].isUInt64() ? cache["size"].asUInt64() : 0;
  // A cache without a version counts as version 2, in line with kLatestVersion in stat.cpp.
  config->version = IntOr(cache["version"], 2);
  config->flags = cache["flags"].isUInt() ? cache["flags"].asUInt() : 1u;
  return config;
}

// Returns the number of records and hands the list over in world order. No match gives 0 and a
// null list; a failed allocation gives -1 and also a null list, never a partial one.
int BuildList(const FlashCacheConfigQuery* query, bool runningOnly, FlashCacheConfig** list) {
  *list = nullptr;
  // tail is the link to fill next: the caller's pointer at first, then the next field of the last
  // record. Appending so needs no walk and keeps the order.
  FlashCacheConfig** tail = list;
  int count = 0;
  for (const Json::Value* cache : QueriedCaches(zelo::sim::World(), query)) {
    if (runningOnly && !IsRunning(*cache)) continue;
    FlashCacheConfig* config = BuildConfig(*cache);
    if (!config) {
      // The records built so far are already linked and end in null, so this releases them all.
      ZELOFlashCacheConfigFree(*list);
      *list = nullptr;
      return -1;
    }
    *tail = config;
    tail = &config->next;
    ++count;
  }
  return count;
}

}  // namespace

int ZELOFlashCacheConfigGet(const FlashCacheConfigQuery* query, FlashCacheConfig** list) {
  SIM_ENTER(-1);
  if (!list) return -1;
  return BuildList(query, false, list);
}

void ZELOFlashCacheConfigFree(FlashCacheConfig* list) {
  while (list) {
    // next must be read before the free, after which the record may not be touched.
    FlashCacheConfig* next = list->next;
    std::free(list);
    list = next;
  }
}

// The kind decides the shape of the answer. Either UUID kind gives the list of matching caches
// that run, with their count; a reference path gives at most one record, without the IsRunning
// test.
int ZELOFlashCacheConfigTmpGet(const FlashCacheConfigQuery* query, FlashCacheConfig** config) {
  SIM_ENTER(-1);
  const bool listed = query && (query->kind == FLASHCACHE_QUERY_BY_CACHE_UUID || query->kind == FLASHCACHE_QUERY_BY_SPACE_UUID);
  if (!query || !config || (!listed && query->kind != FLASHCACHE_QUERY_BY_REFERENCE_PATH)) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  if (listed) return BuildList(query, true, config);
  *config = nullptr;
  const std::string volume(query->key, strnlen(query->key, sizeof(query->key)));
  const Json::Value* cache = zelo::sim::FindIn(zelo::sim::World(), "caches", "ref_path", volume);
  if (!cache) return 0;
  *config = BuildConfig(*cache);
  // BuildConfig returns null only when memory runs out, which must not look like 0, the answer for
  // a volume without a cache.
  return *config ? 1 : -1;
}
