// Taking over, after a restart, the build of a long RAID operation that was interrupted while
// its arrays rebuilt.
#include "space_lib/space_lib.h"
#include "space_lib/detail.h"

#include <unistd.h>

#include "util/log.h"
#include "zelo/buildfile.h"
#include "zelo/raid.h"
#include "zelo/space_build.h"

namespace ZELO::QMX::STORAGE_MANAGER {

using space_lib_detail::ProgressPointer;

namespace {

constexpr int kRebuildWaitMode = 3;

// Repair, replacement, expansions, migrations (to RAID 5 with a spare excepted), finishing an
// unfinished hybrid-RAID expansion, partition replacement, conversion to a pool and migration
// to the second hybrid-RAID level.
bool IsRestorableTask(int task) {
  switch (task) {
    case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 23: case 25: case 26: case 27:
      return true;
    default:
      return false;
  }
}

bool IsRaidBuildStep(int step) {
  return step == SPACE_STEP_RAID_CREATE || step == SPACE_STEP_RAID_BUILD || step == SPACE_STEP_RAID_SYNC;
}

bool IsCacheRepair(const _space_build_obj_* record) {
  return record->ref_type == SPACE_REF_SSD_CACHE && record->building_task == SPACE_TASK_REPAIR;
}

bool WaitForRebuild(const _space_build_obj_* record) {
  if (QLIBCSzListCount(record->devices) < 2) {
    const char* device = QLIBCSzListGet(record->devices, 0);
    if (RAIDRebuildingWait(device, kRebuildWaitMode) < 0) {
      ZLOG(LOG_ERR, "RAID '%s' rebuilding err. Stop waiting", device);
      return false;
    }
    return true;
  }
  if (RAIDRebuildingMultiWait(record->devices) < 0) {
    ZLOG(LOG_ERR, "Multiple RAID rebuilding err. Stop waiting");
    return false;
  }
  return true;
}

// Waits out the rebuild of a restorable record, between the SSD-cache repair hooks.
bool RestoreRecord(_space_build_obj_* record) {
  if (QLIBCSzListCount(record->devices) < 1) {
    ZLOG(LOG_ERR, "no building devices");
    return false;
  }
  if (!IsRestorableTask(record->building_task)) {
    ZLOG(LOG_DEBUG, "not restorable building task - %d in this version", static_cast<int>(record->building_task));
    return false;
  }
  if (!IsRaidBuildStep(record->building_step)) {
    ZLOG(LOG_DEBUG, "not restorable building step - %d in this version", static_cast<int>(record->building_step));
    return false;
  }
  if (IsCacheRepair(record) && ZELOSpaceSSDCacheRepairPreHook(record->path) < 0)
    ZLOG(LOG_ERR, "Failed to execute reapir prehook on %s", record->path);
  ZLOG(LOG_WARNING, "[Info] Restored space building file on [%s] (%s)", record->reuse_id,
       QLIBCSzListGet(record->devices, 0));
  ZELOSpaceBuildFileCommit(record);
  if (!WaitForRebuild(record)) return false;
  if (IsCacheRepair(record) && ZELOSpaceSSDCacheRepairPostHook(record->second_path) < 0)
    ZLOG(LOG_ERR, "Failed to execute repair posthook on %s", record->second_path);
  return true;
}

}  // namespace

bool Space::RestoreBuildingTask(_space_build_obj_* record) {
  if (!record) {
    ZLOG(LOG_ERR, "bad paramters");
    return false;
  }
  ProgressPointer progress(record);
  record->pid = getpid();  // from now on the build file names this process
  ZELOSpaceBuildFileSet(record);
  const bool restored = RestoreRecord(record);
  ZELOSpaceBuildFileRemove(record);
  return restored;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
