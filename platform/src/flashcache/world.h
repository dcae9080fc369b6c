#pragma once
// What the SSD-cache families share about the world's "caches".
#include <json/json.h>

#include <string>

namespace zelo::sim {

// The UUID a cache is known by: its SSD-cache space's ("ssd_uuid"), else its own "uuid".
inline std::string CacheUuidOf(const Json::Value& cache) {
  const Json::Value& ssd = cache["ssd_uuid"];
  if (ssd.isString() && !ssd.asString().empty()) return ssd.asString();
  return cache["uuid"].isString() ? cache["uuid"].asString() : std::string();
}

}  // namespace zelo::sim
