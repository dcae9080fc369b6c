#include "webapi_flashcache_handlers.h"

#include <cstdio>
#include <map>
#include <memory>

#include "action_log.h"
#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "util/log.h"
#include "util/request_value.h"
#include "webapi_pool_handlers.h"
#include "zelo/flashcache.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::ActionLog;
using ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER;
using ZELO::QMX::STORAGE_MANAGER::REPAIR_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::RequestMember;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;

using CacheConfigHolder = std::unique_ptr<FlashCacheConfig, decltype(&ZELOFlashCacheConfigFree)>;

bool TextMember(Json::Value& request, const char* key, std::string& text) {
  const Json::Value* value = RequestMember(request, key);
  if (!value || !value->isString() || value->asString().empty()) {
    ZLOG(LOG_ERR, "Illegal %s", key);
    return false;
  }
  text = value->asString();
  return true;
}

// The running configuration of the SSD-cache space with that UUID; empty when none.
CacheConfigHolder CacheConfigOf(const char* cacheUuid) {
  FlashCacheConfigQuery query{};
  query.kind = FLASHCACHE_QUERY_BY_CACHE_UUID;
  std::snprintf(query.key, sizeof(query.key), "%s", cacheUuid);
  FlashCacheConfig* raw = nullptr;
  const int found = ZELOFlashCacheConfigTmpGet(&query, &raw);
  CacheConfigHolder config(raw, &ZELOFlashCacheConfigFree);
  if (found < 1) config.reset();
  return config;
}

// The three names of the cache agree: the SSD-cache space, its cache id and the volume it serves.
bool NamesOneCache(const std::string& ssdPath, const std::string& ssdId, const std::string& referenceId) {
  Space cache(SPACE_REF_SSD_CACHE, ssdPath);
  const _space_info_* current = cache.GetCurrent();
  if (!current || current->ref_type != SPACE_REF_SSD_CACHE || ssdPath != current->space_path) {
    ZLOG(LOG_ERR, "No SSD cache on %s", ssdPath.c_str());
    return false;
  }
  CacheConfigHolder config = CacheConfigOf(current->uuid);
  if (!config || ssdId != config->id ||
      referenceId != StorageUtil::ToUISpaceID(SPACE_REF_VOLUME, config->reference_path)) {
    ZLOG(LOG_ERR, "SSD cache %s is not %s of %s", ssdPath.c_str(), ssdId.c_str(), referenceId.c_str());
    return false;
  }
  return true;
}

bool ValidCacheRepair(Json::Value& request, REPAIR_SPACE_INPUT& input) {
  std::string ssdPath, ssdId, referenceId;
  if (!TextMember(request, "ssd_path", ssdPath) || !TextMember(request, "ssd_id", ssdId) ||
      !TextMember(request, "reference_path", referenceId) || !NamesOneCache(ssdPath, ssdId, referenceId))
    return false;
  if (Json::Value* autoRepair = RequestMember(request, "auto_repair");
      autoRepair && !StorageUtil::ValidBool(*autoRepair, input.autoRepair))
    return false;
  Json::Value* ids = RequestMember(request, "disk_id");
  if (!ids || !StorageUtil::ValidDisk(*ids, &input.disks)) {
    ZLOG(LOG_ERR, "Illegal disk id");
    return false;
  }
  input.spacePath = ssdPath;
  input.refType = SPACE_REF_SSD_CACHE;
  return true;
}

// ZELO.Storage.CGI.Flashcache repair
bool CacheRepair(const Json::Value& params, Json::Value& data) {
  Json::Value request = params;
  REPAIR_SPACE_INPUT input{};
  bool force = false;
  if (!ValidForce(request, force) || !ValidCacheRepair(request, input))
    return Invalid(data, "the request was refused; see the system log");
  return RunRepair(input, data, [](ActionLog& log, LOG_PARAMETER& stage, const REPAIR_SPACE_INPUT& logged) {
    log.AutoRepairFlashcache(stage, logged.spacePath.c_str(), logged.disks);
  });
}

}  // namespace

Handler FindFlashcacheHandler(const std::string& key) {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.Flashcache/repair", CacheRepair},
  };
  auto it = handlers.find(key);
  return it == handlers.end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
