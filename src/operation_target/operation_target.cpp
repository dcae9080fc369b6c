/*
 * Builds a set of drive targets from one path or a list and registers it through the process-wide
 * TargetMgr. A successful call stores a copy of the set in the handle, and the release call later
 * gives back exactly that set.
 */
#include "operation_target/operation_target.h"

#include "operation_target/target_mgr.h"
#include "util/log.h"

using ZELO::QMX::STORAGE_MANAGER::OperationTarget::TargetInfo;
using ZELO::QMX::STORAGE_MANAGER::OperationTarget::TargetMgr;

struct TargetInfoWrapper {
  TargetInfo info;
};

namespace {

int RegisterTargetInfo(TargetInfoWrapper** handle, const TargetInfo& info) {
  if (!handle || *handle) {
    ZLOG(LOG_ERR, "Bad parameters");
    return -1;
  }
  int result = TargetMgr::GetTargetMgr()->CheckAndRegister(info);
  // Only 1 creates a handle. Occupied (0) and error (-1) leave it null, and the exported functions
  // turn both into -1.
  if (result == 1) *handle = new TargetInfoWrapper{info};
  return result;
}

}  // namespace

int ZELOStgOperationTargetRegisterDisk(TargetInfoWrapper** handle, const char* path) {
  if (!path) {
    ZLOG(LOG_ERR, "Bad parameters");
    return -1;
  }
  TargetInfo info;
  if (!info.AddDisk(path)) {
    ZLOG(LOG_ERR, "Failed to prepare target info");
    return -1;
  }
  return RegisterTargetInfo(handle, info) == 1 ? 0 : -1;
}

int ZELOStgOperationTargetRegisterDiskList(TargetInfoWrapper** handle, QLIBSZLIST* paths) {
  if (!paths) {
    ZLOG(LOG_ERR, "Bad parameters");
    return -1;
  }
  TargetInfo info;
  if (!info.AddDisk(paths)) return -1;  // only a null list, refused above
  // A list without usable entries gives an empty set, which can still register and return 0 with a
  // handle.
  return RegisterTargetInfo(handle, info) == 1 ? 0 : -1;
}

void ZELOStgOperationTargetRelease(TargetInfoWrapper** handle) {
  if (!handle || !*handle) return;
  TargetMgr::GetTargetMgr()->Release((*handle)->info);
  delete *handle;
  *handle = nullptr;
}
