/*
 * Takes the old member out of use before the new partition goes in, so the array is rebuilt
 * instead of copied from that member.
 */
#include "task/subtask/raid_failed_part_replace.h"

#include "../../util/raid_utils.h"
#include "util/log.h"
#include "zelo/space_raid.h"

bool RaidFailedPartReplace::Start() {
  if (!IsValid()) return false;
  const int status = GetPartStatusInRaid(MdPath(), replacedPart.path);
  // Skipping the marking here lets a start repeated after a failed add go straight on to
  // AddNewPart().
  if (status == RAID_DISK_FAILED || status == kPartNotInRaid) {
    ZLOG(LOG_ERR, "Partition [%s] is already failed/removed, skip setting failed", replacedPart.path.c_str());
  } else if (ZELOStgCoreRAIDSetPartFail(MdPath().c_str(), replacedPart.path.c_str()) < 0) {
    ZLOG(LOG_ERR, "Failed to replace [%s] with [%s] in md [%s]", replacedPart.path.c_str(), newPart.path.c_str(),
         MdPath().c_str());
    return false;
  }
  if (!AddNewPart()) return false;
  ZELOSpaceMapFileDump();
  return true;
}
