/*
 * Start() asks the platform to grow the arrays and records the devices it names, and Wait() then
 * blocks on each of them. Whether the step is started or done is worked out on every call from the
 * live sync status together with started_. IsSuccess() ignores the recorded list and judges by a
 * new reading of the space.
 */
#include "task/subtask/expand_raid_unallocated.h"

#include "../../util/raid_utils.h"
#include "task/subtask/subtask_util.h"
#include "util/log.h"
#include "zelo/space_raid.h"

bool ExpandRaidUnallocated::AnyGrowing() const {
  for (const auto& raid : raidList) {
    if (raid->raid && GetRaidSyncStatus(raid->raid->md_path) == RAID_SYNC_RESIZE) return true;
  }
  return false;
}

bool ExpandRaidUnallocated::Start() {
  if (!IsValid()) return false;
  QLIBSZLIST* list = QLIBCSzListAlloc(512);
  if (!list) return false;
  started_ = false;
  // The list is passed by address, so the callee may replace the pointer; the one held afterwards
  // is the one to read and free.
  if (SpaceRAIDUnallocatedExpand(space->space, &list) < 0) {
    ZLOG(LOG_ERR, "failed to expand raid unallocated for [%s]", space->space->space_path);
    QLIBCSzListFree(list);
    return false;
  }
  // Each name is copied into a std::string, so the entities do not depend on the list freed below.
  for (int i = 0; i < QLIBCSzListCount(list); ++i)
    raidList.push_back(std::make_shared<RaidInfoEntity>(std::string(QLIBCSzListGet(list, i))));
  started_ = true;
  QLIBCSzListFree(list);
  return true;
}

// After a reload started_ is false. One listed array still in RAID_SYNC_RESIZE makes this true;
// with none growing it is false, IsDone() is false too, and the growth is requested again.
bool ExpandRaidUnallocated::IsStarted() const { return IsValid() && (AnyGrowing() || started_); }

bool ExpandRaidUnallocated::Wait() {
  if (!IsValid()) return false;
  std::vector<std::string> devices;
  for (const auto& raid : raidList) devices.push_back(raid->devPath);
  SubTaskProgressUpdate(progress_, devices, GetBuildStep());
  for (const auto& raid : raidList) {
    // The arrays are waited for one after another, and the first failure ends the wait without
    // looking at the rest. An empty list passes at once.
    if (RAIDRebuildingWait(raid->devPath.c_str(), 3) < 0) {
      ZLOG(LOG_ERR, "[%s] is crashed, abort waiting", raid->devPath.c_str());
      return false;
    }
  }
  return true;
}

bool ExpandRaidUnallocated::IsDone() const { return IsValid() && IsStarted() && !AnyGrowing(); }

bool ExpandRaidUnallocated::IsSuccess() const {
  // The held record may date from before the growth, so the space is looked up again by its uuid.
  SpaceInfoEntity fresh(space ? space->uuid : std::string());
  // A space that can no longer be found has not grown.
  if (!fresh.space) {
    ZLOG(LOG_ERR, "invalid space for [%s]", fresh.uuid.c_str());
    return false;
  }
  for (const _tag_raid_info_* raid = fresh.space->raid_list; raid; raid = raid->next) {
    unsigned long long room = 0;
    // Only a return of 1 counts as room left, and one such array fails the whole step.
    if (RAIDExpansible(raid, &room) == 1) {
      ZLOG(LOG_ERR, "raid [%s] is still expansible", raid->md_path);
      return false;
    }
  }
  return true;
}

bool ExpandRaidUnallocated::FromJson(const Json::Value& data) {
  if (!data.isObject() || !data.isMember("space_info") || !data["raid_list"].isArray()) return false;
  space = std::make_shared<SpaceInfoEntity>(data["space_info"]);
  // True says only that the keys had the right shape; a space that was not found shows up in
  // IsValid().
  for (const Json::Value& raid : data["raid_list"]) raidList.push_back(std::make_shared<RaidInfoEntity>(raid));
  return true;
}

Json::Value ExpandRaidUnallocated::ToJson() const {
  if (!IsValid()) return Json::Value();
  Json::Value data(Json::objectValue);
  data["space_info"] = space->ToJson();
  data["raid_list"] = Json::Value(Json::arrayValue);
  for (const auto& raid : raidList) data["raid_list"].append(raid->ToJson());
  return data;
}
