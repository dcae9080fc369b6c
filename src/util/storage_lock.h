#pragma once
// One storage lock of the platform, held for a scope.
#include "zelo/storage_core.h"

namespace ZELO::QMX::STORAGE_MANAGER {

class ScopedStorageLock {
 public:
  // wait: seconds, -1 without time-out. Held() tells whether the lock was had.
  ScopedStorageLock(int kind, int wait) : id_(ZELOStorageLock(kind, wait)) {}
  ~ScopedStorageLock() {
    if (id_ >= 0) ZELOStorageUnLock(id_);
  }
  ScopedStorageLock(const ScopedStorageLock&) = delete;
  ScopedStorageLock& operator=(const ScopedStorageLock&) = delete;
  [[nodiscard]] bool Held() const { return id_ >= 0; }

 private:
  int id_;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
