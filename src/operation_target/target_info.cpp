#include "operation_target/target_info.h"

#include <map>
#include <tuple>

#include "operation_target/sem_lock.h"
#include "util/log.h"
#include "zelo/disk.h"

namespace ZELO::QMX::STORAGE_MANAGER::OperationTarget {

namespace {

const std::map<TargetType, std::string> targetTypePrefixMap = {{TARGET_TYPE_DISK, "disk_"}};

}  // namespace

TargetId::TargetId(TargetType type, int number) : type_(type), number_(number) {}

TargetId::TargetId(TargetType type, const std::string& name) : type_(type), number_(0), name_(name) {}

bool TargetId::operator<(const TargetId& other) const {
  // std::string compares bytes as unsigned, the shorter text first when one is a prefix.
  return std::tie(type_, number_, name_) < std::tie(other.type_, other.number_, other.name_);
}

std::string TargetId::toString() const {
  auto prefix = targetTypePrefixMap.find(type_);
  if (prefix == targetTypePrefixMap.end()) {
    ZLOG(LOG_ERR, "BUG: Cannot find type string");
    return std::string();
  }
  std::string name = prefix->second;
  if (number_ != 0) name += std::to_string(number_);
  return name + name_;
}

bool TargetInfo::AddDisk(const char* path) {
  if (!path) {
    ZLOG(LOG_ERR, "Bad parameters");
    return false;
  }
  char drive[32] = {};
  // The drive name becomes part of a lock path: it must stay one component of the directory.
  if (DiskPartitionNumRemove(ZELODiskDevPrefixSkip(path), drive, sizeof(drive)) < 0 ||
      !SemLock::IsValidLockName(drive)) {
    ZLOG(LOG_ERR, "Failed to get disk name %s", path);
    return false;
  }
  ids_.insert(TargetId(TARGET_TYPE_DISK, std::string(drive)));
  return true;
}

bool TargetInfo::AddDisk(QLIBSZLIST* paths) {
  if (!paths) {
    ZLOG(LOG_ERR, "Bad parameters");
    return false;
  }
  // A path that names no drive is skipped; its own log line stands.
  for (int i = 0; i < QLIBCSzListCount(paths); ++i) (void)AddDisk(QLIBCSzListGet(paths, i));
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::OperationTarget
