#pragma once
// One storage lock of the platform, held for a scope.
#include "util/durable_dir.h"
#include "zelo/storage_core.h"
#include "zelo/sysroot.h"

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

// The platform's lock backed by the file at a system path, held for a scope; the file's
// directory is made first when it is missing.
class ScopedFileLock {
 public:
  // wait: seconds, -1 without time-out.
  ScopedFileLock(const char* directory, const char* file, int wait) {
    if (MakeDurableDir(zelo::SysPath(directory))) id_ = ZELOStorageLockByFile(file, wait);
  }
  ~ScopedFileLock() {
    if (id_ >= 0) ZELOStorageUnLock(id_);
  }
  ScopedFileLock(const ScopedFileLock&) = delete;
  ScopedFileLock& operator=(const ScopedFileLock&) = delete;
  [[nodiscard]] bool Held() const { return id_ >= 0; }

 private:
  int id_ = -1;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
