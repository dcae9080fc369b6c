/*
 * Prepares the new drives and obtains their partition list inside Init(), so the work happens on
 * construction or on loading from the journal; Start() merely marks a valid step as started. The
 * disksInited flag selects between initialising the drives and asking for the plan.
 */
#include "task/subtask/disk_init.h"

#include "util/log.h"
#include "zelo/json_ext.h"

bool DiskInit::Init(std::shared_ptr<SpaceInfoEntity> spaceEntity, const DiskEntityArray& drives) {
  if (!spaceEntity || !spaceEntity->space || !drives.IsValid()) {
    ZLOG(LOG_ERR, "bad disk init paramters");
    return false;
  }
  space = std::move(spaceEntity);
  disks = drives;
  _space_disk_init_req_ request{};
  request.dev_type = space->space->dev_type;
  request.disks = disks.list;
  request.space = space->space;
  // A repeated Init() releases the earlier list first. The pointer is cleared so that it does not
  // refer to freed memory if a call below fails.
  ZELOSpacePartitionListFree(partitionList);
  partitionList = nullptr;
  if (!disksInited) {
    if (ZELOSpaceDiskInit(&request, 0, &partitionList) < 0) {
      ZLOG(LOG_ERR, "Failed to init disks for space: %s", space->space->space_path);
      return false;
    }
    // Set only after success, so a later Init() on this object tries a failed initialisation
    // again.
    disksInited = true;
    return true;
  }
  const int one = 1;
  if (ZELOSpaceDiskDataPartitionPlan(&request, 1, &partitionList, &one, nullptr) < 0) {
    ZLOG(LOG_ERR, "Failed to get partition plan for space: %s", space->space->space_path);
    return false;
  }
  return true;
}

bool DiskInit::Start() {
  if (!IsValid()) return false;
  started_ = true;
  return true;
}

bool DiskInit::FromJson(const Json::Value& data) {
  if (!data.isObject() || !data.isMember("space_info") || !data["disks"].isArray() || !data["disks_inited"].isBool())
    return false;
  // This must be read before Init(), which branches on it: true leads to the plan call, false
  // would initialise the drives.
  disksInited = data["disks_inited"].asBool();
  if (Init(std::make_shared<SpaceInfoEntity>(data["space_info"]), DiskEntityArray(data["disks"]))) return true;
  ZLOG(LOG_ERR, "Failed to init disk init subtask with [%s]", zelo::toString(data).c_str());
  return false;
}

Json::Value DiskInit::ToJson() const {
  if (!IsValid()) return Json::Value();
  Json::Value data(Json::objectValue);
  data["space_info"] = space->ToJson();
  data["disks"] = disks.ToJson();
  data["disks_inited"] = disksInited;
  return data;
}
