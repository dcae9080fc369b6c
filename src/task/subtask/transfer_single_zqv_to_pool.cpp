/*
 * Hands the conversion to the platform's Space and judges the outcome solely by comparing two
 * paths in the volume's space record. Start() does the work, Wait() has nothing to add, and
 * IsStarted() serves as the test for both completion and success.
 */
#include "task/subtask/transfer_single_zqv_to_pool.h"

#include <cstring>

#include "space_input.h"
#include "space_lib/space_lib.h"
#include "task/subtask/expand_fs_unallocated.h"
#include "task/subtask/subtask_util.h"
#include "util/log.h"

using ZELO::QMX::STORAGE_MANAGER::CONVERT_ZQV_TO_POOL_INPUT;
using ZELO::QMX::STORAGE_MANAGER::Space;

bool TransferSingleZQVToPool::Start() {
  if (!IsValid()) return false;
  // The empty list clears the devices that an earlier step left in the progress record, before the
  // conversion receives the same record.
  SubTaskProgressUpdate(progress_, {}, GetBuildStep());
  Space volume(SPACE_REF_VOLUME, volumePath);
  // The task's record: the platform's progress and the space's new path go into it.
  CONVERT_ZQV_TO_POOL_INPUT input(volumePath, progress_);
  return volume.ConvertZQVToPool(input);
}

bool TransferSingleZQVToPool::IsStarted() const {
  if (!IsValid()) return false;
  Space volumes(SPACE_REF_VOLUME, volumePath);
  const _space_info_* volume = volumes.GetCurrent();
  if (!volume) {
    ZLOG(LOG_ERR, "failed get space for [%s]", volumePath.c_str());
    return false;
  }
  // Equal paths mean the volume is its own pool, so it is not converted yet; once they differ, the
  // runner skips Start().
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
