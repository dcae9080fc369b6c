#pragma once
// HASpaceStatus: for the high-availability package, what kind of space a status name belongs
// to and how grave the repair it calls for is. Reads the pool, SSD-cache and volume status
// tables only.
#include <string>

namespace ZELO::QMX::STORAGE_MANAGER {

struct SpaceRepairInfo {
  unsigned int space_kind : 2;  // 0 none, 1 storage pool, 2 SSD cache, 3 volume
  int repair_level;             // 0 none, 1 degraded, 2 lost or crashed, 3 can reassemble, 4 not optimised
};

class HASpaceStatus {
 public:
  HASpaceStatus() = delete;

  // The status name as the status objects carry it ("pool_crashed"); summary names and
  // block-LUN statuses are not recognised and give {0, 0}, as does a status that calls for no
  // repair. An empty name is logged and gives {0, 0}.
  static SpaceRepairInfo SpaceRepairInfoGet(const std::string& status);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
