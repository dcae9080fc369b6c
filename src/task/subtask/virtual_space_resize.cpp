/*
 * Resizes all virtual spaces in one call and sets the started flag only on success, so a failed
 * resize never looks done.
 */
#include "task/subtask/virtual_space_resize.h"

#include "util/log.h"
#include "zelo/space_raid.h"

bool VirtualSpaceResize::Start() {
  if (!IsValid()) return false;
  _vspace_resize_req_ request{};
  request.space = space->space;
  if (ZELOVSpaceResizeAll(&request, 0, nullptr) < 0) {
    ZLOG(LOG_ERR, "failed to resize virtual space for [%s]", space->space->reference_path);
    return false;
  }
  started_ = true;
  return true;
}
