#include "task/subtask/raid_expand.h"

#include "util/log.h"
#include "zelo/space_raid.h"

bool RaidExpand::Start() {
  if (!IsValid() || !AddToArray(partitions.list)) return false;
  const int count = QLIBCSzListCount(partitions.list);
  if (RAIDDevCountChange(MdPath().c_str(), count) < 0) {
    ZLOG(LOG_ERR, "Failed to change disk count (%d) of RAID [%s]", count, MdPath().c_str());
    return false;
  }
  RAIDSysfsPolicyApply(MdPath().c_str(), ZELOSpaceIsAllowPoolEnableSkipCopy(space->space));
  ZELOSpaceMapFileDump();
  return true;
}
