#pragma once
// Drives registered as operation targets for one scope: while a process holds them, every
// other process that registers them, or asks whether they are idle, finds them taken.
#include "operation_target/operation_target.h"
#include "zelo/qlibc.h"

namespace ZELO::QMX::STORAGE_MANAGER {

class HeldDriveTargets {
 public:
  // Registers every drive of the list, all or none; Held() is false when another process has one.
  explicit HeldDriveTargets(QLIBSZLIST* drives) : held_(ZELOStgOperationTargetRegisterDiskList(&handle_, drives) == 0) {}
  ~HeldDriveTargets() { ZELOStgOperationTargetRelease(&handle_); }
  HeldDriveTargets(const HeldDriveTargets&) = delete;
  HeldDriveTargets& operator=(const HeldDriveTargets&) = delete;
  [[nodiscard]] bool Held() const { return held_; }

 private:
  TargetInfoWrapper* handle_ = nullptr;
  bool held_;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
