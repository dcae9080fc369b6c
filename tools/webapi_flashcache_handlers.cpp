/*
 * Serves the SSD-cache requests of the tool: repairing a cache, listing the caches, and checking
 * whether a cache of a given size fits a volume. FindFlashcacheHandler turns an "API/method" key
 * into one of three handlers, which share no state. A handler checks its parameters before it asks
 * the storage library for anything, then leaves either the answer or an error in data and tells
 * the two apart by its return value. Repair has the longest path: its names are first proved to
 * mean one cache, and only then does the filled input go to RunRepair.
 */
#include "webapi_flashcache_handlers.h"

#include <climits>
#include <cstdio>
#include <map>
#include <memory>

#include "action_log.h"
#include "flashcache_lib/config_query.h"
#include "flashcache_lib/flashcache_lib.h"
#include "flashcache_lib/size_checker.h"
#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "util/log.h"
#include "util/request_value.h"
#include "webapi_pool_handlers.h"
#include "webapi_volume_handlers.h"
#include "zelo/flashcache.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::ActionLog;
using ZELO::QMX::STORAGE_MANAGER::Flashcache;
using ZELO::QMX::STORAGE_MANAGER::FlashcacheConfigureSizeChecker;
using ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER;
using ZELO::QMX::STORAGE_MANAGER::REPAIR_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::RequestInteger;
using ZELO::QMX::STORAGE_MANAGER::RequestMember;
using ZELO::QMX::STORAGE_MANAGER::RequestText;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;

using ZELO::QMX::STORAGE_MANAGER::CacheConfigHolder;
using ZELO::QMX::STORAGE_MANAGER::CacheConfigQuery;

// A missing value, a value of another type and an empty text are refused alike. The output is
// assigned only on success, so a refused key leaves the caller's string as it was.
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
  const FlashCacheConfigQuery query = CacheConfigQuery(FLASHCACHE_QUERY_BY_CACHE_UUID, cacheUuid);
  FlashCacheConfig* raw = nullptr;
  const int found = ZELOFlashCacheConfigTmpGet(&query, &raw);
  // The holder takes the pointer before the count is judged, so a result that came with a count
  // below 1 is still released through ZELOFlashCacheConfigFree.
  CacheConfigHolder config(raw, &ZELOFlashCacheConfigFree);
  if (found < 1) config.reset();
  return config;
}

// The three names of the cache agree: the SSD-cache space, its cache id and the volume it serves.
bool NamesOneCache(const std::string& ssdPath, const std::string& ssdId, const std::string& referenceId) {
  Space cache(SPACE_REF_SSD_CACHE, ssdPath);
  const _space_info_* current = cache.GetCurrent();
  // The space found is compared with the path asked for, so a lookup that lands on another space
  // or on another type of space is refused as well as one that finds nothing.
  if (!current || current->ref_type != SPACE_REF_SSD_CACHE || ssdPath != current->space_path) {
    ZLOG(LOG_ERR, "No SSD cache on %s", ssdPath.c_str());
    return false;
  }
  // The uuid links the two sides: the path leads to a space, its uuid to the running
  // configuration. With "/dev/md4", "cache_1" and "volume_1", the configuration found for /dev/md4
  // must have the id cache_1 and a reference path whose UI id is volume_1.
  CacheConfigHolder config = CacheConfigOf(current->uuid);
  if (!config || ssdId != config->id ||
      referenceId != StorageUtil::ToUISpaceID(SPACE_REF_VOLUME, config->reference_path)) {
    ZLOG(LOG_ERR, "SSD cache %s is not %s of %s", ssdPath.c_str(), ssdId.c_str(), referenceId.c_str());
    return false;
  }
  return true;
}

// The cheap text checks run before the cache lookup, and the drives are checked last. A refusal
// can leave autoRepair or disks already set, so the input may be used only after true.
bool ValidCacheRepair(Json::Value& request, REPAIR_SPACE_INPUT& input) {
  std::string ssdPath, ssdId, referenceId;
  if (!TextMember(request, "ssd_path", ssdPath) || !TextMember(request, "ssd_id", ssdId) ||
      !TextMember(request, "reference_path", referenceId) || !NamesOneCache(ssdPath, ssdId, referenceId))
    return false;
  // The switch is optional: without it autoRepair keeps the value the caller initialised, while a
  // value that is not a valid boolean refuses the whole request.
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
  // The validators take a mutable value, so they work on a copy and the caller's parameters stay
  // unchanged.
  Json::Value request = params;
  REPAIR_SPACE_INPUT input{};
  bool force = false;
  if (!ValidForce(request, force) || !ValidCacheRepair(request, input))
    return Invalid(data, "the request was refused; see the system log");
  // The callback supplies the log call that is specific to a cache, using the input RunRepair
  // hands back rather than captured variables.
  return RunRepair(input, data, [](ActionLog& log, LOG_PARAMETER& stage, const REPAIR_SPACE_INPUT& logged) {
    log.AutoRepairFlashcache(stage, logged.spacePath.c_str(), logged.disks);
  });
}

