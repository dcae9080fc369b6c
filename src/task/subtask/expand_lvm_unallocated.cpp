/*
 * Grows the LVM layer in Start() and dumps the space map after a successful growth. The expandLv
 * flag travels in the journal beside the inherited space data.
 */
#include "task/subtask/expand_lvm_unallocated.h"

#include "util/log.h"
#include "zelo/space_raid.h"

bool ExpandLVMUnallocated::Start() {
  if (!IsValid()) return false;
  // Having nothing to grow is a success, returned before started_ is touched.
  if (!IsNeedExpand()) return true;
  started_ = false;
  if (SpaceLVMUnallocatedExpand(space->space, expandLv) < 0) {
    ZLOG(LOG_ERR, "failed to expand lvm unallocated for [%s]", SpacePath());
    return false;
  }
  ZELOSpaceMapFileDump();
  ZLOG(LOG_WARNING, "[Info] Success Dump map file");
  started_ = true;
  return true;
}

bool ExpandLVMUnallocated::FromJson(const Json::Value& data) {
  // The flag is checked first, so data without it never reaches the base's loading.
  if (!data.isObject() || !data["expand_lv"].isBool() || !SpaceOneShotSubTask::FromJson(data)) return false;
  expandLv = data["expand_lv"].asBool();
  return true;
}

Json::Value ExpandLVMUnallocated::ToJson() const {
  Json::Value data = SpaceOneShotSubTask::ToJson();
  if (!data.isNull()) data["expand_lv"] = expandLv;
  return data;
}
