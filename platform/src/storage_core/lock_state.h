#pragma once
// What the stand-in's storage locks tell its other families.
#include <string>

namespace zelo::sim {

enum class LockHolder { kNone, kThisProcess, kOtherProcess };

// Who holds the lock backed by the file at systemPath.
LockHolder HolderOfLock(const std::string& systemPath);

// Locks by file for the stand-in's own families, as ZELOStorageLockByFile and ZELOStorageUnLock
// take and release them but without a call of their own; the file's directory is created.
// A lock id, or -1 with the storage error set.
int TakeFileLock(const std::string& systemPath, int wait);
int ReleaseFileLock(int id);

}  // namespace zelo::sim
