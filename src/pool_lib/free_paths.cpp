// Paths for spaces about to be made, reserved through the platform's resource allocator so that
// two creations never get the same one.
#include <string>

#include "pool_lib/pool_lib.h"
#include "util/log.h"
#include "zelo/space_resource.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kPathCapacity = 4096;

bool AcquirePath(int kind, std::string& path) {
  char buffer[kPathCapacity] = {};
  if (ZELOStgCoreResourceAcquire(kind, 1, 0, buffer, sizeof(buffer)) < 0) return false;
  path = buffer;
  return true;
}

}  // namespace

bool Pool::FindUnsedPoolPath(std::string& path) {
  if (AcquirePath(STG_RESOURCE_VG, path)) return true;
  ZLOG(LOG_ERR, "Failed to get acquire pool id");
  return false;
}

bool Pool::FindUnsedUnusedSpacePath(std::string& path) {
  if (AcquirePath(STG_RESOURCE_MD, path)) return true;
  ZLOG(LOG_ERR, "failed to acquire RAID path");
  return false;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
