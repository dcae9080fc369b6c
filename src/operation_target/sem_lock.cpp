/*
 * Maps a lock name to a file in one directory, locks that file through the platform and remembers
 * the returned id in a process-wide map. Unlock works from that map alone, while IsLocked asks the
 * platform by path and so also sees locks of other processes. Lock reports its outcome twice, as
 * the return value and as the platform error.
 */
#include "operation_target/sem_lock.h"

#include "util/log.h"
#include "zelo/qlibc.h"
#include "zelo/storage_core.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER::OperationTarget {

std::map<std::string, int> SemLock::_semIdMap;

namespace {

const char kLockDir[] = "/run/space/lock/operation_target";
constexpr size_t kMaxLockName = 64;

const std::string& LockPathPrefix() {
  static const std::string prefix = std::string(kLockDir) + "/";  // initialised once, thread-safe
  return prefix;
}

int PlatformErrorOf(int storageError) {
  switch (storageError) {
    case ZELO_STORAGE_ERR_LOCK_TIMEOUT: return QLIBC_ERR_LOCK_TIMEOUT;
    case ZELO_STORAGE_ERR_LOCK_FAILED: return QLIBC_ERR_LOCK_FAILED;
    default: return QLIBC_ERR_LOCK_PENDING;
  }
}

}  // namespace

bool SemLock::IsValidLockName(const std::string& name) {
  // A NUL is refused because c_str() would end the path there, so two different names could share
  // one file. The ".." test matches anywhere, so "a..b" fails too; 64 bytes pass, 65 do not.
  return !name.empty() && name != "." && name.size() <= kMaxLockName && name.find('/') == std::string::npos &&
         name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

std::string SemLock::GetLockPath(const std::string& name) { return LockPathPrefix() + name; }

bool SemLock::CreateLockDir() {
  // mkdir runs outside the stand-in's path resolution, so it gets the resolved directory.
  return QLIBCExec("/bin/mkdir", "-p", zelo::SysPath(kLockDir).c_str(), nullptr) == 0;
}

bool SemLock::Lock(const std::string& name, int wait) {
  QLIBCErrSetEx(QLIBC_ERR_LOCK_PENDING, __FILE__, __LINE__);
  if (!IsValidLockName(name)) {
    ZLOG(LOG_ERR, "Bad lock name [%s]", name.c_str());
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return false;
  }
  // With -p an existing directory counts as success, so this can run before each lock.
  if (!CreateLockDir()) {
    ZLOG(LOG_ERR, "Failed to create lock folder");
    return false;
  }
  int id = ZELOStorageLockByFile(GetLockPath(name).c_str(), wait);
  if (id < 0) {
    QLIBCErrSetEx(PlatformErrorOf(ZELOStorageErrGet()), __FILE__, __LINE__);
    return false;
  }
  // Recorded only once the lock is held, so a failed attempt leaves no entry for Unlock to find.
  _semIdMap[name] = id;
  QLIBCErrSetEx(0, __FILE__, __LINE__);
  return true;
}

bool SemLock::Unlock(const std::string& name) {
  auto held = _semIdMap.find(name);
  if (held == _semIdMap.end()) {
    ZLOG(LOG_ERR, "Try to unlock locks that doesn't belongs to me: %s", name.c_str());
    return false;
  }
  int id = held->second;
  // The id is copied first because erase invalidates the iterator. The entry goes before the
  // platform answers, so a second Unlock of the name returns false even if this release is
  // refused.
  _semIdMap.erase(held);
  // A lock this process did not take itself (one inherited from a parent) is refused by the
  // platform: report it rather than claim a release that did not happen.
  return ZELOStorageUnLock(id) >= 0;
}

bool SemLock::IsLocked(const std::string& name) {
  if (!IsValidLockName(name)) {
    ZLOG(LOG_ERR, "Bad lock name [%s]", name.c_str());
    // Doubt counts as held, here and when the state query fails: TargetMgr then reports the target
    // as occupied instead of trying to take it.
    return true;
  }
  const std::string path = GetLockPath(name);
  _storage_lock_state_ state{};
  if (ZELOStorageLockGet(path.c_str(), &state) >= 0) return state.unlocked == 0;
  if (ZELOStorageErrGet() == ZELO_STORAGE_ERR_NO_LOCK) return false;
  ZLOG(LOG_ERR, "Failed to get lock info of %s", path.c_str());
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::OperationTarget
