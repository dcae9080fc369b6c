#pragma once
// The per-process registry of operation targets. A set of targets is registered all or none
// under the platform's space lock 12, so that two processes never each take part of an
// overlapping set.
#include <sys/types.h>

#include "operation_target/target_info.h"

namespace ZELO::QMX::STORAGE_MANAGER::OperationTarget {

// One target through its lock file.
class TargetUnit {
 public:
  [[nodiscard]] static bool Register(const TargetId& id);
  [[nodiscard]] static bool Release(const TargetId& id);
  [[nodiscard]] static bool IsRegistered(const TargetId& id);
};

class TargetMgr {
 public:
  static TargetMgr* GetTargetMgr();

  // 0 when the space lock was taken, -1 when not; the id is stored either way.
  int CheckLock(int* lockId);
  // Releases a taken space lock; the id becomes -1.
  void CheckUnlock(int* lockId);

  [[nodiscard]] bool Register(const TargetId& id);
  void Release(const TargetId& id);
  // True when some target of the set is held by anyone.
  [[nodiscard]] bool IsRegistered(const TargetInfo& info);
  // All targets, or none: on false nothing this call took is left held.
  [[nodiscard]] bool Register(const TargetInfo& info);
  void Release(const TargetInfo& info);
  // 1 all registered, 0 some target occupied, -1 error (nothing registered).
  int CheckAndRegister(const TargetInfo& info);

 private:
  explicit TargetMgr(pid_t pid) : pid_(pid) {}
  pid_t pid_;  // the process that made the registry; informational
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::OperationTarget
