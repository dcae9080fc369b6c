#pragma once
// What the view files of the missing_space unit share: the classes of member records.
#include <algorithm>
#include <vector>

#include "missing_space_util/missing_space_util.h"

namespace ZELO::QMX::STORAGE_MANAGER {

// Recorded in use, and gone now.
[[nodiscard]] inline bool IsMissingDrive(const RaidDevRecord& dev) { return dev.missing && dev.in_use; }
// Recorded in use, and present.
[[nodiscard]] inline bool IsConnectedDrive(const RaidDevRecord& dev) { return !dev.missing && dev.in_use; }
// Present, in use or not.
[[nodiscard]] inline bool CanAssembleDrive(const RaidDevRecord& dev) { return !dev.missing; }
[[nodiscard]] inline bool IsInUseDrive(const RaidDevRecord& dev) { return dev.in_use; }

inline std::vector<const RaidInfoRecord*> AddressesOf(const std::vector<RaidInfoRecord>& raids) {
  std::vector<const RaidInfoRecord*> addresses;
  for (const RaidInfoRecord& raid : raids) addresses.push_back(&raid);
  return addresses;
}

// The member slots of the arrays in the class (an array listed twice counts twice).
inline int CountMembers(const std::vector<const RaidInfoRecord*>& raids, bool (*inClass)(const RaidDevRecord&)) {
  int count = 0;
  for (const RaidInfoRecord* raid : raids) {
    count += static_cast<int>(
        std::count_if(raid->devs.begin(), raid->devs.end(), [&](const auto& slot) { return inClass(slot.second); }));
  }
  return count;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
