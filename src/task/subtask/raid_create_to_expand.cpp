/*
 * Creates an md array for an existing space and tells how far that got by looking for the new
 * partitions in lists of arrays. IsStarted() searches what RAIDInfoEnum() returns, while IsDone()
 * reloads the space and searches its own list. No run state is kept in the object, so a step
 * rebuilt from JSON answers from the same sources.
 */
#include "task/subtask/raid_create_to_expand.h"

#include <cstring>

#include "task/subtask/subtask_util.h"
#include "util/log.h"
#include "zelo/space_raid.h"

namespace {

// Paths are compared as exact text, so a second name for the same device does not match. A null
// list gives false.
bool IsInRaidList(const _tag_raid_info_* arrays, const std::string& path) {
  for (; arrays; arrays = arrays->next) {
    for (const _tag_raid_disk_* m = arrays->members; m; m = m->next) {
      if (path == m->dev_path) return true;
    }
  }
  return false;
}

}  // namespace

// The partitions need not share one array: two partitions found in two different arrays of the
// list also pass.
bool RaidCreateToExpand::AllPartitionsIn(const _tag_raid_info_* arrays) const {
  for (const PartitionEntity& part : partitions.entities) {
    if (!IsInRaidList(arrays, part.path)) {
      ZLOG(LOG_DEBUG, "[%s] is not found in any md ", part.path.c_str());
      return false;
    }
  }
  return true;
}

bool RaidCreateToExpand::Start() {
  if (!IsValid()) return false;
  if (ZELOSpaceExpandByCreateRAID(space->space, static_cast<_tag_raid_type_>(raidType), partitions.list) < 0) {
    ZLOG(LOG_ERR, "Failed to create RAID 5 to expand");
    return false;
  }
  ZELOSpaceMapFileDump();
  return true;
}

bool RaidCreateToExpand::IsStarted() const {
  if (!IsValid()) return false;
  _tag_raid_info_* arrays = nullptr;
  if (RAIDInfoEnum(&arrays) < 0) {
    ZLOG(LOG_ERR, "Failed to enum raid info");
    return false;
  }
  // Takes ownership of the enumerated list, so it is freed on return whatever the search finds.
  std::unique_ptr<_tag_raid_info_, decltype(&RAIDListFree)> holder(arrays, &RAIDListFree);
  return AllPartitionsIn(arrays);
}

bool RaidCreateToExpand::IsDone() const {
  if (!IsValid()) return false;
  // The record in space may date from before the array was created, so its raid_list could lack
  // the new array; only its uuid is used here.
  SpaceInfoEntity fresh(space->uuid);
  if (!fresh.space) {
    ZLOG(LOG_ERR, "invalid space for [%s]", space->uuid.c_str());
    return false;
  }
  return AllPartitionsIn(fresh.space->raid_list);
}

bool RaidCreateToExpand::FromJson(const Json::Value& data) {
  if (!data.isObject() || !data.isMember("space_info") || !data["partitions"].isArray() ||
      !data["raid_level"].isString())
    return false;
  space = std::make_shared<SpaceInfoEntity>(data["space_info"]);
  partitions = PartitionEntityArray(data["partitions"]);
  // The level travels as a name and is turned back into an id here. An id below 1 still lets
  // FromJson() return true, but IsValid() then refuses the step.
  raidType = TypeIdOf(raidLevelNameMap, data["raid_level"].asString());
  return true;
}

Json::Value RaidCreateToExpand::ToJson() const {
  if (!IsValid()) return Json::Value();
  Json::Value data(Json::objectValue);
  data["space_info"] = space->ToJson();
  data["partitions"] = partitions.ToJson();
  data["raid_level"] = TypeNameOf(raidLevelNameMap, raidType);
  return data;
}

bool RaidCreateToExpand::GetDesc(std::string& text) const {
  if (!IsValid()) return false;
  text = "create md (" + TypeNameOf(raidLevelNameMap, raidType) + ") with (" + PartitionListText(partitions.list) + ")";
  return true;
}
