/*
 * Supplies the md RAID steps with their wait, their state tests and their JSON and text helpers. A
 * derived class's Start() changes the array, Wait() publishes the progress and blocks on the
 * rebuild, and IsDone() compares the sync status with the derived BusyCode(). The helpers
 * dereference space and raid unchecked, so IsValid() has to hold before they are used.
 */
#include "task/subtask/md_raid_subtask.h"

#include "../../util/raid_utils.h"
#include "task/subtask/subtask_util.h"
#include "util/log.h"
#include "zelo/space_raid.h"

bool MdRaidSubTask::HoldsSpaceAndArray() const { return space && space->space && raid && raid->HoldsArray(); }

bool MdRaidSubTask::Wait() {
  if (!IsValid()) return false;
  SubTaskProgressUpdate(progress_, {MdPath()}, GetBuildStep());
  // A null progress_ skips the step count and the file write, not the wait below.
  if (progress_) {
    // The long step counts as finished when its wait begins.
    if (!IsOneShot()) ++progress_->finished_steps;
    ZELOSpaceBuildFileSet(progress_);
  }
  if (RAIDRebuildingWait(MdPath().c_str(), 3) < 0) {
    ZLOG(LOG_ERR, "[%s] is crashed, abort waiting", MdPath().c_str());
    return false;
  }
  return true;
}

bool MdRaidSubTask::IsDone() const {
  if (!IsValid() || !IsStarted()) return false;
  // Any status but the busy code counts as done: with a BusyCode() of 64, an array that reports 4
  // does not hold the step back.
  return GetRaidSyncStatus(raid->raid->md_path) != BusyCode();
}

bool MdRaidSubTask::HasSpaceAndRaid(const Json::Value& data) {
  // The isObject() test comes first because jsoncpp does not allow a lookup by key on an array or
  // a string. A missing "raid_info" reads as null and is refused.
  return data.isObject() && data.isMember("space_info") && data["raid_info"].isObject();
}

// Call only after HasSpaceAndRaid(). Whether the new entities hold usable records is left to
// IsValid().
void MdRaidSubTask::ReadSpaceAndRaid(const Json::Value& data) {
  space = std::make_shared<SpaceInfoEntity>(data["space_info"]);
  raid = std::make_shared<RaidInfoEntity>(data["raid_info"]);
}

Json::Value MdRaidSubTask::SpaceAndRaidJson() const {
  Json::Value data(Json::objectValue);
  data["space_info"] = space->ToJson();
  data["raid_info"] = raid->ToJson();
  return data;
}

bool MdRaidSubTask::AddToArray(const QLIBSZLIST* partitions) const {
  if (ZELOSpaceRAIDAddDisk(space->space, MdPath().c_str(), partitions) < 0) {
    ZLOG(LOG_ERR, "Failed to add disk into RAID: [%s] within space [%s]", MdPath().c_str(), SpacePath());
    return false;
  }
  return true;
}

// The record is tested after the update because callers read raid->raid straight afterwards.
bool MdRaidSubTask::RefreshArray() const { return raid->Update() && raid->raid; }

bool RaidPartitionsSubTask::IsValid() const { return HoldsSpaceAndArray() && partitions.IsValid(); }

bool RaidPartitionsSubTask::IsStarted() const {
  if (!IsValid()) return false;
  // One absent partition is enough for "not started": with two partitions and one of them in the
  // array, Start() is still due.
  for (const PartitionEntity& part : partitions.entities) {
    if (GetPartStatusInRaid(MdPath(), part.path) == kPartNotInRaid) {
      ZLOG(LOG_DEBUG, "[%s] no found in raid [%s]", part.path.c_str(), MdPath().c_str());
      return false;
    }
  }
  return true;
}

// Stricter than IsStarted(), which accepts a member in any state.
bool RaidPartitionsSubTask::AllPartitionsNormal(int priority) const {
  for (const PartitionEntity& part : partitions.entities) {
    if (GetPartStatusInRaid(MdPath(), part.path) != RAID_DISK_NORMAL) {
      ZLOG(priority, "dev [%s] not in normal stat", part.path.c_str());
      return false;
    }
  }
  return true;
}

bool RaidPartitionsSubTask::FromJson(const Json::Value& data) {
  if (!HasSpaceAndRaid(data) || !data["partitions"].isArray()) return false;
  ReadSpaceAndRaid(data);
  partitions = PartitionEntityArray(data["partitions"]);
  return true;
}

Json::Value RaidPartitionsSubTask::ToJson() const {
  if (!IsValid()) return Json::Value();
  Json::Value data = SpaceAndRaidJson();
  data["partitions"] = partitions.ToJson();
  return data;
}

bool RaidPartitionsSubTask::Describe(const char* action, std::string& text) const {
  if (!IsValid()) return false;
  text = std::string(action) + " (" + MdPath() + ") with (" + PartitionListText(partitions.list) + ")";
  return true;
}
