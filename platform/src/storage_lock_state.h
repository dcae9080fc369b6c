#pragma once
// What the stand-in's storage locks tell its other families.
#include <string>

namespace zelo::sim {

enum class LockHolder { kNone, kThisProcess, kOtherProcess };

// Who holds the lock backed by the file at systemPath.
LockHolder HolderOfLock(const std::string& systemPath);

}  // namespace zelo::sim
