// The search for the degraded space a newly present drive can repair, and the checks of the
// drive against that space.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>

#include "auto_repair/auto_repair.h"
#include "auto_repair/detail.h"
#include "disk_lib/disk_lib.h"
#include "missing_space/missing_space.h"
#include "space_table_helper/space_table_helper.h"
#include "storage_util/storage_util.h"
#include "util/log.h"
#include "util/marker_file.h"
#include "util/request_value.h"
#include "util/space_info_holder.h"
#include "zelo/disk.h"
#include "zelo/disk_location.h"
#include "zelo/partition.h"
#include "zelo/space_health.h"
#include "zelo/volume_conf.h"

namespace ZELO::QMX::STORAGE_MANAGER::auto_repair_detail {

namespace {

constexpr int kListCapacity = 128;
constexpr int kPathBuffer = 4096;
constexpr int kSector4Kn = 4096;
constexpr int kDriveTypeHdd = 0;
constexpr int kDriveTypeSsd = 1;

bool Is4Kn(const char* path) {
  DISK_INFO* record = nullptr;
  if (DiskInfoGetWithoutSMART(path, &record) <= 0) {
    ZLOG(LOG_ERR, "fail to get space disk info");
    return false;
  }
  const bool is4Kn = record->sector_size == kSector4Kn;
  DiskInfoFree(record);
  return is4Kn;
}

bool DriveTypeMatches(const _space_info_& space, const char* drivePath) {
  const int ssd = ZELODiskIsSSD(drivePath);
  return (space.drive_type == kDriveTypeHdd && ssd <= 0) || (space.drive_type == kDriveTypeSsd && ssd == 1);
}

bool ProtocolMatches(const char* memberPath, const char* drivePath) {
  if (QLIBCSupportSAS() == 0) return true;
  char memberDrive[kPathBuffer] = {0};
  if (DiskPartitionNumRemove(memberPath, memberDrive, sizeof(memberDrive)) < 0) {
    ZLOG(LOG_ERR, "Failed to DiskPartitionNumRemove [%s]", memberPath);
    return false;
  }
  return ZELODiskScsiProtocolGet(memberDrive) == ZELODiskScsiProtocolGet(drivePath);
}

// The drive fits the array: large enough, the same sector size, kind and protocol as its
// first member.
bool DriveFitsArray(const _space_info_& space, const _tag_raid_info_& raid, const char* drivePath, QLIBSZLIST* drives) {
  unsigned long long limit = 0;
  if (ZELOSpaceIsRAIDCanDo(SPACE_RAID_ACTION_REPAIR, &raid, &limit) == 0) {
    ZLOG(LOG_ERR, "Cannot do repair");
    return false;
  }
  if (ZELOSpaceDiskLimitCheck(drives, &limit) < 0) {
    ZLOG(LOG_ERR, "Disk size not enough");
    return false;
  }
  if (!raid.members || Is4Kn(raid.members->dev_path) != Is4Kn(drivePath)) {
    ZLOG(LOG_ERR, "Disk 4Kn check not pass");
    return false;
  }
  if (!DriveTypeMatches(space, drivePath)) {
    ZLOG(LOG_ERR, "Disk type not match");
    return false;
  }
  if (!ProtocolMatches(raid.members->dev_path, drivePath)) {
    ZLOG(LOG_ERR, "Disk protocol type not match");
    return false;
  }
  return true;
}

// The first degraded space, not hybrid RAID, whose table entry had a member at the location.
_space_info_* FindCandidate(_space_info_* list, const std::string& location, std::string& raidPath) {
  for (_space_info_* space = list; space; space = space->next) {
    if (ZELOSpaceIsDegrade(space) <= 0 || space->dev_type == SPACE_DEV_ZQV) continue;
    MissingSpace entry(std::string(space->uuid));
    if (!entry.IsValid()) {
      ZLOG(LOG_ERR, "Failed to find missing space");
      continue;
    }
    if (entry.HasDiskLocation(location, raidPath)) return space;
  }
  return nullptr;
}

const _tag_raid_info_* FindArray(const _space_info_& space, const std::string& raidPath) {
  for (const _tag_raid_info_* raid = space.raid_list; raid; raid = raid->next) {
    if (raidPath == raid->md_path) return raid;
  }
  return nullptr;
}

std::string DriveNameOf(const char* path) {
  const char* name = ZELODiskDevPrefixSkip(path);
  return name ? name : "";
}

// The device carries a file system of its own: data that holds no md superblock.
bool CarriesFileSystem(const char* device) {
  char uuid[kPathBuffer] = {0};
  if (ZELOStgCoreFSUuidGetFromDisk(device, uuid, sizeof(uuid)) != 0 || uuid[0] == '\0') return false;
  ZLOG(LOG_ERR, "%s carries a file system of its own, don't do auto repairing", device);
  return true;
}

// The drive carries no data but that array's: no file system of its own and, on its partitions,
// only superblocks of that array (a drive pulled from it may come back), never one of another
// array. Its data would be lost.
bool CarriesOnlyDataOf(const char* drivePath, const _tag_raid_info_& raid) {
  if (CarriesFileSystem(drivePath)) return false;
  SzListHolder partitions = HoldSzList(QLIBCSzListAlloc(kListCapacity));
  QLIBSZLIST* raw = partitions.release();
  const int count = raw ? PartitionPathEnum(0, &raw) : -1;
  partitions.reset(raw);
  if (count < 0) {
    ZLOG(LOG_ERR, "Failed to list the partitions of %s", drivePath);
    return false;
  }
  const std::string drive = DriveNameOf(drivePath);
  for (int i = 0; i < QLIBCSzListCount(partitions.get()); ++i) {
    const char* partition = QLIBCSzListGet(partitions.get(), i);
    char owner[kPathBuffer] = {0};
    if (DiskPartitionNumRemove(partition, owner, sizeof(owner)) < 0 || DriveNameOf(owner) != drive) continue;
    _tag_raid_sb_ superblock{};
    if (RAIDSBGet(partition, &superblock) == 1 && std::strcmp(superblock.uuid, raid.uuid) != 0) {
      ZLOG(LOG_ERR, "%s carries a superblock of array %s, don't do auto repairing", partition, superblock.uuid);
      return false;
    }
    if (CarriesFileSystem(partition)) return false;
  }
  return true;
}

// The drive may be overwritten: no space and no other process uses it, no other entry of the
// space table holds it (a drive of a missing pool keeps that pool's data), and it carries no
// data of its own. Checked also when the skip marker forces the repair.
bool IsDriveFree(const char* drivePath, const _space_info_& space, const _tag_raid_info_& raid) {
  SzListHolder drives = HoldSzList(QLIBCSzListAlloc(1));
  if (!drives || !PushHeld(drives, drivePath)) {
    ZLOG(LOG_ERR, "out of memory");
    return false;
  }
  if (!StorageUtil::IsDiskUnused(drives.get(), getpid())) {
    ZLOG(LOG_ERR, "%s is in use, don't do auto repairing", drivePath);
    return false;
  }
  std::set<MissingSpace> table;
  if (!MissingSpace::EnumReadable(table)) {
    ZLOG(LOG_ERR, "Failed to read the space table, don't do auto repairing with %s", drivePath);
    return false;
  }
  for (const MissingSpace& entry : table) {
    if (entry.GetUUID() != space.uuid && entry.HasDisk(drivePath)) {
      ZLOG(LOG_ERR, "%s belongs to %s in space table, don't do auto repairing", drivePath, entry.GetSpacePath().c_str());
      return false;
    }
  }
  return CarriesOnlyDataOf(drivePath, raid);
}

}  // namespace

bool FindRepairableMissingSpace(const char* drivePath, _space_info_** space, std::string& raidPath) {
  const std::string location = Disk::GetDiskLocation(drivePath);
  if (location.empty()) {
    ZLOG(LOG_ERR, "Failed to get disk location of %s", drivePath);
    return false;
  }
  if (SpaceTableHelper::IsDiskFaulty(drivePath) == 1 && !TrustedMarkerExists(AutoRepair::kSkipCheckMarker)) {
    ZLOG(LOG_ERR, "%s is faulty disk in space table, don't do auto repairing", drivePath);
    return false;
  }
  SzListHolder drives = HoldSzList(QLIBCSzListAlloc(kListCapacity));
  if (!drives) {
    ZLOG(LOG_ERR, "Failed to allocate list, errno=0x%X.\n", QLIBCErrGet());
    return false;
  }
  _space_info_* raw = nullptr;
  const int count = ZELOSpacePoolCacheInfoEnum(&raw);
  SpaceInfoHolder list(raw, &ZELOSpaceInfoFree);
  if (count < 0) {
    ZLOG(LOG_ERR, "Failed to enum space");
    return false;
  }
  _space_info_* candidate = FindCandidate(list.get(), location, raidPath);
  if (!candidate) return false;
  if (!PushHeld(drives, drivePath)) {
    ZLOG(LOG_ERR, "out of memory");
    return false;
  }
  const _tag_raid_info_* raid = FindArray(*candidate, raidPath);
  if (!raid || !DriveFitsArray(*candidate, *raid, drivePath, drives.get())) return false;
  if (!IsDriveFree(drivePath, *candidate, *raid)) return false;
  _space_info_* head = list.release();
  const int moved = ZELOSpaceInfoMove(space, &head, candidate);
  list.reset(head);
  if (moved < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to take space %s out of the list ", candidate->space_path);
    return false;
  }
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::auto_repair_detail
