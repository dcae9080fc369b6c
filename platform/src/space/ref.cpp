// Spaces that refer to other spaces (see space_ref.h).
#include "zelo/space.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "world/model.h"
#include "zelo/sim.h"

int ZELOSpaceReferenceGetByCache(const _space_info_* cache, _space_info_** space) {
  SIM_ENTER(-1);
  if (!cache || !space) return -1;
  *space = nullptr;
  const Json::Value* record = zelo::sim::FindIn(zelo::sim::World(), "spaces", "path", cache->space_path);
  if (!record || !(*record)["serves"].isString()) return 0;
  _space_info_* served = nullptr;
  if (ZELOSpaceInfoGet((*record)["serves"].asCString(), &served) < 1) return 0;
  ZELOSpaceInfoFree(served->next);
  served->next = nullptr;
  *space = served;
  return 1;
}

int ZELOSpaceReuseIDParse(const char* text, int* id) {
  SIM_ENTER(-1);
  if (!text || !id) return -1;
  if (std::strncmp(text, "reuse_", 6) == 0) text += 6;
  size_t length = std::strlen(text);
  if (length < 1 || length > 9) return -1;
  for (size_t i = 0; i < length; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
  }
  *id = std::atoi(text);
  return 0;
}
