// Taking a drive out of service.
#include <cstring>
#include <memory>
#include <optional>

#include "disk_lib/deactivation_record.h"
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

// What follows the platform's step, each part done again only where it is still missing: the
// spare role, the space table's records and, when this deactivation's record owes it, the
// system-log entry. The record goes last; a failure keeps it for the next caller.
bool FinishDeactivation(const char* drive) {
  const std::optional<DeactivationRecord> record = DeactivationRecord::Find(drive);
  DropHotSpareRole(drive);
  if (!MissingSpace::RemoveRaidDev(drive)) {
    ZLOG(LOG_ERR, "Failed to remove the disk [%s] from the space table", drive);
    return false;
  }
  if (record && record->LogEntryOwed()) WriteDeactivationLogEntry(drive);
  if (record) record->Drop();
  return true;
}

// The drive as its own operation target, for one scope.
class DriveTarget {
 public:
  explicit DriveTarget(const char* drive) : list_(HoldSzList(QLIBCSzListAlloc(1))) {
    if (list_ && PushHeld(list_, drive)) held_.emplace(list_.get());
  }
  [[nodiscard]] bool Allocated() const { return held_.has_value(); }
  [[nodiscard]] bool Held() const { return held_ && held_->Held(); }

 private:
  SzListHolder list_;
  std::optional<HeldDriveTargets> held_;
};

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
  const DriveTarget target(drive);
  if (!target.Allocated()) {
    ZLOG(LOG_ERR, "Failed to deactivate the disk [%s]. Out of memory.", drive);
    return false;
  }
  if (!target.Held()) {
    ZLOG(LOG_ERR, "Failed to deactivate the disk [%s], it is in use by another operation", drive);
    return false;
  }
  const int deactivated = RAIDDiskIsDeactivated(drive);
  if (deactivated < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to read whether the disk [%s] is deactivated", drive);
    return false;
  }
  // Out of service already (the platform would find it unknown): what a deactivation that
  // died after the platform's step left is finished here.
  if (deactivated == 1) return FinishDeactivation(drive);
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
  if (!DeactivationRecord::Take(drive)) return false;
  // Deactivated first: a drive that stays in service keeps its spare role.
  if (RAIDDiskDeactivate(raids.get(), drive) < 0) {
    ZLOG(LOG_ERR, "Failed to deactivate the disk [%s]", drive);
    if (const auto record = DeactivationRecord::Find(drive)) record->Drop();
    return false;
  }
  return FinishDeactivation(drive);
}

void Disk::FinishDeadDeactivations() {
  for (const std::string& drive : DeactivationRecord::Drives()) {
    // A live deactivation holds its drive; the next cycle looks again.
    const DriveTarget target(drive.c_str());
    const std::optional<DeactivationRecord> record = DeactivationRecord::Find(drive);
    if (!target.Held() || !record) continue;
    const int deactivated = RAIDDiskIsDeactivated(drive.c_str());
    if (deactivated < 0) {
      ZLOG_PERR(LOG_ERR, "Failed to read whether the disk [%s] is deactivated", drive.c_str());
    } else if (deactivated == 0) {
      ZLOG(LOG_WARNING, "process %d ended before it deactivated the disk [%s]", record->Pid(), drive.c_str());
      record->Drop();
    } else {
      ZLOG(LOG_WARNING, "finishing the deactivation of the disk [%s] that process %d left", drive.c_str(),
           record->Pid());
      (void)FinishDeactivation(drive.c_str());  // logged within; the record stays for the next cycle
    }
  }
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
