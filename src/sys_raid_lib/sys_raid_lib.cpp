/*
 * Changes which internal drives belong to the root and swap arrays so that they match a tray
 * configuration. A sync reads the arrays, drives and SSD caches, adds the joining drives, waits
 * for both arrays to rebuild, and then removes the leaving ones. The drive records it works on
 * belong to the enumerated list, which must outlive the whole sequence. Separate helpers take the
 * writer lock and set or clear a marker file; the sync does not call them itself, so that is up to
 * its callers.
 */
#include "sys_raid_lib/sys_raid_lib.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "sys_raid_lib/detail.h"
#include "util/log.h"
#include "util/request_value.h"
#include "zelo/partition.h"
#include "zelo/storage_core.h"
#include "zelo/sys_raid.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

using sys_raid_lib_detail::DriveList;
using sys_raid_lib_detail::IsCacheDrive;
using sys_raid_lib_detail::SystemRaidRecord;

namespace {

const char* const kSyncMarker = "/tmp/system_partition_sync";
constexpr int kPartitionListCapacity = 128;
constexpr int kPartitionLayoutVersion = 8;
constexpr int kRebuildWaitMode = 3;
constexpr int kPartitionPathSize = 16;
constexpr unsigned int kInternalDrives = DISK_KIND_BAY;
constexpr const char* kWriterLockDir = "/run/zelostorage";
constexpr const char* kWriterLockFile = "/run/zelostorage/system_raid.lock";
constexpr int kWaitWithoutLimit = -1;

// A null array has no members, which lets callers ask about a swap array that does not exist.
bool IsMember(const _tag_raid_info_* raid, const char* path) {
  return raid && RAIDDiskListSearch(raid->members, path, nullptr) == 1;
}

// The platform call works on a list, so the single drive is wrapped in one; the holder frees it on
// return.
int CreateAndJoinSystemPartitions(const char* path) {
  SzListHolder drives = HoldSzList(QLIBCSzListAlloc(kPartitionListCapacity));
  if (!drives || !PushHeld(drives, path)) return -1;
  return ZELOSpaceDiskSysPartitionCreateAndJoin(drives.get(), kPartitionLayoutVersion);
}

// Removes the drive's partition of one system array; false when it could not.
bool RemovePartition(const _tag_raid_info_* raid, const char* path, int number) {
  // The array holds partitions, not whole drives, so the drive's path is first turned into the
  // path of its numbered partition.
  char partition[kPartitionPathSize] = "";
  if (ZELODiskDevicePartitionPathGet(path, number, partition, sizeof(partition)) < 0) return false;
  return RAIDRemoveDisk(raid->md_path, partition, 1) >= 0;
}

// Blocks until the platform reports the end of the rebuild; failure is the text logged when the
// wait goes wrong.
bool WaitForRebuild(const _tag_raid_info_* raid, const char* failure) {
  if (RAIDRebuildingWait(raid->md_path, kRebuildWaitMode) >= 0) return true;
  ZLOG(LOG_ERR, "%s", failure);
  return false;
}

}  // namespace

// Keeps the bay count for GetDiskTrayStatus, which uses it to decide whose drives get a status.
SysRaid::SysRaid() : maxDisk_(static_cast<unsigned int>(QLIBCMaxDiskGet())) {}

// A nonzero bay count selects the path for internal drives.
bool SysRaid::SyncSystemRaid(std::list<TRAY_CONF> trays) {
  if (QLIBCMaxDiskGet() != 0) return SyncSystemRaidInternal(trays);
  return SyncSystemRaidZorvane(trays);
}

bool SysRaid::SyncSystemRaidZorvane(std::list<TRAY_CONF> /*trays*/) {
  ZLOG(LOG_ERR, "Failed to adjust system raid");
  return false;
}

