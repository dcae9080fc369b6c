/*
 * Adds the repair partitions to the array, after preparing its rmw and resync settings when a fast
 * repair meets a parity level.
 */
#include "task/subtask/raid_repair.h"

#include "util/log.h"
#include "zelo/space_raid.h"

bool RaidRepair::PrepareFastRepair(int& hintsChanged) const {
  const char* md = MdPath().c_str();
  // Zero counts as a failure here too, unlike in the calls below.
  if (RAIDEnableRMW(md, 0) <= 0) {
    ZLOG(LOG_ERR, "failed disable rmw on %s", md);
    return false;
  }
  if (RAIDAllowRMWRemove(md) < 0) {
    ZLOG(LOG_ERR, "failed remove rmw file of %s", md);
    return false;
  }
  // Returning here leaves hintsChanged at 0, so a later failed add has no hints to reset.
  if (ZELOFastRepairConfigAutoScrubbingGet() != 1) return true;
  hintsChanged = RAIDEnableFastRequestedResync(md, 1);
  if (hintsChanged < 0) {
    ZLOG(LOG_ERR, "Failed to adjust requested resync hints [%s]", md);
    RAIDEnableFastRequestedResync(md, 0);
    return false;
  }
  return true;
}

bool RaidRepair::Start() {
  if (!IsValid()) return false;
  // The levels are tested as bits, so one mask covers all three.
  const bool parityArray = (raid->raid->level & (RAID_TYPE_5 | RAID_TYPE_6 | RAID_TYPE_K6)) != 0;
  int hintsChanged = 0;
  if (fastRepair && parityArray && !PrepareFastRepair(hintsChanged)) return false;
  if (!AddToArray(partitions.list)) {
    if (hintsChanged != 0) RAIDEnableFastRequestedResync(MdPath().c_str(), 0);
    return false;
  }
  if (fastRepair) SpaceFastRepairFeedHintsStart(space->space);
  return true;
}
