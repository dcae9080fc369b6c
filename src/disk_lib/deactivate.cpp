// Taking a drive out of service.
#include <cstring>
#include <memory>

#include "disk_lib/disk_lib.h"
#include "missing_space/missing_space.h"
#include "space_table_helper/space_table_helper.h"
#include "util/drive_targets.h"
#include "util/hotspare_config_lock.h"
#include "util/log.h"
#include "util/request_value.h"
#include "zelo/disk_smart.h"
#include "zelo/hotspare.h"
#include "zelo/notify.h"
#include "zelo/raid.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using RaidList = std::unique_ptr<_tag_raid_info_, decltype(&RAIDListFree)>;
using DriveRecord = std::unique_ptr<DISK_INFO, decltype(&DiskInfoFree)>;

// The caller's path is the drive path itself or one of its partitions ("/dev/sda3",
// "/dev/nvme0n1p3"): nothing else that only reduces to the drive's name.
bool NamesDriveOrItsPartition(const std::string& devicePath, const std::string& drivePath) {
  if (devicePath.rfind(drivePath, 0) != 0) return false;
  std::string number = devicePath.substr(drivePath.size());
  if (number.size() > 1 && number[0] == 'p') number.erase(0, 1);
  return number.find_first_not_of("0123456789") == std::string::npos;
}

// The caller's path names a drive of this unit: "/dev/" and a name the drive enumeration
// knows. Anything else would reach the RAID layer, the hot spares and the space table.
bool IsDriveOfThisUnit(const std::string& devicePath, const std::string& drivePath) {
  if (drivePath.rfind("/dev/", 0) != 0 || !NamesDriveOrItsPartition(devicePath, drivePath)) return false;
  const unsigned int kinds = DISK_KIND_BAY | DISK_KIND_EBOX | 0x08 | DISK_KIND_CACHE;
  _tag_disk_info_list_* raw = nullptr;
  const int count = DiskInfoEnum(&kinds, &raw);
  std::unique_ptr<_tag_disk_info_list_, decltype(&DiskInfoEnumFree)> drives(raw, &DiskInfoEnumFree);
  if (count < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to enum disks ");
    return false;
  }
  for (const _tag_disk_info_list_* node = drives.get(); node; node = node->next)
    if (node->disk && drivePath == node->disk->dev_path) return true;
  return false;
}

// The drive's spare role goes only when the configuration names it exactly once; a failure is
// logged and the caller goes on, the drive being out of service already.
void DropHotSpareRole(const char* drive) {
  const _hotspare_query_ query{HOTSPARE_QUERY_DRIVE, drive};
  if (ZELOHotSpareCount(&query) != 1) return;
  HotSpareConfigLock lock;
  if (!lock.Held() || ZELOHotSpareDelete(drive) < 0) ZLOG(LOG_ERR, "Failed to delete hotspare [%s]", drive);
}

void WriteDeactivationLogEntry(const char* drive) {
  DISK_INFO* raw = nullptr;
  if (DiskInfoGet(drive, &raw) <= 0) {
    ZLOG(LOG_WARNING, "Failed to get disk info in path %s.", drive);
    return;
  }
  const DriveRecord record(raw, &DiskInfoFree);
  char serial[64] = {};
  char container[64] = {};
  char id[64] = {};
  if (DiskSerialGet(drive, serial, sizeof(serial)) != 0)
    ZLOG(LOG_WARNING, "Fail to get disk serial number in path %s", drive);
  if (ZELODiskLocateHostGet(drive, container, sizeof(container), 1) != 0)
    ZLOG(LOG_WARNING, "Fail to get disk szContainer in path %s", drive);
  _tag_disk_id_ parsed{};
  if (DiskPathParse(drive, &parsed) >= 0) DiskIdToString(&parsed, id, sizeof(id));
  QLIBLogSetByVA("disk", 99, record->model, serial, container, id, drive, nullptr);
}

}  // namespace

bool Disk::CanDiskDeactivate(_tag_raid_info_* raids, const char* drivePath, _tag_raid_info_** raid) {
  if (!drivePath || !raid) return false;
  *raid = nullptr;
  if (RAIDDiskIsDeactivationSafe(raids, drivePath, raid) == 1) return true;
  return *raid == nullptr && SpaceTableHelper::IsDiskFaulty(drivePath) == 1;
}

bool Disk::DiskDeactivate(const std::string& devicePath) {
  char drive[128] = {};
  if (devicePath.empty() || DiskPartitionNumRemove(devicePath.c_str(), drive, sizeof(drive)) < 0) {
    ZLOG(LOG_ERR, "invalid parameter");
    return false;
  }
  if (!IsDriveOfThisUnit(devicePath, drive)) {
    ZLOG(LOG_ERR, "Disk [%s] is not a drive of this unit", RequestText(devicePath).c_str());
    return false;
  }
  // The drive is this deactivation's operation target: a repair, an expansion or a creation
  // that holds it keeps it, and none of them can take it while it goes out of service.
  SzListHolder targets = HoldSzList(QLIBCSzListAlloc(1));
  if (!targets || !PushHeld(targets, drive)) {
    ZLOG(LOG_ERR, "Failed to deactivate the disk [%s]. Out of memory.", drive);
    return false;
  }
  const HeldDriveTargets held(targets.get());
  if (!held.Held()) {
    ZLOG(LOG_ERR, "Failed to deactivate the disk [%s], it is in use by another operation", drive);
    return false;
  }
  _tag_raid_info_* rawRaids = nullptr;
  if (RAIDInfoEnum(&rawRaids) < 0) {
    ZLOG(LOG_ERR, "Failed to enumerate RAID info");
    RAIDListFree(rawRaids);
    return false;
  }
  const RaidList raids(rawRaids, &RAIDListFree);
  _tag_raid_info_* holder = nullptr;
  if (!CanDiskDeactivate(raids.get(), drive, &holder)) {
    ZLOG(LOG_ERR, "Failed to deactivate the disk [%s] due to unsafety", drive);
    return false;
  }
  // Deactivated first: a drive that stays in service keeps its spare role.
  if (RAIDDiskDeactivate(raids.get(), drive) < 0) {
    ZLOG(LOG_ERR, "Failed to deactivate the disk [%s]", drive);
    return false;
  }
  DropHotSpareRole(drive);
  if (!MissingSpace::RemoveRaidDev(drive)) {
    ZLOG(LOG_ERR, "Failed to remove the disk [%s] from the space table", drive);
    return false;
  }
  WriteDeactivationLogEntry(drive);
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
