// Exported drive and volume questions of the space table.
#include "missing_space/missing_space.h"
#include "missing_space/exports.h"
#include "space_table_helper/space_table_helper.h"
#include "zelo/disk.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::RaidDevStatus;
using ZELO::QMX::STORAGE_MANAGER::SpaceTableHelper;

namespace {

// Room for the path DiskPartitionNumRemove writes; the buffer is zeroed and its size is passed
// with each call.
constexpr int kPathBuffer = 4096;
// As a pattern, -1 leaves a field open, so this asks only that the member is not missing, whether
// or not it is in use or failed.
constexpr RaidDevStatus kPresentMember{-1, -1, 0};

// An empty string stands for a failed conversion, so callers must test for it before they use the
// path.
std::string DrivePathOf(const char* devPath) {
  char drive[kPathBuffer] = {0};
  return DiskPartitionNumRemove(devPath, drive, sizeof(drive)) < 0 ? std::string() : std::string(drive);
}

}  // namespace

bool ZELOSpaceTableHasVolume(const char* volumeUuid) {
  if (!volumeUuid) return false;
  for (const MissingSpace& entry : MissingSpace::Enum()) {
    for (const auto& volume : entry.GetAllVolume()) {
      if (volume.uuid == volumeUuid) return true;
    }
  }
  return false;
}

// False means a null argument or a space without a valid table entry; true with nothing pushed
// means no such drive was found. The set merges both sources, so a drive with several failed
// partitions is pushed once.
bool ZELOSpaceTableGetUnusedFailedDisks(const _space_info_* space, QLIBSZLIST** disks) {
  if (!space || !disks) return false;
  MissingSpace entry(space->uuid);
  if (!entry.IsValid()) return false;
  std::set<std::string> paths;
  (void)entry.GetUnusedFaultyDisks(paths);  // false only for an invalid entry, refused above
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    for (const _tag_raid_disk_* member = raid->members; member; member = member->next) {
      // Only failed members that have lost their slot count; one that still has a slot is passed
      // over.
      if (member->state != RAID_DISK_FAILED || member->slot >= 0) continue;
      const std::string drive = DrivePathOf(member->dev_path);
      if (drive.empty() || paths.count(drive)) continue;
      // Both 0 (held in another state) and -1 (not held) let the drive in; only a drive the table
      // holds as present stays out.
      if (entry.IsDiskStatusMatched(drive, true, kPresentMember) != 1) paths.insert(drive);
    }
  }
  for (const std::string& path : paths) QLIBCSzListPush(disks, path.c_str());
  return true;
}

// Comparing with 1 matters: -1, the answer for a drive no entry holds, would otherwise convert to
// true.
bool ZELOSpaceTableCheckDevFaulty(const char* devPath) { return devPath && SpaceTableHelper::IsDevFaulty(devPath) == 1; }

bool ZELOSpaceTableCheckDiskError(const char* drivePath) {
  return drivePath && SpaceTableHelper::IsDiskError(drivePath) == 1;
}

bool ZELOSpaceTableCheckDiskFaulty(const char* drivePath) {
  return drivePath && SpaceTableHelper::IsDiskFaulty(drivePath) == 1;
}
