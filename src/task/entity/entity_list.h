#pragma once
// What the drive and partition arrays share: an array is valid with at least one entity, its
// string list, and every entity valid; an invalid array writes an empty JSON array.
#include <json/json.h>

#include <vector>

#include "zelo/qlibc.h"

template <typename Entity>
[[nodiscard]] bool EntityListIsValid(const std::vector<Entity>& entities, const QLIBSZLIST* list) {
  if (entities.empty() || !list) return false;
  for (const Entity& entity : entities) {
    if (!entity.IsValid()) return false;
  }
  return true;
}

template <typename Entity>
Json::Value EntityListToJson(const std::vector<Entity>& entities, const QLIBSZLIST* list) {
  Json::Value out(Json::arrayValue);
  if (!EntityListIsValid(entities, list)) return out;
  for (const Entity& entity : entities) out.append(entity.ToJson());
  return out;
}