bool SysRaid::SyncSystemRaidInternal(std::list<TRAY_CONF> trays) {
  SystemRaidRecord systemRaid;
  if (RAIDSystemGet(&systemRaid.raid) < 0) {
    ZLOG(LOG_ERR, "Failed to get system RAID info");
    return false;
  }
  // The root array is required, whereas a missing swap array is tolerated further down.
  if (!systemRaid.raid.root) {
    ZLOG(LOG_ERR, "Invalid system RAID info");
    return false;
  }
  _tag_disk_info_list_* rawDrives = nullptr;
  const int driveCount = DiskInfoEnum(&kInternalDrives, &rawDrives);
  // The pointers collected in leaving refer to this list, so it has to live until the removals are
  // done.
  DriveList drives(rawDrives, &DiskInfoEnumFree);
  if (driveCount < 0) {
    ZLOG(LOG_ERR, "Failed to enum disk info");
    return false;
  }
  _space_info_* rawCaches = nullptr;
  const int cacheCount = ZELOSpaceInfoEnum(SPACE_REF_SSD_CACHE, &rawCaches);
  SpaceInfoHolder caches(rawCaches, &ZELOSpaceInfoFree);
  if (cacheCount < 0) {
    ZLOG(LOG_ERR, "Failed to enum space info");
    return false;
  }
  // Drives join first; the leaving ones go only once the arrays have rebuilt onto the new
  // members, so the arrays never stand on fewer drives than they need. A drive that could not
  // join keeps every leaving one in: the check counted it among the members that let them go.
  std::vector<_tag_disk_info_*> leaving;
  bool allJoined = true;
  for (const TRAY_CONF& tray : trays) {
    _tag_disk_info_list_* found = nullptr;
    // A tray without a matching drive, such as an empty bay, is skipped and does not count as a
    // failure.
    if (!SearchDiskInfoList(tray, drives.get(), &found)) continue;
    if (tray.join) {
      // The add stands left of the && so that it runs for each joining drive even after one has
      // failed.
      allJoined = AddDiskIntoSystemRaid(systemRaid.raid, caches.get(), found->disk) && allJoined;
    } else {
      leaving.push_back(found->disk);
    }
  }
  // Waited for even if an add failed, since other drives may have joined and started a rebuild.
  if (!WaitForRebuild(systemRaid.raid.root, "Root RAID rebuilding err. Stop waiting")) return false;
  if (systemRaid.raid.swap && !WaitForRebuild(systemRaid.raid.swap, "Swap RAID rebuilding err. Stop waiting"))
    return false;
  if (!allJoined) {
    if (!leaving.empty()) ZLOG(LOG_ERR, "A drive did not join the system RAID: no drive leaves it");
    return false;
  }
  bool allLeft = true;
  // Same order as for joining: a failed removal does not stop the remaining ones, but the result
  // is false.
  for (_tag_disk_info_* drive : leaving) allLeft = RemoveDiskFromSystemRaid(systemRaid.raid, drive) && allLeft;
  return allLeft;
}

// The record is passed by value, but its array pointers still belong to the caller's record.
// Having nothing to do, for a null drive, a full member or a cache drive, counts as success.
bool SysRaid::AddDiskIntoSystemRaid(_tag_raid_for_system_ systemRaid, _space_info_* caches, _tag_disk_info_* drive) {
  if (!drive) return true;
  const char* path = drive->dev_path;
  // Membership in one array is not enough: a drive missing from either goes on to be added.
  if (systemRaid.swap && IsMember(systemRaid.swap, path) && IsMember(systemRaid.root, path)) return true;
  if (IsCacheDrive(caches, path)) return true;
  // A nonzero layout answer means the drive can be added as it is; on zero its system partitions
  // are created first and then joined.
  const int result = BlZELOCheckPartitionLayout(path, QLIBCSupportRAID(), 0) != 0 ? RAIDSystemAdd(path)
                                                                                  : CreateAndJoinSystemPartitions(path);
  if (result >= 0) return true;
  ZLOG(LOG_ERR, "Failed to add disk into system RAID: %s", path);
  return false;
}

// Partition 1 belongs to the root array and partition 2 to swap. Both are tried, so a failure on
// root does not leave the swap member in place, and a drive in neither array succeeds without any
// change.
bool SysRaid::RemoveDiskFromSystemRaid(_tag_raid_for_system_ systemRaid, _tag_disk_info_* drive) {
  if (!drive) return true;
  const char* path = drive->dev_path;
  bool removed = true;
  if (IsMember(systemRaid.root, path) && !RemovePartition(systemRaid.root, path, 1)) {
    ZLOG(LOG_ERR, "Failed to remove disk from root RAID: %s", path);
    removed = false;
  }
  if (IsMember(systemRaid.swap, path) && !RemovePartition(systemRaid.swap, path, 2)) {
    ZLOG(LOG_ERR, "Failed to remove disk from swap RAID: %s", path);
    removed = false;
  }
  return removed;
}

// Waits for the lock without a time limit. A failure is only logged and the object is constructed
// all the same.
SysRaid::WriterLock::WriterLock() : lock_(kWriterLockDir, kWriterLockFile, kWaitWithoutLimit) {
  if (!lock_.Held()) ZLOG(LOG_ERR, "Failed to lock the system RAID, zeloerr=[%d]", ZELOStorageErrGet());
}

void SysRaid::TouchSync() {
  // Sixteen bytes hold the longest int, eleven characters with its sign, and the closing NUL.
  char pid[16];
  std::snprintf(pid, sizeof(pid), "%d", static_cast<int>(getpid()));
  if (QLIBCFileSetKeyValue(kSyncMarker, "pid", pid) < 0) ZLOG(LOG_ERR, "Failed to write %s", kSyncMarker);
}

// Passes on unlink's result: 0 when the marker was removed, -1 with errno set otherwise, as when
// it did not exist.
int SysRaid::TouchSyncDone() { return unlink(zelo::SysPath(kSyncMarker).c_str()); }

}  // namespace ZELO::QMX::STORAGE_MANAGER
