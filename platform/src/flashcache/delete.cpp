// Removal of SSD-cache configurations and of the cache advisor's history.
#include <cstring>
#include <string>

#include "flashcache/world.h"
#include "zelo/flashcache.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

int ZELOFlashCacheConfigDelete(const FlashCacheConfigDeleteReq* request) {
  SIM_ENTER(-1);
  const std::string uuid = request ? std::string(request->uuid, strnlen(request->uuid, sizeof(request->uuid))) : "";
  if (!request || request->kind != FLASHCACHE_QUERY_BY_CACHE_UUID || uuid.empty()) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  zelo::sim::MutateWorld([&](Json::Value& w) {
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& cache : w["caches"]) {
      if (zelo::sim::CacheUuidOf(cache) != uuid) kept.append(cache);
    }
    w["caches"] = kept;
  });
  Json::Value event;
  event["kind"] = "flashcache_config_delete";
  event["uuid"] = uuid;
  zelo::sim::RecordEvent(event);
  return 0;
}

int ZELOCacheAdvisorDeleteHistoryByUUID(const char* uuid) {
  SIM_ENTER(-1);
  if (!uuid || !uuid[0]) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  zelo::sim::MutateWorld([&](Json::Value& w) {
    if (w.isMember("advisor_history") && w["advisor_history"].isObject()) w["advisor_history"].removeMember(uuid);
  });
  return 0;
}
