#pragma once
// What the files of the drive unit share.
#include <map>
#include <string>

#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER {
class Space;
}

namespace ZELO::QMX::STORAGE_MANAGER::disk_lib_detail {

// The spaces of a caller's list by the drives their arrays' members are on, found in one pass
// over the list for a whole listing: each drive's space is the first of the list that holds it,
// as a search of the list by the drive finds it.
class DriveHolders {
 public:
  explicit DriveHolders(Space& space);
  // The space that holds the drive (device path), or null.
  _space_info_* Of(const char* devicePath) const;

 private:
  std::map<std::string, _space_info_*> byDrive_;
};

// The cache directory of a drive ("/run/zelostorage/disks/sda"), a system path. A name from a
// platform record or a caller's path becomes part of that path only when it is a plain drive
// name (letters, digits, "_" and "-", at most 31 characters): anything else could name another
// directory, which the listing reads and the test status deletes from. False, logged, otherwise.
[[nodiscard]] bool DriveCacheDir(const std::string& driveName, std::string& dir);

// The progress of the drive's secure erase from its cache files: 0 with "<n>%", or -1 with "0%"
// when a file cannot be opened, the name is null or names no cache directory.
int GetDiskEraseProgress(const char* driveName, std::string& progress);

// The tests the platform says run on a drive, each asked once.
struct RunningTests {
  bool performance = false;
  bool smart = false;
  bool ihm = false;
};
RunningTests RunningTestsOf(const char* devicePath);

// Disk::DiskTestingStatusGet with the running tests already asked.
bool TestingStatus(const char* devicePath, const RunningTests& tests, std::string& testingType, std::string& progress);

}  // namespace ZELO::QMX::STORAGE_MANAGER::disk_lib_detail
