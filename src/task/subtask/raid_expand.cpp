/*
 * Grows an array in two moves, adding the partitions and then raising the device count. Both
 * Start() and IsStarted() look at the array, so a step interrupted between the moves can be
 * started again.
 */
#include "task/subtask/raid_expand.h"

#include <string>
#include <vector>

#include "task/subtask/subtask_util.h"
#include "util/log.h"
#include "util/raid_utils.h"
#include "zelo/space_raid.h"

bool RaidExpand::IsStarted() const {
  if (!IsValid()) return false;
  for (const PartitionEntity& part : partitions.entities) {
    const int status = GetPartStatusInRaid(MdPath(), part.path);
    // A spare was added but not yet activated by the raised count, so Start() still has work to
    // do.
    if (status == kPartNotInRaid || status == RAID_DISK_SPARE) return false;
  }
  return true;
}

bool RaidExpand::Start() {
  if (!IsValid()) return false;
  std::vector<std::string> absent;
  for (const PartitionEntity& part : partitions.entities) {
    if (GetPartStatusInRaid(MdPath(), part.path) == kPartNotInRaid) absent.push_back(part.path);
  }
  if (!absent.empty()) {
    SzListHolder list = MakeSzList(absent);
    if (!list || !AddToArray(list.get())) return false;
  }
  // Counts all partitions, not just the absent ones: if 1 of 3 was added before a restart, absent
  // holds 2 but the count is still 3.
  const int count = QLIBCSzListCount(partitions.list);
  if (RAIDDevCountChange(MdPath().c_str(), count) < 0) {
    ZLOG(LOG_ERR, "Failed to change disk count (%d) of RAID [%s]", count, MdPath().c_str());
    return false;
  }
  Settle();
  startedHere_ = true;
  return true;
}

void RaidExpand::Settle() const {
  RAIDSysfsPolicyApply(MdPath().c_str(), ZELOSpaceIsAllowPoolEnableSkipCopy(space->space));
  ZELOSpaceMapFileDump();
}

bool RaidExpand::Wait() {
  if (!startedHere_ && IsValid()) Settle();
  return MdRaidSubTask::Wait();
}
