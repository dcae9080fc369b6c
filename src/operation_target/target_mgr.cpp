#include "operation_target/target_mgr.h"

#include <unistd.h>

#include <vector>

#include "operation_target/sem_lock.h"
#include "util/log.h"
#include "zelo/storage_core.h"

namespace ZELO::QMX::STORAGE_MANAGER::OperationTarget {

namespace {

// A registration waits this long for the space lock, and each target lock is tried for one
// second: a target held outside the space lock fails the registration instead of blocking it.
constexpr int kCheckLockWait = 10;
constexpr int kTargetLockWait = 1;

}  // namespace

bool TargetUnit::Register(const TargetId& id) { return SemLock::Lock(id.toString(), kTargetLockWait); }

bool TargetUnit::Release(const TargetId& id) { return SemLock::Unlock(id.toString()); }

bool TargetUnit::IsRegistered(const TargetId& id) { return SemLock::IsLocked(id.toString()); }

TargetMgr* TargetMgr::GetTargetMgr() {
  static TargetMgr* instance = new TargetMgr(getpid());  // made once, thread-safe; lives to unloading
  return instance;
}

int TargetMgr::CheckLock(int* lockId) {
  *lockId = ZELOSpaceLock(ZELO_SPACE_LOCK_OPERATION_TARGET, kCheckLockWait);
  return *lockId < 0 ? -1 : 0;
}

void TargetMgr::CheckUnlock(int* lockId) {
  if (*lockId >= 0) ZELOSpaceUnLock(*lockId);
  *lockId = -1;
}

bool TargetMgr::Register(const TargetId& id) {
  if (TargetUnit::Register(id)) return true;
  ZLOG(LOG_ERR, "Failed to register %s", id.toString().c_str());
  return false;
}

void TargetMgr::Release(const TargetId& id) {
  if (!TargetUnit::Release(id)) ZLOG(LOG_ERR, "Failed to release %s", id.toString().c_str());
}

bool TargetMgr::IsRegistered(const TargetInfo& info) {
  for (const TargetId& id : info.GetTargetIds()) {
    if (TargetUnit::IsRegistered(id)) {
      ZLOG(LOG_ERR, "Target %s is occupied", id.toString().c_str());
      return true;
    }
  }
  return false;
}

bool TargetMgr::Register(const TargetInfo& info) {
  std::vector<const TargetId*> taken;
  for (const TargetId& id : info.GetTargetIds()) {
    if (!Register(id)) {
      // Undo in reverse order of taking, so the set is left as if never touched.
      for (auto it = taken.rbegin(); it != taken.rend(); ++it) Release(**it);
      return false;
    }
    taken.push_back(&id);
  }
  return true;
}

void TargetMgr::Release(const TargetInfo& info) {
  int lockId = -1;
  if (CheckLock(&lockId) < 0) ZLOG(LOG_ERR, "Failed to get check lock");
  for (const TargetId& id : info.GetTargetIds()) Release(id);
  CheckUnlock(&lockId);
}

int TargetMgr::CheckAndRegister(const TargetInfo& info) {
  int lockId = -1;
  if (CheckLock(&lockId) < 0) {
    ZLOG(LOG_ERR, "Failed to get check lock");
    return -1;
  }
  int result = 1;
  if (IsRegistered(info)) {
    result = 0;
  } else if (!Register(info)) {
    ZLOG(LOG_ERR, "Failed to get some targets");
    result = -1;
  }
  CheckUnlock(&lockId);
  return result;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::OperationTarget
