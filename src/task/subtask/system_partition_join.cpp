/*
 * Adds drives to the system arrays and follows the rebuild through md status. Init() must run
 * first, from the constructor or FromJson(), because the other methods rely on its model check and
 * array snapshot. Only the drives are journaled; the rest is read again on a resume.
 */
#include "task/subtask/system_partition_join.h"

#include <string>
#include <vector>

#include "../../util/raid_utils.h"
#include "task/subtask/subtask_util.h"
#include "util/log.h"
#include "zelo/disk_init.h"

void SystemPartitionJoin::Init(const DiskEntityArray& drives) {
  disks = drives;
  joinNeeded_ = IsModelNeedDiskJoinSystem() != 0;
  RAIDSystemFree(&systemRaids_);
  // A failure is only logged here. If a join is needed and no root array is known, IsValid() is
  // false and the runner refuses the step.
  if (RAIDSystemGet(&systemRaids_) < 0) ZLOG(LOG_ERR, "Failed to get system raid info ");
}

bool SystemPartitionJoin::Start() {
  if (!joinNeeded_) return true;
  if (!IsValid()) return false;
  if (ZELOSpaceDiskSysPartitionJoin(disks.list) < 0) {
    ZLOG(LOG_ERR, "Failed to join disk to system");
    return false;
  }
  return true;
}

bool SystemPartitionJoin::IsStarted() const {
  if (!IsValid()) return false;
  if (!joinNeeded_) return true;
  for (const DiskEntity& disk : disks.entities) {
    // A single drive outside the root array is enough for false: with one of two drives joined,
    // the runner still calls Start(), which passes the whole list. Swap membership is not
    // consulted.
    if (GetPartStatusInRaid(systemRaids_.root->md_path, disk.path) == kPartNotInRaid) return false;
  }
  return true;
}

bool SystemPartitionJoin::Wait() {
  if (!joinNeeded_) return true;
  if (!IsValid()) return false;
  std::vector<std::string> devices;
  for (const _tag_raid_info_* raid : {systemRaids_.root, systemRaids_.swap}) {
    if (raid) devices.push_back(raid->md_path);
  }
  SubTaskProgressUpdate(progress_, devices, GetBuildStep());
  // A failed wait is logged and does not stop the step, so the swap array is still waited for and
  // the runner goes on to IsSuccess().
  if (systemRaids_.root && RAIDRebuildingWait(systemRaids_.root->md_path, 3) < 0)
    ZLOG(LOG_ERR, "root partition (%s) join fail", systemRaids_.root->md_path);
  if (systemRaids_.swap && RAIDRebuildingWait(systemRaids_.swap->md_path, 3) < 0)
    ZLOG(LOG_ERR, "swap partition (%s) join fail", systemRaids_.swap->md_path);
  return true;
}

bool SystemPartitionJoin::IsDone() const {
  if (!IsValid()) return false;
  if (!joinNeeded_) return true;
  if (!IsStarted()) return false;
  if (systemRaids_.root && GetRaidSyncStatus(systemRaids_.root->md_path) == RAID_SYNC_RECOVER) return false;
  // Having no swap array counts as finished; otherwise both arrays must have left the recover
  // state.
  return !systemRaids_.swap || GetRaidSyncStatus(systemRaids_.swap->md_path) != RAID_SYNC_RECOVER;
}

bool SystemPartitionJoin::IsSuccess() const {
  if (!joinNeeded_) return true;
  // The arrays are read afresh, since the snapshot from Init() predates the join. If they cannot
  // be read, the report is skipped and the step still succeeds.
  _tag_raid_system_ fresh{};
  if (RAIDSystemGet(&fresh) < 0) return true;
  for (const DiskEntity& disk : disks.entities) {
    int inRoot = 0;
    int inSwap = 0;
    if (ZELOSpaceDiskCheckSystemStatus(disk.path.c_str(), 0, &inRoot, &inSwap) == 0)
      ZLOG(LOG_ERR, "disk [%s] is not found in system raid", disk.path.c_str());
  }
  RAIDSystemFree(&fresh);
  // Drives missing from the system arrays are reported, never a failure of the task.
  return true;
}

bool SystemPartitionJoin::FromJson(const Json::Value& data) {
  if (!data.isObject() || !data["disks"].isArray()) return false;
  Init(DiskEntityArray(data["disks"]));
  return true;
}

Json::Value SystemPartitionJoin::ToJson() const {
  if (!IsValid()) return Json::Value();
  Json::Value data(Json::objectValue);
  data["disks"] = disks.ToJson();
  return data;
}
