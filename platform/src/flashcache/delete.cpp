// Removal of SSD-cache configurations and of the cache advisor's history.
#include <cstring>
#include <string>

#include "flashcache/world.h"
#include "world/model.h"
#include "zelo/flashcache.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

namespace {

// The cache's SSD space is present and so is the volume it serves.
bool IsLiveAndAttached(const Json::Value& w, const Json::Value& cache) {
  // An absent "missing" is null, which converts to 0, so a cache without the field counts as
  // present.
  if (cache["missing"].asInt() != 0) return false;
  const bool ssdPresent = zelo::sim::FindIn(w, "spaces", "path", cache["ssd_path"].asString()) != nullptr;
  const bool volumePresent = zelo::sim::FindIn(w, "volumes", "path", cache["ref_path"].asString()) != nullptr;
  return ssdPresent && volumePresent;
}

}  // namespace

// Drops every cache known by the UUID or none of them: a single live, attached match keeps the
// whole list. A UUID that no cache has removes nothing, yet the event is recorded and the result
// is 0.
int ZELOFlashCacheConfigDelete(const FlashCacheConfigDeleteReq* request) {
  SIM_ENTER(-1);
  // strnlen bounds the read, so a UUID that fills its field without a closing NUL does not run on
  // into what follows.
  const std::string uuid = request ? std::string(request->uuid, strnlen(request->uuid, sizeof(request->uuid))) : "";
  if (!request || request->kind != FLASHCACHE_QUERY_BY_CACHE_UUID || uuid.empty()) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  // Decided inside the mutation, on the same world that the removal edits, and carried out to the
  // refusal below.
  bool attached = false;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& cache : w["caches"]) {
      if (zelo::sim::CacheUuidOf(cache) != uuid) kept.append(cache);
      attached = attached || (zelo::sim::CacheUuidOf(cache) == uuid && IsLiveAndAttached(w, cache));
    }
    if (!attached) w["caches"] = kept;
  });
  // A cache that serves a present volume holds its data: its configuration stays.
  if (attached) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  // A refused request has returned by now, so only a completed delete is recorded.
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
    // The type is checked first because removeMember works on objects only. A UUID without history
    // is no error.
    if (w.isMember("advisor_history") && w["advisor_history"].isObject()) w["advisor_history"].removeMember(uuid);
  });
  return 0;
}
