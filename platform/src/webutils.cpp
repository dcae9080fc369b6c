// UI ids of the spaces listed in the world.
#include "zelo/webutils.h"

#include <cctype>
#include <cstdio>

#include "zelo/sim.h"

namespace ZELO::QMX::STORAGE_WEBUTILS {

namespace {

const char* KindWord(_space_reference_type_ type) {
  switch (type) {
    case SPACE_REF_VOLUME: return "volume";
    case SPACE_REF_ISCSI: return "iscsi";
    case SPACE_REF_STORAGE_POOL: return "reuse";
    case SPACE_REF_SSD_CACHE: return "ssd_cache";
    case SPACE_REF_UNUSED: return "unused";
    default: return nullptr;
  }
}

// The decimal number that ends path ("" when it ends otherwise).
std::string TrailingNumber(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && std::isdigit(static_cast<unsigned char>(path[start - 1]))) --start;
  return path.substr(start);
}

std::string FormatId(_space_reference_type_ type, const char* path) {
  const char* word = KindWord(type);
  if (!word || !path) return "";
  std::string number = TrailingNumber(path);
  return number.empty() ? "" : std::string(word) + "_" + number;
}

std::string IdOfRecord(const Json::Value& space) {
  if (space["ui_id"].isString()) return space["ui_id"].asString();
  if (!space["ref_type"].isUInt()) return "";
  auto type = static_cast<_space_reference_type_>(space["ref_type"].asUInt());
  if (type == SPACE_REF_STORAGE_POOL && space["reuse_id"].isInt()) return "reuse_" + std::to_string(space["reuse_id"].asInt());
  const char* key = type == SPACE_REF_VOLUME ? "ref_path" : "path";
  return FormatId(type, space[key].isString() ? space[key].asCString() : "");
}

}  // namespace

std::string Volume::ToUISpaceID(_space_reference_type_ type, const char* path) {
  SIM_ENTER_NAMED("Volume::ToUISpaceID", "");
  return FormatId(type, path);
}

std::string Volume::ToUISpaceID(const _space_info_* space) {
  SIM_ENTER_NAMED("Volume::ToUISpaceID", "");
  if (!space) return "";
  const Json::Value* record = nullptr;
  for (const Json::Value& s : zelo::sim::World()["spaces"]) {
    if (s["path"].isString() && s["path"].asString() == space->space_path) record = &s;
  }
  if (record) return IdOfRecord(*record);
  return FormatId(space->ref_type, space->ref_type == SPACE_REF_VOLUME ? space->reference_path : space->space_path);
}

bool Volume::ToSpacePath(const char* id, char* buf, int size, _space_reference_type_* type) {
  SIM_ENTER_NAMED("Volume::ToSpacePath", false);
  if (!id || !*id || !buf || size <= 0) return false;
  for (const Json::Value& s : zelo::sim::World()["spaces"]) {
    if (!s.isObject() || !s["path"].isString() || IdOfRecord(s) != id) continue;
    std::snprintf(buf, static_cast<size_t>(size), "%s", s["path"].asCString());
    if (type) *type = static_cast<_space_reference_type_>(s["ref_type"].asUInt());
    return true;
  }
  return false;
}

bool Volume::ToSpacePath(const Json::Value& id, char* buf, int size, _space_reference_type_* type) {
  if (!id.isString()) return false;
  const std::string& text = id.asString();
  // An id with a NUL inside would name a shorter id; no space has it.
  if (text.find('\0') != std::string::npos) return false;
  return ToSpacePath(text.c_str(), buf, size, type);
}

}  // namespace ZELO::QMX::STORAGE_WEBUTILS
