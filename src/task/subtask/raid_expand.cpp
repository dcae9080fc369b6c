#include "task/subtask/raid_expand.h"

#include <memory>

#include "util/log.h"
#include "util/raid_utils.h"
#include "zelo/space_raid.h"

namespace {

using SzList = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;

}  // namespace

bool RaidExpand::IsStarted() const {
  if (!IsValid()) return false;
  for (const PartitionEntity& part : partitions.entities) {
    const int status = GetPartStatusInRaid(MdPath(), part.path);
    if (status == kPartNotInRaid || status == RAID_DISK_SPARE) return false;
  }
  return true;
}

bool RaidExpand::Start() {
  if (!IsValid()) return false;
  SzList missing(QLIBCSzListAlloc(16), QLIBCSzListFree);
  QLIBSZLIST* raw = missing.get();
  for (const PartitionEntity& part : partitions.entities) {
    if (raw && GetPartStatusInRaid(MdPath(), part.path) == kPartNotInRaid) QLIBCSzListPush(&raw, part.path.c_str());
  }
  if (raw != missing.get()) {  // a push may move the list
    (void)missing.release();
    missing.reset(raw);
  }
  if (!raw || (QLIBCSzListCount(raw) > 0 && !AddToArray(raw))) return false;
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
