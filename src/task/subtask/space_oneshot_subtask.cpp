/*
 * Carries the space to and from the journal; an invalid step is written as null, which FromJson()
 * refuses on loading.
 */
#include "task/subtask/space_oneshot_subtask.h"

bool SpaceOneShotSubTask::FromJson(const Json::Value& data) {
  if (!data.isObject() || !data.isMember("space_info")) return false;
  space = std::make_shared<SpaceInfoEntity>(data["space_info"]);
  return true;
}

Json::Value SpaceOneShotSubTask::ToJson() const {
  if (!IsValid()) return Json::Value();
  Json::Value data(Json::objectValue);
  data["space_info"] = space->ToJson();
  return data;
}
