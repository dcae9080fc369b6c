/*
 * Turns a space, a reference path or a reuse-id text into a numeric pool reuse id and takes the
 * named cross-process lock for that number. The lock functions all end in Locker::Lock, which
 * hands back a heap-allocated wrapper holding the lock name. That name is what the release needs,
 * so a handle must be null before locking and goes through one unlock call, which makes it null
 * again.
 */
#include "operation_target/batch_lock.h"

#include <memory>

#include "operation_target/sem_lock.h"
#include "space_lib/space_lib.h"
#include "util/log.h"
#include "util/space_info_holder.h"
#include "zelo/buildfile.h"
#include "zelo/qlibc.h"
#include "zelo/space.h"

using ZELO::QMX::STORAGE_MANAGER::SpaceInfoHolder;
using ZELO::QMX::STORAGE_MANAGER::OperationTarget::SemLock;

struct LockInfoWrapper {
  std::string lockName;
};

namespace {

constexpr int kWaitWithoutLimit = -1;

int BadParameters() {
  QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
  ZLOG(LOG_ERR, "Bad parameters");
  return -1;
}

// The pool reuse id of a space; 0 for a basic space, which has none. -1 when not found.
int ReuseIdOf(const _space_info_* space) {
  // Basic spaces all map to id 0 and therefore share the one lock "pool_batch_0".
  if (space->dev_type == SPACE_DEV_BASIC) return 0;
  char text[32] = {};
  int id = ZELOSpaceStoagePoolReuseIDGet(space, text, sizeof(text));
  if (id < 0) ZLOG(LOG_ERR, "Failed to get reuse id of %s", space->space_path);
  return id;
}

}  // namespace

std::string Locker::GetPoolLockId(int reuseId) { return "pool_batch_" + std::to_string(reuseId); }

int Locker::Lock(LockInfoWrapper** handle, int reuseId, int wait) {
  // A handle already in use is refused, since overwriting it would lose the name needed to release
  // its lock.
  if (!handle || *handle) return BadParameters();
  const std::string name = GetPoolLockId(reuseId);
  if (!SemLock::Lock(name, wait)) return -1;
  *handle = new LockInfoWrapper{name};
  return 0;
}

void Locker::Unlock(LockInfoWrapper** handle) {
  if (!handle || !*handle) return;
  // Unlock has no result for its caller; a refused release is logged by the stand-in's lock.
  (void)SemLock::Unlock((*handle)->lockName);
  delete *handle;
  *handle = nullptr;
}

int ZELOStgPoolBatchLockTimeout(LockInfoWrapper** handle, _space_info_* space, int wait) {
  if (!space) return BadParameters();
  // Preset, so that a failure ahead of SemLock::Lock does not leave an older success code
  // standing.
  QLIBCErrSetEx(QLIBC_ERR_LOCK_PENDING, __FILE__, __LINE__);
  SpaceInfoHolder served(nullptr, &ZELOSpaceInfoFree);
  if (space->ref_type == SPACE_REF_SSD_CACHE) {
    _space_info_* volume = nullptr;
    // Anything but 1 counts as failure. The result is not yet owned by served here, so it is freed
    // by hand.
    if (ZELOSpaceReferenceGetByCache(space, &volume) != 1) {
      ZELOSpaceInfoFree(volume);
      ZLOG(LOG_ERR, "Failed to get volume space of cache [%s]", space->space_path);
      return -1;
    }
    // served keeps the looked-up volume alive until return; the caller's own space is not freed.
    served.reset(volume);
    space = volume;
  }
  int reuseId = ReuseIdOf(space);
  if (reuseId < 0) {
    QLIBCErrSetEx(QLIBC_ERR_LOCK_PENDING, __FILE__, __LINE__);
    return -1;
  }
  return Locker::Lock(handle, reuseId, wait);
}

int ZELOStgPoolBatchLock(LockInfoWrapper** handle, _space_info_* space) {
  return ZELOStgPoolBatchLockTimeout(handle, space, kWaitWithoutLimit);
}

int ZELOStgPoolBatchLockByPath(LockInfoWrapper** handle, _space_reference_type_ type, const std::string& path) {
  ZELO::QMX::STORAGE_MANAGER::Space space(type, path);
  return ZELOStgPoolBatchLock(handle, space.GetCurrent());
}

int ZELOStgPoolBatchLockByReuseId(LockInfoWrapper** handle, const char* reuseId) {
  if (!reuseId) return BadParameters();
  int id = 0;
  // An empty text where QLIBCSupportRAID() is 0 skips the parse and keeps id 0, the lock basic
  // spaces use. Any other text has to parse.
  if ((*reuseId || QLIBCSupportRAID() != 0) && ZELOSpaceReuseIDParse(reuseId, &id) < 0) {
    ZLOG(LOG_ERR, "Failed to parse reuse id %s", reuseId);
    return -1;
  }
  return Locker::Lock(handle, id, kWaitWithoutLimit);
}

void ZELOStgPoolBatchUnlock(LockInfoWrapper** handle) { Locker::Unlock(handle); }
