#pragma once
// Volume: the operations on volumes (file systems on spaces) that the web-API modules, the
// space operations and the task engine call. All members are static.
#include <string>

#include "storage_util.h"

struct FS_INFO;

namespace ZELO::QMX::STORAGE_MANAGER {

// The usage of a mounted volume.
struct _tag_volume_usage {
  unsigned long long used;
  unsigned long long total;
  unsigned long long total_inodes;
  unsigned long long free_inodes;
};

class Volume {
 public:
  // The file system mounted at path: true, usage filled and *info the platform's record (the
  // caller frees it with FSInfoFree); false with usage {0, 1, 1, 0} when it cannot be read.
  [[nodiscard]] static bool GetVolumeFSInfo(const char* path, _tag_volume_usage& usage, FS_INFO** info);

  // Grows the file system of the volume mounted at volumePath over the part of its device it
  // does not use yet, reporting step 7 through util's progress record. True also when the
  // platform finds nothing to grow; false when the volume's SSD cache is missing or a lookup
  // or the growth fails.
  [[nodiscard]] static bool ExpandFSUnallocated(const std::string& volumePath, StorageUtil& util);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
