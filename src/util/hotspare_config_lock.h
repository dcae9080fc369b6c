#pragma once
// The storage lock 2 that keeps the writers of the hot-spare configuration apart: the platform
// reads its configuration and writes it whole, so two writers without the lock lose a change.

namespace ZELO::QMX::STORAGE_MANAGER {

// Holds the lock for one scope, waiting up to 10 seconds for it; a lock that cannot be had is
// logged, and Held() is false.
class HotSpareConfigLock {
 public:
  HotSpareConfigLock();
  ~HotSpareConfigLock();
  HotSpareConfigLock(const HotSpareConfigLock&) = delete;
  HotSpareConfigLock& operator=(const HotSpareConfigLock&) = delete;
  [[nodiscard]] bool Held() const { return id_ >= 0; }

 private:
  int id_;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
