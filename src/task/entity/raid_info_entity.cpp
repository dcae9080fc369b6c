/*
 * Loads an md array's record and UUID from the platform and holds them as one unit. Init does the
 * reading for each way in; the JSON constructor runs it on a scratch entity and takes the result
 * over only if the UUID matches. Whether an array is held is told by HoldsArray(), not by devPath,
 * which can outlive the record.
 */
#include "task/entity/raid_info_entity.h"

#include <utility>

#include "util/log.h"
#include "zelo/json_ext.h"

RaidInfoEntity::RaidInfoEntity(const std::string& mdPath) {
  if (!mdPath.empty()) (void)Init(mdPath);  // IsValid() tells a failed Init
}

RaidInfoEntity::RaidInfoEntity(const Json::Value& value) {
  if (!value.isObject() || !value["dev_path"].isString() || !value["uuid"].isString()) {
    ZLOG(LOG_ERR, "bad json data for raid entity [%s]", zelo::toString(value).c_str());
    return;
  }
  const std::string journaledPath = value["dev_path"].asString();
  const std::string journaledUuid = value["uuid"].asString();
  RaidInfoEntity found;
  if (!found.Init(journaledPath)) return;
  if (found.uuid != journaledUuid) {
    ZLOG(LOG_ERR, "incorrect raid uuid [%s] for [%s]", journaledUuid.c_str(), journaledPath.c_str());
    return;
  }
  // Keep the very record whose UUID was compared, not a second read that could differ.
  TakeFrom(found);
}

RaidInfoEntity::~RaidInfoEntity() { RAIDInfoFree(raid); }

void RaidInfoEntity::TakeFrom(RaidInfoEntity& other) {
  // A swap leaves each record with one owner: whatever this entity held goes to other, whose
  // destructor frees it.
  std::swap(raid, other.raid);
  std::swap(uuid, other.uuid);
  std::swap(devPath, other.devPath);
}

bool RaidInfoEntity::Init(const std::string& mdPath) {
  _tag_raid_info_* record = nullptr;
  if (RAIDInfoGet(mdPath.c_str(), &record) <= 0) {
    ZLOG(LOG_ERR, "No raid info for [%s]", mdPath.c_str());
    RAIDInfoFree(record);
    return false;
  }
  char text[64] = {0};
  if (RAIDUUIDGet(mdPath.c_str(), text, sizeof(text)) <= 0) {
    ZLOG(LOG_ERR, "Failed to get raid uuid for [%s]", mdPath.c_str());
    RAIDInfoFree(record);
    return false;
  }
  // Both reads have succeeded by now; until here the members are untouched, so a failed Init keeps
  // the array held before.
  RAIDInfoFree(raid);
  raid = record;
  uuid = text;
  devPath = record->md_path;
  return true;
}

bool RaidInfoEntity::Update() {
  if (!HoldsArray()) return false;
  RAIDInfoFree(raid);
  // Dropped before the read, so a failed one leaves no array held; uuid and devPath stay, but
  // later Update calls return false until an Init succeeds.
  raid = nullptr;
  return Init(devPath);
}

Json::Value RaidInfoEntity::ToJson() const {
  if (!HoldsArray()) return Json::Value();
  Json::Value out(Json::objectValue);
  out["dev_path"] = devPath;
  out["uuid"] = uuid;
  return out;
}
