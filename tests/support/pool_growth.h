#pragma once
// World changes that set up the growth and conversion of a hybrid-RAID space: free room in a
// pool (as after its arrays grew), a file system smaller than its device, and the older
// layout of a space that is one volume.
#include <json/json.h>

#include <string>

#include "support/sim_nas.h"

namespace zelo::test {

inline constexpr unsigned long long kGiB = 1ULL << 30;

// The element of world[key] whose member field is value, or null.
inline Json::Value* FindEntry(Json::Value& world, const char* key, const char* field, const std::string& value) {
  for (Json::Value& item : world[key]) {
    if (item[field].isString() && item[field].asString() == value) return &item;
  }
  return nullptr;
}

// The world record of the space with this space path, or null.
inline Json::Value SpaceRecord(const SimNas& nas, const std::string& path) {
  Json::Value world = nas.World();
  const Json::Value* found = FindEntry(world, "spaces", "path", path);
  return found ? *found : Json::Value();
}

// The world "volumes" entry of a mount path, or null.
inline Json::Value VolumeEntry(const SimNas& nas, const std::string& mount) {
  Json::Value world = nas.World();
  const Json::Value* found = FindEntry(world, "volumes", "path", mount);
  return found ? *found : Json::Value();
}

// The pool's arrays grew by bytes that no volume uses yet.
inline void AddPoolRoom(SimNas& nas, const std::string& poolPath, unsigned long long bytes) {
  Json::Value fields;
  fields["size"] = static_cast<Json::UInt64>(SpaceRecord(nas, poolPath)["size"].asUInt64() + bytes);
  nas.SetSpace(poolPath, fields);
}

// Sets fields of the world "volumes" entry of a mount path.
inline void SetVolumeEntry(const SimNas& nas, const std::string& mount, const Json::Value& fields) {
  nas.Mutate([&](Json::Value& w) {
    Json::Value* volume = FindEntry(w, "volumes", "path", mount);
    for (const auto& key : fields.getMemberNames()) (*volume)[key] = fields[key];
  });
}

// Turns a hybrid-RAID pool of one volume into the single-volume layout: the space itself is
// the volume (its space path is its pool path, its device the logical volume), with no pool
// record and no separate child.
inline void MakeSingleVolumeSpace(SimNas& nas, const BuiltSpace& pool) {
  const std::string lv = pool.path + "/volume_1";
  nas.Mutate([&](Json::Value& w) {
    Json::Value spaces(Json::arrayValue);
    for (Json::Value& s : w["spaces"]) {
      if (s["path"].asString() == lv) continue;
      if (s["path"].asString() == pool.path) {
        s["ref_type"] = SPACE_REF_VOLUME;
        s["ref_path"] = pool.volumes.at(0);
        s["dev_path"] = lv;
        s["name"] = "Volume 1";
        s.removeMember("reuse_id");
      }
      spaces.append(s);
    }
    w["spaces"] = spaces;
  });
}

}  // namespace zelo::test
