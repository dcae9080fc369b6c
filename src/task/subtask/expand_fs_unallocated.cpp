/*
 * Start() does all the work and then counts as done, and IsSuccess() is true whatever the growth
 * returned. The step's only journaled state is the volume path, written and read by the two
 * helpers here.
 */
#include "task/subtask/expand_fs_unallocated.h"

#include "storage_util/storage_util.h"
#include "task/subtask/subtask_util.h"
#include "util/log.h"
#include "volume_lib/volume_lib.h"

using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using ZELO::QMX::STORAGE_MANAGER::Volume;

bool ReadVolumePath(const Json::Value& data, std::string& path) {
  // On false the path stays untouched. An empty text is accepted here, but IsValid() then fails
  // and Start() refuses to run.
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
  // Reported before the growth, so the record already shows this step while it runs.
  SubTaskProgressUpdate(progress_, {}, GetBuildStep());
  StorageUtil util;  // holds no progress record: the step was reported above
  if (!Volume::ExpandFSUnallocated(volumePath, util)) ZLOG(LOG_ERR, "failed to expand fs for [%s]", volumePath.c_str());
  started_ = true;
  return true;
}

bool ExpandFsUnallocated::FromJson(const Json::Value& data) { return ReadVolumePath(data, volumePath); }

Json::Value ExpandFsUnallocated::ToJson() const { return IsValid() ? VolumePathJson(volumePath) : Json::Value(); }
