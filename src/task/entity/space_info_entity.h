#pragma once
// SpaceInfoEntity: how a task names its space. The journal keeps the space's UUID; the entity
// reads a private copy of the space record by that UUID, so a task finds its space again in
// another process. Shared between a runner and its sub-tasks through a shared pointer.
#include <json/json.h>

#include <string>

#include "zelo/space.h"

class SpaceInfoEntity {
 public:
  // An empty UUID makes an empty entity without asking the platform.
  explicit SpaceInfoEntity(const std::string& id);
  explicit SpaceInfoEntity(const char* id) : SpaceInfoEntity(std::string(id ? id : "")) {}
  // {"uuid": text, ...}; any other value makes an empty entity. "path" is not read.
  explicit SpaceInfoEntity(const Json::Value& value);
  // The record's UUID; the entity reads its own record and never keeps the caller's.
  explicit SpaceInfoEntity(const _space_info_* record);
  ~SpaceInfoEntity();
  SpaceInfoEntity(const SpaceInfoEntity&) = delete;
  SpaceInfoEntity& operator=(const SpaceInfoEntity&) = delete;

  // {"uuid", "path"} of the record as it is now; null without a record.
  Json::Value ToJson() const;
  // Reads the record again by the UUID (the space may have changed or gone).
  void Refresh();

  _space_info_* space = nullptr;  // owned, freed with ZELOSpaceInfoFree
  std::string uuid;

 private:
  void ReadRecord();
};
