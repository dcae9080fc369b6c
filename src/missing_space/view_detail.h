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

inline int CountMembers(const std::vector<RaidDevRecord>& members, bool (*inClass)(const RaidDevRecord&)) {
  return static_cast<int>(std::count_if(members.begin(), members.end(), inClass));
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
