// The repair requests an automatic repair hands to the storage web-API program.
#include <cstdio>
#include <memory>

#include "auto_repair/auto_repair.h"
#include "auto_repair/detail.h"
#include "storage_util/storage_util.h"
#include "util/log.h"
#include "zelo/buildfile.h"
#include "zelo/disk.h"
#include "zelo/flashcache.h"
#include "zelo/json_ext.h"
#include "zelo/space_raid.h"
#include "zelo/storage_core_repair.h"

namespace ZELO::QMX::STORAGE_MANAGER::auto_repair_detail {

namespace {

// Turns a chosen space and a drive into one command line for the web-API program and starts it.
// RunPoolRepair names the pool by its reuse id, RunCacheRepair names the cache by values from its
// flashcache config, and both pass the drive through DriveNames. A true return means that the
// program was started, not that the repair has ended; started then holds the value CheckAndRun
// records so that a running repair is not started twice.
constexpr int kReuseIdBuffer = 256;

using CacheConfigHolder = std::unique_ptr<FlashCacheConfig, decltype(&ZELOFlashCacheConfigFree)>;

// A request argument "key=" and the compact JSON text of value (no line feed: the program
// reads the text after "=" as one value).
std::string JsonArgument(const char* key, const Json::Value& value) { return std::string(key) + zelo::toString(value); }

// An array even for the single drive: the name sdc gives disk_id=["sdc"]. When the prefix skip
// returns null, the path goes in unchanged, so the array always has one entry.
Json::Value DriveNames(const char* drivePath) {
  Json::Value drives(Json::arrayValue);
  const char* name = ZELODiskDevPrefixSkip(drivePath);
  drives.append(name ? name : drivePath);
  return drives;
}

}  // namespace

bool RunPoolRepair(const _space_info_* space, const char* drivePath, const std::string& raidPath, int& started) {
  int hints = 0;
  // Only a result of 0 selects the fast repair; any other result, an error included, falls back to
  // do_fast_repair=false and does not stop the request. The hints are not used.
  const bool fast = ZELOFastRepairCheck(space, &hints) == 0;
  char reuseId[kReuseIdBuffer] = {0};
  if (ZELOSpaceStoagePoolReuseIDGet(space, reuseId, sizeof(reuseId)) < 1) {
    ZLOG(LOG_ERR, "Failed to get reuse id of space %s", space->space_path);
    return false;
  }
  const Json::Value drives = DriveNames(drivePath);
  Json::Value groups(Json::arrayValue);
  // Only a multi-RAID space needs to be told which of its arrays gets the drive. For other types
  // groups stays empty and the request still carries diskGroups=[].
  if (space->dev_type == SPACE_DEV_MULTI_RAID) {
    Json::Value group;
    group["isNew"] = false;
    group["disks"] = drives;
    group["raidPath"] = raidPath;
    groups.append(group);
  }
  const std::string spaceId = JsonArgument("space_id=", Json::Value(reuseId));
  const std::string diskId = JsonArgument("disk_id=", drives);
  const std::string diskGroups = JsonArgument("diskGroups=", groups);
  // The argument strings are named locals because their c_str() pointers must live until the call
  // returns. The closing null is cast since a variadic call does not convert it to the pointer
  // type of the other arguments.
  started = ZELOStgCoreSpaceExecl(AutoRepair::kWebApiProgram, "--exec", "api=ZELO.Storage.CGI.Pool", "version=1",
                                  "method=repair", spaceId.c_str(), diskId.c_str(), diskGroups.c_str(),
                                  fast ? "do_fast_repair=true" : "do_fast_repair=false", "force=true",
                                  "auto_repair=true", static_cast<const char*>(nullptr));
  if (started == -1) {
    ZLOG(LOG_ERR, "Failed to exec repair zelowebapi");
    return false;
  }
  return true;
}

bool RunCacheRepair(const _space_info_* space, const char* drivePath, int& started) {
  FlashCacheConfigQuery query{};
  query.kind = FLASHCACHE_QUERY_BY_CACHE_UUID;
  std::snprintf(query.key, sizeof(query.key), "%s", space->uuid);
  FlashCacheConfig* raw = nullptr;
  const int found = ZELOFlashCacheConfigTmpGet(&query, &raw);
  // Takes ownership before the result is tested, so each return below frees whatever the query
  // delivered.
  CacheConfigHolder config(raw, &ZELOFlashCacheConfigFree);
  if (found < 1 || !config) {
    ZLOG(LOG_ERR, "Failed to get flashcache config of space %s", space->space_path);
    return false;
  }
  // The request names the cache by both; without them the program could repair no cache.
  if (config->cache_path[0] == '\0' || config->id[0] == '\0') {
    ZLOG(LOG_ERR, "The flashcache config of space %s names no SSD cache path or id", space->space_path);
    return false;
  }
  // Unlike disk_id, these three values are plain text without JSON quotes, and the reference path
  // is first turned into a UI id.
  const std::string referencePath =
      "reference_path=" + StorageUtil::ToUISpaceID(SPACE_REF_VOLUME, config->reference_path);
  const std::string ssdPath = std::string("ssd_path=") + config->cache_path;
  const std::string ssdId = std::string("ssd_id=") + config->id;
  const std::string diskId = JsonArgument("disk_id=", DriveNames(drivePath));
  started = ZELOStgCoreSpaceExecl(AutoRepair::kWebApiProgram, "--exec", "api=ZELO.Storage.CGI.Flashcache",
                                  "version=1", "method=repair", referencePath.c_str(), ssdPath.c_str(), ssdId.c_str(),
                                  diskId.c_str(), "force=true", "auto_repair=true", static_cast<const char*>(nullptr));
  if (started == -1) {
    ZLOG(LOG_ERR, "Failed to exec cache repair zelowebapi");
    return false;
  }
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::auto_repair_detail
