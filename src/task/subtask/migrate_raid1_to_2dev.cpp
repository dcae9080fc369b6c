/*
 * Passes the array, its member list and the new partition to the zelo library in one request, then
 * judges the result from the array itself. Start() and IsSuccess() refresh the array first, since
 * the members come from the record held in raid.
 */
#include "task/subtask/migrate_raid1_to_2dev.h"

#include "../../util/raid_utils.h"
#include "util/log.h"
#include "zelo/space_raid.h"

// May be asked of an invalid step, hence the null tests. With a designed count of 1 Wait() counts
// the step as finished when its wait begins; with 2 it does not.
bool MigrateRaid1To2Dev::IsOneShot() const { return raid && raid->raid && raid->raid->designed_disk_count > 1; }

bool MigrateRaid1To2Dev::IsStarted() const {
  return IsValid() && GetPartStatusInRaid(MdPath(), addedPart.path) != kPartNotInRaid;
}

bool MigrateRaid1To2Dev::Start() {
  if (!IsValid() || !RefreshArray()) return false;
  _space_raid1_migrate_req_ request{};
  request.space = space->space;
  request.raid = raid->raid;
  request.members = raid->raid->members;
  request.added = addedPart.path.c_str();
  if (ZELOSpaceMigrateRAID1To2Dev(&request) < 0) {
    ZLOG(LOG_ERR, "Failed to migrate '%s' from RAID 1 to RAID 5", MdPath().c_str());
    return false;
  }
  return true;
}

bool MigrateRaid1To2Dev::IsSuccess() const {
  if (!IsValid() || !RefreshArray()) return false;
  // Both halves must be normal: if the added partition is normal but the old member has failed,
  // the count is 1 and the step has not succeeded.
  return GetPartStatusInRaid(MdPath(), addedPart.path) == RAID_DISK_NORMAL &&
         RAIDDiskCount(raid->raid->members, RAID_DISK_NORMAL) == 2;
}

bool MigrateRaid1To2Dev::FromJson(const Json::Value& data) {
  if (!HasSpaceAndRaid(data) || !data["added_part"].isObject()) return false;
  ReadSpaceAndRaid(data);
  addedPart = PartitionEntity(data["added_part"]);
  return true;
}

Json::Value MigrateRaid1To2Dev::ToJson() const {
  if (!IsValid()) return Json::Value();
  Json::Value data = SpaceAndRaidJson();
  data["added_part"] = addedPart.ToJson();
  return data;
}

bool MigrateRaid1To2Dev::GetDesc(std::string& text) const {
  if (!IsValid()) return false;
  text = "migrate to 2 dev raid1 for (" + MdPath() + ") with (" + addedPart.path + ")";
  return true;
}
