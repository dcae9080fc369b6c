// Drives held by an entry, and the entry's faulty drives with the platform's faulty flags.
#include "missing_space/missing_space.h"
#include "space_table_helper/space_table_helper.h"
#include "util/log.h"
#include "zelo/disk.h"
#include "zelo/space_resource.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kPathBuffer = 4096;

// A wanted value of -1 accepts either state, 0 only a cleared flag, and another value only a set
// one. The pattern {-1, -1, 0} thus takes a device whatever its in_use and failed say, as long as
// it is not missing.
bool FlagMatches(int wanted, bool flag) { return wanted == -1 || (wanted != 0) == flag; }

bool Matches(const RaidDevStatus& pattern, const RaidDevRecord& dev) {
  return FlagMatches(pattern.in_use, dev.in_use) && FlagMatches(pattern.failed, dev.failed) &&
         FlagMatches(pattern.missing, dev.missing);
}

}  // namespace

// Gives 1 as soon as one record of the drive fits the pattern, 0 when the entry holds the drive
// but no record fits, and -1 when it does not hold it, has no arrays or the path cannot be reduced
// to a drive. Callers compare with 1, as -1 would pass for true.
int MissingSpace::IsDiskStatusMatched(const std::string& devPath, bool bySerial, const RaidDevStatus& pattern) const {
  if (devPath.empty()) return -1;
  char drive[kPathBuffer] = {0};
  if (DiskPartitionNumRemove(devPath.c_str(), drive, sizeof(drive)) < 0 || raids_.empty()) return -1;
  bool held = false;
  for (const RaidInfoRecord& raid : raids_) {
    for (const auto& [slot, dev] : raid.devs) {
      // The exact path is an extra condition; the drive must still pass IsDiskMatch.
      if (!bySerial && dev.dev_path != devPath) continue;
      if (!SpaceTableHelper::IsDiskMatch(drive, dev)) continue;
      if (Matches(pattern, dev)) return 1;
      // The search goes on, as a later array may hold the same drive in a state that fits.
      held = true;
    }
  }
  return held ? 0 : -1;
}

int MissingSpace::IsDiskFaulty(const std::string& devPath) const {
  std::string serial;
  if (devPath.empty() || !SpaceTableHelper::GetDevSerial(devPath, serial)) return -1;
  return faulty_disks_.count(serial) ? 1 : 0;
}

// The wildcard pattern fits any record of the drive. The second test finds a drive that is
// remembered as faulty by serial though no array record names it any more.
bool MissingSpace::HasDisk(const std::string& devPath) const {
  return IsDiskStatusMatched(devPath, true, RaidDevStatus{-1, -1, -1}) == 1 || IsDiskFaulty(devPath) == 1;
}

// Only adds serials. Merge copies the stored set before calling this, so drives that failed
// earlier get their flag touched again too.
void MissingSpace::UpdateFaultyDisks() {
  for (const RaidInfoRecord& raid : raids_) {
    for (const auto& [slot, dev] : raid.devs) {
      // A drive without a serial could never be found again.
      if (dev.IsValid() && dev.IsFailedDev() && !dev.serial.empty()) faulty_disks_.insert(dev.serial);
    }
  }
  if (faulty_disks_.empty()) return;
  std::set<std::string> paths;
  GetFaultyDiskPaths(paths);
  for (const std::string& path : paths) TouchFaultyFlag(path);
}

void MissingSpace::GetFaultyDiskPaths(std::set<std::string>& paths) const {
  if (faulty_disks_.empty()) return;  // no map of every drive of the unit for an entry with none
  const auto drives = SpaceTableHelper::SharedDiskSerialMap();
  for (const std::string& serial : faulty_disks_) {
    auto drive = drives->find(serial);
    if (drive != drives->end()) paths.insert(drive->second);
  }
}

bool MissingSpace::GetUnusedFaultyDisks(std::set<std::string>& paths) const {
  if (!IsValid()) return false;
  GetFaultyDiskPaths(paths);
  // A faulty drive stays in the result when its records are all missing (0) or when it has none
  // (-1).
  for (auto it = paths.begin(); it != paths.end();) {
    const bool presentMember = IsDiskStatusMatched(*it, true, RaidDevStatus{-1, -1, 0}) == 1;
    it = presentMember ? paths.erase(it) : std::next(it);
  }
  return true;
}

void MissingSpace::TouchFaultyFlag(const std::string& drivePath) const { ZELOSpaceDiskFaultyFlagTouch(drivePath.c_str()); }

void MissingSpace::ClearFaultyFlag(const std::string& drivePath) const { ZELOSpaceDiskFaultyFlagClear(drivePath.c_str()); }

void MissingSpace::ClearFaultyFlags() const {
  if (faulty_disks_.empty()) return;
  std::set<std::string> paths;
  GetFaultyDiskPaths(paths);
  for (const std::string& path : paths) ClearFaultyFlag(path);
}

void MissingSpace::RemoveFaultyDisk(const std::string& drivePath) {
  std::string serial;
  if (!SpaceTableHelper::GetDevSerial(drivePath, serial)) return;
  faulty_disks_.erase(serial);
  ClearFaultyFlag(drivePath);
}

// The writer holds the table lock from before Load until after Write, so no other writer's change
// is lost in between.
void MissingSpace::CleanUnusedFaultyDisks() {
  SpaceTableWriter writer;
  if (!writer.Locked()) return;
  const auto drives = SpaceTableHelper::GetDiskSerialMap();
  std::set<MissingSpace> cleaned;
  for (MissingSpace entry : writer.Load()) {
    for (auto it = entry.faulty_disks_.begin(); it != entry.faulty_disks_.end();) {
      bool held = false;
      for (const RaidInfoRecord& raid : entry.raids_) {
        // A missing or failed record also counts as holding the drive, unlike in
        // GetUnusedFaultyDisks.
        for (const auto& [slot, dev] : raid.devs) held = held || dev.serial == *it;
      }
      if (held) {
        ++it;
        continue;
      }
      auto drive = drives.find(*it);
      // A drive that is no longer in the unit has no path to clear a flag on; its serial is
      // dropped all the same.
      if (drive != drives.end()) entry.ClearFaultyFlag(drive->second);
      it = entry.faulty_disks_.erase(it);
    }
    cleaned.insert(entry);
  }
  (void)writer.Write(cleaned);  // a failed write is logged; the flags are cleared again next time
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
