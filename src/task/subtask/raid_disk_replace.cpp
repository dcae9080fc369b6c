/*
 * Brings a new partition into an array by one of two ways, which Start() picks from the current
 * state of the old member. From then on only the new partition is looked at: present in any state
 * means started, normal means success. RaidFailedPartReplace inherits these tests and
 * AddNewPart(), and has its own Start().
 */
#include "task/subtask/raid_disk_replace.h"

#include "../../util/raid_utils.h"
#include "task/subtask/subtask_util.h"
#include "util/log.h"
#include "zelo/space_raid.h"

bool RaidDiskReplace::IsValid() const { return HoldsSpaceAndArray() && replacedPart.IsValid() && newPart.IsValid(); }

bool RaidDiskReplace::IsStarted() const {
  return IsValid() && GetPartStatusInRaid(MdPath(), newPart.path) != kPartNotInRaid;
}

bool RaidDiskReplace::IsSuccess() const {
  return IsValid() && GetPartStatusInRaid(MdPath(), newPart.path) == RAID_DISK_NORMAL;
}

// Needs a valid raid entity for MdPath(), which Start() ensures by calling IsValid() first. A
// failed or absent member gives false and leads to AddNewPart().
bool RaidDiskReplace::CanDoRepalce() const {
  return replacedPart.IsValid() && GetPartStatusInRaid(MdPath(), replacedPart.path) == RAID_DISK_NORMAL;
}

bool RaidDiskReplace::UpdateZeloBlock() {
  if (!IsValid()) return false;
  SzListHolder list = MakeSzList({newPart.path});
  if (!list) return false;
  _space_block_update_req_ request{};
  request.space = space->space;
  // The request only borrows the list; the holder keeps it alive until the update call has
  // returned.
  request.partitions = list.get();
  return ZELOSpaceBlockUpdate(&request) >= 0;
}

bool RaidDiskReplace::AddNewPart() const {
  SzListHolder list = MakeSzList({newPart.path});
  if (!list) {
    ZLOG(LOG_ERR, "out of memory");
    return false;
  }
  return AddToArray(list.get());
}

bool RaidDiskReplace::Start() {
  if (!IsValid()) return false;
  if (CanDoRepalce()) {
    if (RAIDDiskReplace(MdPath().c_str(), replacedPart.path.c_str(), newPart.path.c_str()) < 0) {
      ZLOG(LOG_ERR, "Failed to replace disk (%s) in RAID (%s) by (%s)", replacedPart.path.c_str(), MdPath().c_str(),
           newPart.path.c_str());
      return false;
    }
    (void)UpdateZeloBlock();  // the md replacement has happened; a failed block update must not fail it
  } else if (!AddNewPart()) {
    return false;
  }
  // Reached by both ways, and only after the array itself was changed.
  ZELOSpaceMapFileDump();
  return true;
}

bool RaidDiskReplace::FromJson(const Json::Value& data) {
  // Asks for an object in "space_info", where HasSpaceAndRaid() asks only for the key. All tests
  // come before the first assignment, so refused data leaves the step as it was.
  if (!HasSpaceAndRaid(data) || !data["space_info"].isObject() || !data["replaced_part"].isObject() ||
      !data["new_part"].isObject())
    return false;
  ReadSpaceAndRaid(data);
  replacedPart = PartitionEntity(data["replaced_part"]);
  newPart = PartitionEntity(data["new_part"]);
  return true;
}

Json::Value RaidDiskReplace::ToJson() const {
  if (!IsValid()) return Json::Value();
  Json::Value data = SpaceAndRaidJson();
  data["replaced_part"] = replacedPart.ToJson();
  data["new_part"] = newPart.ToJson();
  return data;
}

bool RaidDiskReplace::Describe(const char* action, std::string& text) const {
  if (!IsValid()) return false;
  text = std::string(action) + " (" + replacedPart.path + ") in (" + MdPath() + ") with (" + newPart.path + ")";
  return true;
}
