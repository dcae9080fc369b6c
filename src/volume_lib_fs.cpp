// The file system of a mounted volume.
#include "volume_lib.h"

#include "zelo/volume_conf.h"

namespace ZELO::QMX::STORAGE_MANAGER {

// Stores the fallback usage before any check, so an early return leaves total at 1, not 0; on
// success used is total minus free bytes.
bool Volume::GetVolumeFSInfo(const char* path, _tag_volume_usage& usage, FS_INFO** info) {
  usage = _tag_volume_usage{0, 1, 1, 0};
  if (!path || !info) return false;
  if (FSInfoGet(path, info) <= 0 || !*info) return false;
  const FS_INFO& fs = **info;
  usage = _tag_volume_usage{fs.total_bytes - fs.free_bytes, fs.total_bytes, fs.total_inodes, fs.free_inodes};
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
