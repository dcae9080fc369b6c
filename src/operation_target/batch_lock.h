#pragma once
// Pool batch locks: a caller outside the library holds a storage pool's batch lock while it
// works on that pool; another process taking the same lock waits or fails. Nothing inside
// the library takes them.
#include <string>

#include "zelo/space.h"

// One held batch lock; opaque to callers.
struct LockInfoWrapper;

class Locker {
 public:
  // "pool_batch_" and the reuse id.
  static std::string GetPoolLockId(int reuseId);
  // 0 when the lock of the reuse id was taken within wait seconds (-1 without limit) and
  // stored in *handle, which must hold null; -1 otherwise.
  static int Lock(LockInfoWrapper** handle, int reuseId, int wait);
  // Releases and frees the handle's lock; a null handle is left alone.
  static void Unlock(LockInfoWrapper** handle);
};

// The batch lock of the pool behind a space (an SSD cache: the pool of the volume it serves),
// waiting wait seconds (-1 without limit). 0 or -1, with the platform error set.
int ZELOStgPoolBatchLockTimeout(LockInfoWrapper** handle, _space_info_* space, int wait);
int ZELOStgPoolBatchLock(LockInfoWrapper** handle, _space_info_* space);
// The batch lock of the space of that reference type at path, without limit.
int ZELOStgPoolBatchLockByPath(LockInfoWrapper** handle, _space_reference_type_ type, const std::string& path);
// The batch lock of a reuse-id text ("reuse_3"), without limit.
int ZELOStgPoolBatchLockByReuseId(LockInfoWrapper** handle, const char* reuseId);
void ZELOStgPoolBatchUnlock(LockInfoWrapper** handle);
