// Spaces that refer to other spaces (see space_ref.h).
#include "zelo/space.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/sim.h"

// Returns 1 with the space that the cache serves, 0 when there is none to give, and -1 on null
// arguments. The caller owns the space returned.
int ZELOSpaceReferenceGetByCache(const _space_info_* cache, _space_info_** space) {
  SIM_ENTER(-1);
  if (!cache || !space) return -1;
  *space = nullptr;
  const Json::Value* record = zelo::sim::FindIn(zelo::sim::World(), "spaces", "path", cache->space_path);
  if (!record || !(*record)["serves"].isString()) return 0;
  _space_info_* served = nullptr;
  if (ZELOSpaceInfoGet((*record)["serves"].asCString(), &served) < 1) return 0;
  // The lookup yields a linked list and only its head is wanted. The tail is freed and the link
  // cleared, so that freeing the head later does not reach freed entries.
  ZELOSpaceInfoFree(served->next);
  served->next = nullptr;
  *space = served;
  return 1;
}

int ZELOSpaceSSDCacheInfoGet(const _space_ssd_cache_query_* query, _space_info_** cache) {
  SIM_ENTER_ARGS(-1, {"reference", query ? query->reference_path : nullptr});
  if (!query || !query->reference_path || !cache) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  *cache = nullptr;
  std::string ssdPath;
  for (const Json::Value& config : zelo::sim::World()["caches"]) {
    // The first cache that refers to the path and is not marked missing wins.
    if (config["ref_path"].asString() == query->reference_path && !config["missing"].asBool()) {
      ssdPath = config["ssd_path"].asString();
      break;
    }
  }
  _space_info_* found = nullptr;
  if (ssdPath.empty() || ZELOSpaceInfoGet(ssdPath.c_str(), &found) < 1) {
    // Still null when no cache matched, since the lookup is then skipped.
    ZELOSpaceInfoFree(found);
    return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  }
  // As above, the caller gets a single entry without the rest of the list.
  ZELOSpaceInfoFree(found->next);
  found->next = nullptr;
  *cache = found;
  return 0;
}

int ZELOSpaceReuseIDParse(const char* text, int* id) {
  SIM_ENTER(-1);
  if (!text || !id) return -1;
  // The prefix is optional: "reuse_12" and "12" both give 12.
  if (std::strncmp(text, "reuse_", 6) == 0) text += 6;
  size_t length = std::strlen(text);
  // Nine digits at most, so the largest value is 999999999, which fits a 32-bit int and keeps atoi
  // from overflowing.
  if (length < 1 || length > 9) return -1;
  for (size_t i = 0; i < length; ++i) {
    // Refuses signs and spaces, which atoi would accept. The cast is needed because isdigit is
    // undefined for negative char values.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
  }
  *id = std::atoi(text);
  return 0;
}
