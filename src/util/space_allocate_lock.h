#pragma once
// Storage lock 256 for one scope, waited for without limit: creations, allocations and
// deployments of spaces take turns across the processes of the unit.
#include "util/log.h"
#include "util/storage_lock.h"

namespace ZELO::QMX::STORAGE_MANAGER {

class SpaceAllocateLock {
 public:
  static constexpr int kSpaceAllocateLock = 256;

  SpaceAllocateLock() : lock_(kSpaceAllocateLock, -1) {
    if (!lock_.Held()) {
      ZLOG(LOG_ERR, "failed to lock space allocate, zeloerr=[0x%04X %s:%d]", ZELOStorageErrGet(),
           ZELOStorageErrFileGet(), ZELOStorageErrLineGet());
    }
  }
  [[nodiscard]] bool Held() const { return lock_.Held(); }

 private:
  ScopedStorageLock lock_;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
