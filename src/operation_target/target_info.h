#pragma once
// Operation targets: the things an operation is about to change (today only drives), named
// so that every process derives the same lock name for the same target.
#include <set>
#include <string>

#include "zelo/qlibc.h"

namespace ZELO::QMX::STORAGE_MANAGER::OperationTarget {

enum TargetType : int {
  TARGET_TYPE_DISK = 0,
};

class TargetId {
 public:
  TargetId(TargetType type, int number);
  TargetId(TargetType type, const std::string& name);

  bool operator<(const TargetId& other) const;
  bool operator==(const TargetId& other) const = default;

  // The lock name: the kind's prefix, the number when not 0, the name. Empty for a kind
  // without prefix.
  std::string toString() const;

 private:
  TargetType type_;
  int number_;
  std::string name_;
};

class TargetInfo {
 public:
  // Adds the drive target of a device path (/dev/sdb5 and /dev/sdb name the same drive).
  [[nodiscard]] bool AddDisk(const char* path);
  // Adds the drive of each entry; entries that name no drive are skipped. False only for null.
  [[nodiscard]] bool AddDisk(QLIBSZLIST* paths);
  const std::set<TargetId>& GetTargetIds() const { return ids_; }

 private:
  std::set<TargetId> ids_;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::OperationTarget
