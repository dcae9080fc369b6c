#pragma once
// Volume: the operations on volumes (file systems on spaces) that the web-API modules, the
// space operations and the task engine call. All members are static.
#include <string>

#include "storage_util.h"

namespace ZELO::QMX::STORAGE_MANAGER {

class Volume {
 public:
  // Grows the file system of the volume mounted at volumePath over the part of its device it
  // does not use yet, reporting step 7 through util's progress record. True also when the
  // platform finds nothing to grow; false when the volume's SSD cache is missing or a lookup
  // or the growth fails.
  [[nodiscard]] static bool ExpandFSUnallocated(const std::string& volumePath, StorageUtil& util);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
