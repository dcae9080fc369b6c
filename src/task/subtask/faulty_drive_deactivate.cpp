/*
 * Loads the space afresh by its uuid at each start and passes its record to the zelo library. Only
 * an empty uuid or a space that cannot be loaded fails the step.
 */
#include "task/subtask/faulty_drive_deactivate.h"

#include "task/entity/space_info_entity.h"
#include "util/log.h"
#include "zelo/space_raid.h"

bool FaultyDriveDeactivate::Start() {
  if (!IsValid()) return false;
  SpaceInfoEntity space(spaceUuid);
  if (!space.space) {
    ZLOG(LOG_ERR, "invalid space info entity for [%s]", spaceUuid.c_str());
    return false;
  }
  started_ = false;
  if (ZELOSpaceFaultyDiskDeactivate(space.space) < 0)
    ZLOG(LOG_ERR, "failed to deactivate drive from space [%s]", space.space->space_path);
  // Set even after a failed deactivation, because IsDone() needs this flag and IsSuccess() is
  // constant.
  started_ = true;
  return true;
}

bool FaultyDriveDeactivate::FromJson(const Json::Value& data) {
  if (!data.isObject() || !data["space_uuid"].isString()) return false;
  spaceUuid = data["space_uuid"].asString();
  return true;
}

Json::Value FaultyDriveDeactivate::ToJson() const {
  if (!IsValid()) return Json::Value();
  Json::Value data(Json::objectValue);
  data["space_uuid"] = spaceUuid;
  return data;
}
