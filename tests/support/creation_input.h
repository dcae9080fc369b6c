#pragma once
// Creation inputs for Space::Create as the request validator leaves them, for drives of the
// simulated NAS.
#include <string>
#include <vector>

#include "space_input.h"
#include "support/sim_nas.h"

namespace zelo::test {

// The device paths of drive names ("sdb" -> "/dev/sdb").
inline std::vector<std::string> DrivePaths(const std::vector<std::string>& drives) {
  std::vector<std::string> paths;
  for (const std::string& drive : drives) paths.push_back("/dev/" + drive);
  return paths;
}

// An input of that type and level on the drives of the list, which stays the caller's.
inline ZELO::QMX::STORAGE_MANAGER::CREATE_SPACE_INPUT CreationInput(_space_reference_type_ type, _tag_raid_type_ level,
                                                                    QLIBSZLIST* disks,
                                                                    _space_dev_type_ devType = SPACE_DEV_RAID) {
  ZELO::QMX::STORAGE_MANAGER::CREATE_SPACE_INPUT input{};
  input.refType = type;
  input.devType = devType;
  input.raidType = level;
  input.limitNum = 24;
  input.disks = disks;
  return input;
}

}  // namespace zelo::test
