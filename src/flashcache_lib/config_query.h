#pragma once
// Asking the platform for SSD-cache configurations: a query of one kind and key, and the owner
// of the list it gives.
#include <cstdio>
#include <memory>

#include "zelo/flashcache.h"

namespace ZELO::QMX::STORAGE_MANAGER {

using CacheConfigHolder = std::unique_ptr<FlashCacheConfig, decltype(&ZELOFlashCacheConfigFree)>;

// A query of kind (FLASHCACHE_QUERY_*) naming key, cut to the query's length.
inline FlashCacheConfigQuery CacheConfigQuery(int kind, const char* key) {
  FlashCacheConfigQuery query{};
  query.kind = kind;
  std::snprintf(query.key, sizeof(query.key), "%s", key ? key : "");
  return query;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
