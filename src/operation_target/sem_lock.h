#pragma once
// Lock files of operation targets and pool batch locks: one platform file-backed storage lock
// per name under "/run/space/lock/operation_target", held until this process releases it or
// ends.
#include <map>
#include <string>

namespace ZELO::QMX::STORAGE_MANAGER::OperationTarget {

class SemLock {
 public:
  // Takes the lock of name, waiting wait seconds (-1 without limit, 0 once). Sets the
  // platform error: 0 when taken, else 0x2E00 (still held at the end of the wait), 0xF400
  // (could not be locked), 0x0D00 (not a lock name) or 0x8000.
  [[nodiscard]] static bool Lock(const std::string& name, int wait);
  // Releases a lock this process took; false for any other name.
  [[nodiscard]] static bool Unlock(const std::string& name);
  // True when anyone, this process included, holds the lock of name.
  [[nodiscard]] static bool IsLocked(const std::string& name);
  static std::string GetLockPath(const std::string& name);
  [[nodiscard]] static bool CreateLockDir();
  // A lock name is one file name inside the lock directory: not empty, not ".", at most 64
  // bytes, no "/" and no "..".
  [[nodiscard]] static bool IsValidLockName(const std::string& name);

  // Lock name -> platform lock id of every lock this process holds through Lock.
  static std::map<std::string, int> _semIdMap;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::OperationTarget
