/*
 * Migrates the array first and records the added partitions in the space's metadata block only
 * once that call succeeded. A failure of either call fails the start.
 */
#include "task/subtask/migrate_raid5_to_raid6.h"

#include "util/log.h"
#include "zelo/space_raid.h"

bool MigrateRaid5ToRaid6::Start() {
  if (!IsValid() || !RefreshArray()) return false;
  if (RAIDMigrate2RAID6(raid->raid, partitions.list) < 0) {
    ZLOG(LOG_ERR, "Failed to migrate '%s' from RAID 5 to RAID 6", MdPath().c_str());
    return false;
  }
  _space_block_update_req_ request{};
  request.space = space->space;
  request.partitions = partitions.list;
  if (ZELOSpaceBlockUpdate(&request) < 0) {
    ZLOG(LOG_ERR, "Failed to update zeloblock for raid [%s]", MdPath().c_str());
    return false;
  }
  ZELOSpaceMapFileDump();
  return true;
}

bool MigrateRaid5ToRaid6::IsSuccess() const {
  if (!IsValid() || !AllPartitionsNormal(LOG_DEBUG)) return false;
  // The record held so far may still show the old level, so it is re-read before the comparison.
  return RefreshArray() && raid->raid->level == RAID_TYPE_6;
}
