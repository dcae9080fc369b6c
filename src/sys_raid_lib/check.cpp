// Whether a tray configuration keeps the system arrays on enough drives, and each drive's
// membership as the trays show it.
#include "sys_raid_lib/sys_raid_lib.h"
#include "sys_raid_lib/detail.h"
#include "util/log.h"

namespace ZELO::QMX::STORAGE_MANAGER {

using sys_raid_lib_detail::DriveList;
using sys_raid_lib_detail::SystemRaidRecord;

namespace {

// Enough joined drives for CheckValidSystemRaid even when others stay out.
constexpr int kMinSystemDrives = 3;

// Matches by bay number and unit, and the first matching tray decides. A drive that no tray
// mentions counts as not joining.
bool JoinOf(const std::list<TRAY_CONF>& trays, const _tag_disk_id_& id) {
  for (const TRAY_CONF& tray : trays) {
    if (tray.disk == id.number && tray.unit == id.unit) return tray.join;
  }
  return false;
}

// The list is wrapped even when count is negative, so whatever the call returned is freed; callers
// must test count.
SpaceInfoHolder EnumSpaces(unsigned int mask, int& count) {
  _space_info_* raw = nullptr;
  count = ZELOSpaceInfoEnum(mask, &raw);
  return SpaceInfoHolder(raw, &ZELOSpaceInfoFree);
}

}  // namespace

namespace sys_raid_lib_detail {

// The filter borrows drivePath for the length of the search. Any result other than 1, errors
// included, reads as no cache drive.
bool IsCacheDrive(_space_info_* caches, const char* drivePath) {
  _space_info_filter_ filter{};
  filter.criteria[SPACE_FILTER_DISK_PATH] = drivePath;
  return ZELOSpaceInfoSearch(caches, &filter, nullptr) == 1;
}

}  // namespace sys_raid_lib_detail

// Entries without a drive record are passed over. found may be null when only the answer matters;
// otherwise it points into drives, which keeps ownership, and is left alone when nothing matches.
bool SysRaid::SearchDiskInfoList(TRAY_CONF tray, _tag_disk_info_list_* drives, _tag_disk_info_list_** found) {
  for (_tag_disk_info_list_* node = drives; node; node = node->next) {
    if (!node->disk || node->disk->id.number != tray.disk || node->disk->id.unit != tray.unit) continue;
    if (found) *found = node;
    return true;
  }
  return false;
}

bool SysRaid::GetDiskTrayStatus(char* disk, _tag_disk_id_ id, _space_info_* spaces, _tag_raid_for_system_* systemRaid,
                                std::string& status) {
  // A status is given for the unit's own bays on a model that has them, and for
  // expansion-unit drives on a model without.
  if (!disk || (maxDisk_ == 0) == (id.unit == 0)) {
    status.clear();
    return true;
  }
  // The system arrays are passed on only for a model with RAID support.
  _space_disk_status_query_ query{disk, QLIBCSupportRAID() != 0 ? systemRaid : nullptr, spaces, true};
  _space_disk_status_ result{};
  if (ZELOSpaceDiskStatusGet(&query, &result) < 0) {
    ZLOG(LOG_ERR, "Failed to get disk status: [%s]", disk);
    return false;
  }
  // Cache use is tested first, so a cache drive is reported as such even if its system bit is set.
  if (result.space_path[0] != '\0' && result.ref_type == SPACE_REF_SSD_CACHE) {
    status = "ssd cache";
  } else {
    status = (result.status & SPACE_DISK_STATUS_SYSTEM) ? "join" : "not join";
  }
  return true;
}

bool SysRaid::CheckValidSystemRaid(std::list<TRAY_CONF> trays) {
  const unsigned int kinds = QLIBCMaxDiskGet() != 0 ? DISK_KIND_BAY : DISK_KIND_EBOX;
  _tag_disk_info_list_* rawDrives = nullptr;
  const int driveCount = DiskInfoEnum(&kinds, &rawDrives);
  // Taken over before the count is tested, so the list is freed on the failure path too.
  DriveList drives(rawDrives, &DiskInfoEnumFree);
  if (driveCount < 0) {
    ZLOG(LOG_ERR, "Failed to enum disk info, errno=0x%X", QLIBCErrGet());
    return false;
  }
  int cacheCount = 0, spaceCount = 0;
  SpaceInfoHolder caches = EnumSpaces(SPACE_REF_SSD_CACHE, cacheCount);
  SpaceInfoHolder spaces = EnumSpaces(SPACE_REF_ALL, spaceCount);
  if (cacheCount < 0 || spaceCount < 0) {
    ZLOG(LOG_ERR, "Failed to enum space info, errno=0x%X", QLIBCErrGet());
    return false;
  }
  SystemRaidRecord systemRaid;
  if (RAIDSystemGet(&systemRaid.raid) < 0) {
    ZLOG(LOG_ERR, "Failed to get system RAID");
    return false;
  }
  // With no drives listed there is nothing to judge, and the configuration passes.
  if (!drives) return true;
  SysRaid checker;
  bool allJoined = true;
  int joined = 0;
  for (const _tag_disk_info_list_* node = drives.get(); node; node = node->next) {
    // Cache drives are left out altogether: they neither add to joined nor clear allJoined.
    if (!node->disk || sys_raid_lib_detail::IsCacheDrive(caches.get(), node->disk->dev_path)) continue;
    std::string status;
    // An unreadable membership leaves the status empty: the drive then counts by its tray alone.
    (void)checker.GetDiskTrayStatus(node->disk->dev_path, node->disk->id, spaces.get(), &systemRaid.raid, status);
    if (JoinOf(trays, node->disk->id) && status != "ssd cache") {
      ++joined;
    } else {
      allJoined = false;
    }
  }
  // The second condition serves small units. Two drives, both joining, pass with joined at 2; four
  // drives with two joining fail; five with three joining pass.
  return joined >= kMinSystemDrives || allJoined;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
