// A read-only volume back to read-write use: members' error states, the cache's write mode and
// the remount (see volume_create.h).
#include <string>

#include "raid/world.h"
#include "space/build_world.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/volume_create.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;
using zelo::sim::MutateWorld;

namespace {

constexpr int kMemberError = 4;
constexpr int kMemberNormal = 1;

}  // namespace

int RAIDDevSysfsSet(const char* mdPath, const char* device, const char* key, const char* value) {
  SIM_ENTER_ARGS(-1, {"raid", mdPath}, {"partition", device});
  if (!mdPath || !device || !key || !value || std::string(key) != "state" || std::string(value) != "-error")
    return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::string md = mdPath, name = md.rfind("/dev/", 0) == 0 ? md.substr(5) : md;
  bool found = false;
  MutateWorld([&](Json::Value& w) {
    Json::Value* array = FindIn(w, "arrays", "name", name);
    if (!array) return;
    for (Json::Value& m : (*array)["members"]) {
      if (m["dev"].asString() != device) continue;
      found = true;
      if (m["state"].asInt() == kMemberError) m["state"] = kMemberNormal;
    }
  });
  if (!found) return Fail(QLIBC_ERR_NOT_FOUND);
  Json::Value event;
  event["kind"] = "raid_member_error_clear";
  event["raid"] = md;
  event["partition"] = device;
  zelo::sim::RecordEvent(event);
  return 0;
}

int ZELOSpaceSSDCacheUpdateTargetZeloBlock(const FlashCacheConfig* cache) {
  SIM_ENTER(-1);
  if (!cache) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (!FindIn(zelo::sim::World(), "caches", "ssd_path", cache->cache_path)) return Fail(QLIBC_ERR_NOT_FOUND);
  Json::Value event;
  event["kind"] = "ssd_cache_target_block";
  event["cache"] = cache->cache_path;
  event["mode"] = cache->mode;
  zelo::sim::RecordEvent(event);
  return 0;
}

int ZELOFlashCacheConfigSet(const FlashCacheConfig* cache) {
  SIM_ENTER(-1);
  if (!cache) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  bool found = false;
  MutateWorld([&](Json::Value& w) {
    Json::Value* record = FindIn(w, "caches", "ssd_path", cache->cache_path);
    if ((found = record != nullptr)) (*record)["mode"] = cache->mode;
  });
  return found ? 0 : Fail(QLIBC_ERR_NOT_FOUND);
}

int ZELOVolRemount(const char* mountPath, int rw) {
  SIM_ENTER(-1);
  bool found = false;
  MutateWorld([&](Json::Value& w) {
    Json::Value* volume = mountPath ? FindIn(w, "volumes", "path", mountPath) : nullptr;
    if ((found = volume && zelo::sim::IsMounted(*volume))) (*volume)["read_only"] = rw == 0;
  });
  if (!found) return Fail(QLIBC_ERR_NOT_FOUND);
  Json::Value event;
  event["kind"] = "volume_remount";
  event["path"] = mountPath;
  event["rw"] = rw;
  zelo::sim::RecordEvent(event);
  return 0;
}