// ZELO.Storage.CGI.Flashcache list: the present SSD caches, then the missing ones. It takes no
// parameter: a misspelt one is refused rather than ignored.
bool CacheList(const Json::Value& params, Json::Value& data) {
  if (std::string why; !OnlyKeys(params, {}, why)) return Invalid(data, why);
  Space spaces(static_cast<unsigned int>(SPACE_REF_VOLUME | SPACE_REF_ISCSI | SPACE_REF_STORAGE_POOL |
                                         SPACE_REF_SSD_CACHE | SPACE_REF_UNUSED));
  Json::Value caches(Json::arrayValue);
  // The enumeration is tested first, so the dump never runs on a failed one. The list is built
  // outside data, which therefore holds no partial list when the error is written.
  if (spaces.IsEnumFailed() || !Flashcache::DumpFlashcaches(spaces, caches))
    return HandlerError(data, kErrorPlatform, "the SSD caches could not be listed; see the system log");
  data["caches"] = caches;
  data["total"] = caches.size();
  return true;
}

// What a size check is asked about, each value checked.
struct SizeCheckRequest {
  std::string volume;
  bool create = true;
  bool pinMetadata = false;
  // In bytes. It stays 0 for the "setting" operation, whose check is called without a size.
  unsigned long long size = 0;
};

// Fills check step by step and stops at the first objection, which it puts in why. After false,
// check may be half filled and must not be used.
bool ValidSizeCheck(const Json::Value& params, SizeCheckRequest& check, std::string& why) {
  if (!OnlyKeys(params, {"volume_path", "operation", "pin_metadata", "size_byte"}, why)) return false;
  const Json::Value* volume = RequestMember(params, "volume_path");
  // The comma operator stores the reason and then yields false as the value returned; the other
  // refusals below use the same form.
  if (!volume) return (why = "volume_path is required"), false;
  if (!UnitVolumePath(*volume, check.volume, why)) return false;
  const Json::Value* operation = RequestMember(params, "operation");
  if (!operation || !operation->isString() || (*operation != "create" && *operation != "setting"))
    return (why = "operation must be create or setting: " + (operation ? RequestText(*operation) : "none")), false;
  check.create = *operation == "create";
  const Json::Value* pin = RequestMember(params, "pin_metadata");
  if (!pin || !pin->isBool()) return (why = "pin_metadata must be true or false"), false;
  check.pinMetadata = pin->asBool();
  const Json::Value* size = RequestMember(params, "size_byte");
  // For "setting" the size must be absent: the return value is true without one and false with
  // one, the reason having just been stored.
  if (!check.create) {
    if (size) why = "size_byte belongs to a cache being created; an existing cache has its own size";
    return !size;
  }
  long long bytes = 0;
  // The upper bound LLONG_MAX keeps the value within the signed range, so the cast to unsigned
  // below cannot change it; 0 and negative sizes are refused by the lower bound.
  if (!size || !RequestInteger(*size, 1, LLONG_MAX, bytes))
    return (why = "size_byte must be a whole number of bytes from 1: " + (size ? RequestText(*size) : "none")), false;
  check.size = static_cast<unsigned long long>(bytes);
  return true;
}

// ZELO.Storage.CGI.Flashcache check_size volume_path=/volumeN operation=create|setting
//   pin_metadata=true|false [size_byte=N, with create]: whether the cache fits the volume.
bool CacheCheckSize(const Json::Value& params, Json::Value& data) {
  SizeCheckRequest check;
  std::string why;
  if (!ValidSizeCheck(params, check, why)) return Invalid(data, why);
  Json::Value result(Json::objectValue);
  const int answer = check.create
                         ? FlashcacheConfigureSizeChecker::CheckInCreating(check.volume.c_str(), check.pinMetadata,
                                                                            check.size, result)
                         : FlashcacheConfigureSizeChecker::CheckInSetting(check.volume.c_str(), check.pinMetadata, result);
  // Only a negative answer is an error. An answer of 0 still makes a successful reply, with "fits"
  // false, so callers must read that field.
  if (answer < 0)
    return HandlerError(data, kErrorTaskFailed, "the cache cannot serve the volume as asked; see the system log");
  // This assignment replaces the whole object, so "fits" has to be added after it.
  data = result;
  data["fits"] = answer == 1;
  return true;
}

}  // namespace

Handler FindFlashcacheHandler(const std::string& key) {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.Flashcache/repair", CacheRepair},
      {"ZELO.Storage.CGI.Flashcache/list", CacheList},
      {"ZELO.Storage.CGI.Flashcache/check_size", CacheCheckSize},
  };
  auto it = handlers.find(key);
  return it == handlers.end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
