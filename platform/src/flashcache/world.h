#pragma once
// What the SSD-cache families share about the world's "caches".
#include <json/json.h>

#include <string>
#include <vector>

#include "world/model.h"
#include "zelo/sim.h"

namespace zelo::sim {

// The device of the space a cache serves: that of the volume mounted at its "ref_path", else
// the path of its space "space_uuid"; "" when neither is in the world (the served space is
// missing).
inline std::string CacheServedDevice(const Json::Value& cache) {
  const Json::Value& world = World();
  if (const Json::Value* volume = FindIn(world, "volumes", "path", cache["ref_path"].asString());
      volume && (*volume)["device"].isString())
    return (*volume)["device"].asString();
  const std::string uuid = cache["space_uuid"].asString();
  const Json::Value* space = uuid.empty() ? nullptr : FindIn(world, "spaces", "uuid", uuid);
  return space && (*space)["path"].isString() ? (*space)["path"].asString() : std::string();
}

// A cache is loaded while its SSD-cache space and the space it serves are both there.
inline bool IsCacheLoaded(const Json::Value& cache) {
  return FindIn(World(), "spaces", "path", cache["ssd_path"].asString()) != nullptr && !CacheServedDevice(cache).empty();
}

// The UUID a cache is known by: its SSD-cache space's ("ssd_uuid"), else its own "uuid".
inline std::string CacheUuidOf(const Json::Value& cache) {
  const Json::Value& ssd = cache["ssd_uuid"];
  if (ssd.isString() && !ssd.asString().empty()) return ssd.asString();
  return cache["uuid"].isString() ? cache["uuid"].asString() : std::string();
}

inline void CacheUuidKeys(const Json::Value& cache, KeyTexts& texts) {
  if (cache.isObject()) texts.push_back(CacheUuidOf(cache));
}

// The caches known by uuid, in world order: on the loaded snapshot through its index, so that
// a lookup costs what it finds.
inline std::vector<const Json::Value*> CachesByUuid(const Json::Value& world, const std::string& uuid) {
  return FindAllKeyedIn(world, "caches", "caches by UUID", CacheUuidKeys, uuid);
}

}  // namespace zelo::sim
