#include "task/subtask/expand_fs_unallocated.h"

#include "task/subtask/storage_core_ops.h"
#include "task/subtask/subtask_util.h"
#include "util/log.h"

bool ReadVolumePath(const Json::Value& data, std::string& path) {
  if (!data.isObject() || !data["volume_path"].isString()) return false;
  path = data["volume_path"].asString();
  return true;
}

Json::Value VolumePathJson(const std::string& path) {
  Json::Value data(Json::objectValue);
  data["volume_path"] = path;
  return data;
}

bool ExpandFsUnallocated::Start() {
  if (!IsValid()) return false;
  SubTaskProgressUpdate(progress_, {}, GetBuildStep());
  if (!StorageCoreExpandVolumeFs(volumePath)) ZLOG(LOG_ERR, "failed to expand fs for [%s]", volumePath.c_str());
  started_ = true;
  return true;
}

bool ExpandFsUnallocated::FromJson(const Json::Value& data) { return ReadVolumePath(data, volumePath); }

Json::Value ExpandFsUnallocated::ToJson() const { return IsValid() ? VolumePathJson(volumePath) : Json::Value(); }
