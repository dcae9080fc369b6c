#include "task/subtask/expand_child_volume_unallocated.h"

#include "task/subtask/storage_core_ops.h"
#include "util/log.h"

bool ExpandChildVolumeUnallocated::Start() {
  if (!IsValid()) return false;
  space->Refresh();
  started_ = false;
  if (!StorageCoreExpandPoolChild(space->space)) {
    ZLOG(LOG_ERR, "failed to expand child volume unallocated for [%s]", space->space ? SpacePath() : space->uuid.c_str());
    return false;
  }
  started_ = true;
  return true;
}
