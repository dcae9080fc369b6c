// SSD-cache configuration, from the world's "caches".
#include "zelo/flashcache.h"

#include <cstdlib>

#include "world_model.h"
#include "zelo/sim.h"

using zelo::sim::CopyField;

namespace {

// Copies the world's SSD caches that match a query into a linked list of plain records.
// ZELOFlashCacheConfigGet filters with Matches, converts with BuildConfig and appends in world
// order. The caller owns the list and releases it with ZELOFlashCacheConfigFree.
bool Matches(const Json::Value& cache, const FlashCacheConfigQuery* query) {
  // No query selects all the caches.
  if (!query) return true;
  switch (query->kind) {
    case 1: return cache["uuid"].asString() == query->key;
    case 2: return cache["space_uuid"].asString() == query->key;
    // An unknown kind matches nothing, so the caller gets an empty list and 0, not an error.
    default: return false;
  }
}

FlashCacheConfig* BuildConfig(const Json::Value& cache) {
  // Zeroed memory leaves next null, which ends the list after each append.
  auto* config = static_cast<FlashCacheConfig*>(std::calloc(1, sizeof(FlashCacheConfig)));
  if (!config) return nullptr;
  CopyField(config->id, cache["id"].asString());
  CopyField(config->uuid, cache["uuid"].asString());
  CopyField(config->cache_path, cache["ssd_path"].asString());
  CopyField(config->ssd_uuid, cache["ssd_uuid"].asString());
  CopyField(config->reference_path, cache["ref_path"].asString());
  CopyField(config->space_uuid, cache["space_uuid"].asString());
  config->mode = cache["mode"].isInt() ? cache["mode"].asInt() : 0;
  config->missing = cache["missing"].isInt() ? cache["missing"].asInt() : 0;
  return config;
}

}  // namespace

int ZELOFlashCacheConfigGet(const FlashCacheConfigQuery* query, FlashCacheConfig** list) {
  SIM_ENTER(-1);
  if (!list) return -1;
  *list = nullptr;
  FlashCacheConfig** tail = list;
  int count = 0;
  for (const Json::Value& cache : zelo::sim::World()["caches"]) {
    if (!Matches(cache, query)) continue;
    FlashCacheConfig* config = BuildConfig(cache);
    if (!config) {
      // A failed allocation gives up the part already built, so the caller never holds a partial
      // list.
      ZELOFlashCacheConfigFree(*list);
      *list = nullptr;
      return -1;
    }
    *tail = config;
    // The tail moves to the new node's link, which keeps the order without walking the list again.
    tail = &config->next;
    ++count;
  }
  return count;
}

void ZELOFlashCacheConfigFree(FlashCacheConfig* list) {
  while (list) {
    // The link must be read before the node is freed.
    FlashCacheConfig* next = list->next;
    std::free(list);
    list = next;
  }
}
