/*
 * Does its whole work in Start(), where started_ becomes true only once the growth has succeeded.
 */
#include "task/subtask/expand_child_volume_unallocated.h"

#include "space_lib/space_lib.h"
#include "util/log.h"

using ZELO::QMX::STORAGE_MANAGER::Space;

bool ExpandChildVolumeUnallocated::Start() {
  if (!IsValid()) return false;
  space->Refresh();
  started_ = false;
  if (!Space::ExpandPoolChildUnalloc(space->space, progress_)) {
    // The record can be null after Refresh(), so the message falls back to the uuid.
    ZLOG(LOG_ERR, "failed to expand child volume unallocated for [%s]", space->space ? SpacePath() : space->uuid.c_str());
    return false;
  }
  started_ = true;
  return true;
}
