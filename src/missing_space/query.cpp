// Questions answered from the table about drives, locations, volumes and missing spaces.
#include <algorithm>

#include "missing_space/detail.h"
#include "space_status/table_entry.h"
#include "space_table_helper/space_table_helper.h"
#include "util/log.h"
#include "volume_lib/volume_lib.h"
#include "zelo/volume_conf.h"

namespace ZELO::QMX::STORAGE_MANAGER {

// Compares the recorded location exactly and ignores the missing flag, so a member that is gone
// still matches by its last known place. mdPath is left untouched when nothing matches.
bool MissingSpace::HasDiskLocation(const std::string& location, std::string& mdPath) const {
  for (const RaidInfoRecord& raid : raids_) {
    for (const auto& [slot, dev] : raid.devs) {
      if (dev.loc != location) continue;
      mdPath = raid.md_path;
      return true;
    }
  }
  return false;
}

// The shared pointer from TableOfViews() lives until the end of the full expression, which keeps
// the dereferenced table alive for the whole call.
std::vector<RaidDevRecord> MissingSpace::GetAllRaidDev() const { return GetAllRaidDev(*TableOfViews()); }

// Members of bound SSD caches count too, since GetAllRaidDev() includes them; 0 also stands for an
// invalid entry or one without members.
unsigned int MissingSpace::GetMaxContainerId() const {
  if (!IsValid()) return 0;
  unsigned int highest = 0;
  for (const RaidDevRecord& dev : GetAllRaidDev()) highest = std::max(highest, dev.container_id);
  return highest;
}

std::string MissingSpace::GetDriveUsedByStr(const std::string& devPath) {
  if (devPath.empty()) return std::string();
  // While a listing is open, its table alone answers: a drive it does not find gives an empty id,
  // without falling back to the table files.
  if (SpaceStatus::ListedTable* listed = SpaceStatus::ListedTable::OfOpenListing()) {
    const MissingSpace* entry = listed->MemberHolderOfDrive(devPath);
    return entry ? entry->id_ : std::string();
  }
  // Entries come in UUID order, so the lowest UUID wins if two record the drive. An unreadable
  // table looks the same as a drive nobody holds.
  for (const MissingSpace& entry : Enum()) {
    for (const RaidInfoRecord& raid : entry.raids_) {
      for (const auto& [slot, dev] : raid.devs) {
        if (SpaceTableHelper::IsDiskMatch(devPath, dev)) return entry.id_;
      }
    }
  }
  return std::string();
}

bool MissingSpace::IsVolumeMissing(const std::string& mountPath) {
  if (mountPath.empty()) return false;
  for (const MissingSpace& entry : Enum()) {
    const bool holds = std::any_of(entry.volumes_.begin(), entry.volumes_.end(),
                                   [&](const VolumeRecord& volume) { return volume.mnt_path == mountPath; });
    if (!holds) continue;
    // The recorded flag decides first; the file system is queried only for an entry not marked
    // missing, and later entries with the same mount path are not consulted.
    if (entry.missing_) return true;
    _tag_volume_usage usage{};
    FS_INFO* info = nullptr;
    const bool mounted = Volume::GetVolumeFSInfo(mountPath.c_str(), usage, &info);
    FSInfoFree(info);
    return !mounted;
  }
  return false;
}

std::set<std::string> MissingSpace::GetRaidUUIDSet() {
  std::set<std::string> uuids;
  for (const MissingSpace& entry : Enum()) {
    for (const RaidInfoRecord& raid : entry.raids_) uuids.insert(raid.uuid);
  }
  return uuids;
}

std::set<std::string> MissingSpace::GetAllMissingPoolID() {
  std::set<std::string> ids;
  for (const MissingSpace& entry : Enum()) {
    if (entry.IsValid() && !entry.IsCacheSpace() && entry.missing_) ids.insert(entry.id_);
  }
  return ids;
}

void MissingSpace::GetAbnormalDiskLocations(std::vector<std::string>& locations) const {
  for (const RaidInfoRecord& raid : raids_) {
    for (const auto& [slot, dev] : raid.devs) {
      // Placeholders (missing, not in use) pass this test too if they have a location, and
      // repeated locations are not merged.
      if ((dev.missing || dev.failed) && !dev.loc.empty()) locations.push_back(dev.loc);
    }
  }
}

// Works through every member even after a failure. With one member missing, one carrying another
// UUID and one cleared, it returns false and cleared gains one path; the missing member alone
// would not make it false.
bool CleanRaidSuperblocks(const RaidInfoRecord& raid, QLIBSZLIST** cleared) {
  bool clean = true;
  for (const auto& [slot, dev] : raid.devs) {
    if (dev.missing) continue;
    // The recorded path may now lead to a drive of another array, whose superblock must not be
    // wiped, so the UUID is read from the disk first.
    if (dev.GetRaidUUIDOnDisk() != raid.uuid) {
      ZLOG(LOG_ERR, "md super block on %s is not consistent with space table", dev.dev_path.c_str());
      clean = false;
      continue;
    }
    if (RAIDSBClean(dev.dev_path.c_str()) < 0) {
      ZLOG(LOG_ERR, "failed to clean md super block on %s", dev.dev_path.c_str());
      clean = false;
    } else if (QLIBCSzListFind(*cleared, dev.dev_path.c_str()) < 0) {
      QLIBCSzListPush(cleared, dev.dev_path.c_str());
    }
  }
  return clean;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER

int GetDevStatusInRaid(const _tag_raid_info_* raid, const char* devPath) {
  _tag_raid_disk_* member = nullptr;
  // Any search result but 1 counts as absent, errors included, so CollectAbnormalRaidDrives
  // reports such a drive as abnormal.
  if (!raid || !devPath || RAIDDiskListSearch(raid->members, devPath, &member) != 1 || !member) {
    return ZELO::QMX::STORAGE_MANAGER::kRaidDevAbsent;
  }
  return member->state;
}
