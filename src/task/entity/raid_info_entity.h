#pragma once
// RaidInfoEntity: how a task names an md array. The journal keeps the md device and the
// array UUID; the array is accepted again only while that device still carries that UUID,
// never looked for elsewhere. Shared by the sub-tasks of one array through a shared pointer.
#include <json/json.h>

#include <string>

#include "zelo/raid.h"

class RaidInfoEntity {
 public:
  RaidInfoEntity() = default;
  explicit RaidInfoEntity(const std::string& mdPath);
  explicit RaidInfoEntity(const char* mdPath) : RaidInfoEntity(std::string(mdPath ? mdPath : "")) {}
  // {"dev_path", "uuid"}: the array on that device when it still has that UUID.
  explicit RaidInfoEntity(const Json::Value& value);
  ~RaidInfoEntity();
  RaidInfoEntity(const RaidInfoEntity&) = delete;
  RaidInfoEntity& operator=(const RaidInfoEntity&) = delete;

  // Reads the array on the md device; true when the entity now holds it.
  [[nodiscard]] bool Init(const std::string& mdPath);
  // Reads the array on the same device again, taking whatever UUID it reports now (after a
  // sub-task changed the array). False, changing nothing, when no array is held.
  [[nodiscard]] bool Update();
  [[nodiscard]] bool HoldsArray() const { return raid && !uuid.empty(); }
  // {"dev_path", "uuid"}; null when no array is held.
  Json::Value ToJson() const;

  _tag_raid_info_* raid = nullptr;  // owned, freed with RAIDInfoFree
  std::string uuid;
  std::string devPath;

 private:
  void TakeFrom(RaidInfoEntity& other);
};
