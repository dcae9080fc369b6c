/*
 * Writes the level name to sysfs and reads the same attribute back as the test for both done and
 * success. The level is kept as text because that is what the attribute takes and returns. A step
 * restored from JSON begins with started_ false, yet IsDone() can already be true.
 */
#include "task/subtask/raid_level_change.h"

#include "util/log.h"

// A type that maps to an empty name leaves the step invalid, so Start() refuses it.
RaidLevelChange::RaidLevelChange(std::shared_ptr<RaidInfoEntity> raidEntity, _tag_raid_type_ type)
    : raid(std::move(raidEntity)), levelName(TypeNameOf(raidLevelNameMap, type)) {}

bool RaidLevelChange::Start() {
  if (!IsValid()) return false;
  if (RAIDSysfsSet(raid->devPath.c_str(), "level", levelName.c_str()) != 0) {
    ZLOG(LOG_ERR, "Failed to change RAID level of [%s] to [%s]", raid->devPath.c_str(), levelName.c_str());
    return false;
  }
  started_ = true;
  return true;
}

bool RaidLevelChange::IsSuccess() const {
  if (!IsValid()) return false;
  // Zeroed so that it reads as an empty string if nothing is written to it.
  char level[1024] = {};
  if (RAIDSysfsGet(raid->devPath.c_str(), "level", level, sizeof(level)) != 0) {
    ZLOG(LOG_ERR, "failed to get raid level for [%s]", raid->devPath.c_str());
    return false;
  }
  // The whole text must match exactly, including case.
  return levelName == level;
}

bool RaidLevelChange::FromJson(const Json::Value& data) {
  if (!data.isObject() || !data["raid_info"].isObject() || !data["raid_level"].isString()) return false;
  raid = std::make_shared<RaidInfoEntity>(data["raid_info"]);
  levelName = data["raid_level"].asString();
  return true;
}

Json::Value RaidLevelChange::ToJson() const {
  if (!IsValid()) return Json::Value();
  Json::Value data(Json::objectValue);
  data["raid_info"] = raid->ToJson();
  data["raid_level"] = levelName;
  return data;
}

bool RaidLevelChange::GetDesc(std::string& text) const {
  if (!IsValid()) return false;
  text = "change (" + raid->devPath + ") to (" + levelName + ")";
  return true;
}
