#include "task/subtask/transfer_single_zqv_to_pool.h"

#include <cstring>

#include "task/subtask/expand_fs_unallocated.h"
#include "task/subtask/storage_core_ops.h"
#include "task/subtask/subtask_util.h"
#include "util/log.h"

bool TransferSingleZQVToPool::Start() {
  if (!IsValid()) return false;
  SubTaskProgressUpdate(progress_, {}, GetBuildStep());
  return StorageCoreConvertVolumeToPool(volumePath);
}

bool TransferSingleZQVToPool::IsStarted() const {
  if (!IsValid()) return false;
  SpaceRecordHolder volume = FindVolumeRecord(volumePath);
  if (!volume) {
    ZLOG(LOG_ERR, "failed get space for [%s]", volumePath.c_str());
    return false;
  }
  return std::strcmp(volume->space_path, volume->pool_path) != 0;
}

bool TransferSingleZQVToPool::IsSuccess() const {
  if (IsStarted()) return true;
  ZLOG(LOG_ERR, "failed to transfer single zqv pool to multiple");
  return false;
}

bool TransferSingleZQVToPool::FromJson(const Json::Value& data) { return ReadVolumePath(data, volumePath); }

Json::Value TransferSingleZQVToPool::ToJson() const { return IsValid() ? VolumePathJson(volumePath) : Json::Value(); }

bool TransferSingleZQVToPool::GetDesc(std::string& text) const {
  if (!IsValid()) return false;
  text = "convert single zqv (" + volumePath + ") to multiple";
  return true;
}
