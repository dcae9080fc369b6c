// Detected pools: a pool by its number, its assembly into this unit and its removal from its
// drives.
#include <algorithm>

#include "detected_pool/detected_pool.h"
#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "util/log.h"
#include "util/request_value.h"
#include "zelo/json_ext.h"
#include "zelo/raid.h"
#include "zelo/raid_assemble.h"
#include "zelo/storage_core.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Looks up a detected pool by number, then either assembles it into this unit or wipes it from its
// drives. Assemble marks the pool, hands its partitions to the platform, and on success drops it
// from the stored pool list and refreshes the space table. Remove holds locks 8 and 32 while it
// checks each partition again and wipes only those that still belong to the pool. Both paths rely
// on the stored list, which changes only under lock 8 here, and on the assembling mark, which
// keeps them from working on one pool together.
constexpr int kListCapacity = 512;
constexpr int kScanLock = 8;
constexpr int kRemoveLockWait = 180;
constexpr int kActionLock = 32;
constexpr int kActionLockWait = 10;

// The pool's partitions as the platform takes them, ascending; null when the list cannot be made.
SzListHolder PartitionList(const std::set<std::string>& devices) {
  // One failed push drops the whole list, so a caller gets all the partitions or null, never a
  // part of the pool.
  SzListHolder list = HoldSzList(QLIBCSzListAlloc(kListCapacity));
  for (const std::string& dev : devices) {
    if (list && !PushHeld(list, dev.c_str())) list.reset();
  }
  return list;
}

}  // namespace

DetectedPool::DetectedPool(int number) : DetectedPool() {
  found_ = false;
  num_id_ = number;
  // found_ is set after the copy because the assignment replaces the members set before it. With
  // no match the object keeps the requested number and found_ stays false.
  for (const DetectedPool& pool : DumpDetectedPools()) {
    if (pool.num_id_ != number) continue;
    *this = pool;
    DecideAssembleInfo();
    found_ = true;
    break;
  }
}

std::string DetectedPool::DiskText() const {
  return zelo::toString(ToJsonDiskNames(true)) + zelo::toString(ToJsonDiskNames(false));
}

bool DetectedPool::Assemble() {
  const std::string disks = DiskText();
  if (!IsValid()) {
    ZLOG(LOG_ERR, "Invalid pool with disks (%s)", disks.c_str());
    return false;
  }
  // An early exit only; the mark taken further down decides between two callers that both pass
  // here.
  if (IsAssembling()) {
    ZLOG(LOG_ERR, "pool %d is assembling now", num_id_);
    return false;
  }
  Space spaces(static_cast<unsigned int>(SPACE_REF_ALL));
  // A pool that already runs here is a stale entry: it is dropped from the stored list, and the
  // call still returns false because nothing was assembled.
  if (RunsAsSpace(Space::GetAllSpaceDiskSet(spaces))) {
    ZLOG(LOG_ERR, "detected pool %d already runs as a space of this unit (%s): not assembled again", num_id_,
         disks.c_str());
    RemoveFromCache();
    return false;
  }
  ZLOG(LOG_ERR, "Start to assemble detected pool [%d] reuse id [%d] with disks (%s)", num_id_, GetSpaceReuseID(),
       disks.c_str());
  SzListHolder list = PartitionList(GetAllDiskSet());
  if (!list) {
    ZLOG(LOG_ERR, "Failed to alloc list");
    if (!SetAssembling(false, false)) ZLOG(LOG_ERR, "status of detected pool %d not reset", num_id_);
    return false;
  }
  // The mark is a test-and-set under lock 32: of two callers only one gets past it.
  if (!SetAssembling(true, false)) {
    ZLOG(LOG_ERR, "pool %d is assembling now", num_id_);
    return false;
  }
  bool assembled = SpaceCtrlSpaceOnlineAssemble(list.get()) >= 1;
  bool failed = false;
  if (!assembled) {
    // The error is read before the log call, which could overwrite it. A full unit is not recorded
    // as a failed assembly, since the pool itself is not at fault; every other error is.
    failed = QLIBCErrGet() != SPACE_ASSEMBLE_ERR_UNIT_FULL;
    ZLOG(LOG_ERR, "Failed to assemble disks (%s)", disks.c_str());
  } else {
    RemoveFromCache();
    MissingSpace::UpdateAll();
    ZLOG(LOG_ERR, "Success to assemble detected pool [%d] reuse id [%d] with disks (%s)", num_id_, GetSpaceReuseID(),
         disks.c_str());
  }
  // Runs after success and failure alike, otherwise the pool would stay marked as assembling. A
  // status that cannot be written is logged and does not change the result.
  if (!SetAssembling(false, failed)) ZLOG(LOG_ERR, "status of detected pool %d not written", num_id_);
  return assembled;
}

bool DetectedPool::Remove() {
  const std::string disks = DiskText();
  if (!IsValid()) {
    ZLOG(LOG_ERR, "Invalid pool with disks (%s)", disks.c_str());
    return false;
  }
  ZLOG(LOG_ERR, "Start to remove detected pool with disks (%s)", disks.c_str());
  const int scanLock = ZELOStorageLock(kScanLock, kRemoveLockWait);
  if (scanLock < 0) {
    ZLOG(LOG_ERR, "Failed to get storage look");
    return false;
  }
  // Lock 32 as well (8 before 32, as the scan takes them): no assembly can mark the pool while
  // its drives are checked and wiped.
  const int actionLock = ZELOStorageLock(kActionLock, kActionLockWait);
  bool removed = false;
  if (actionLock < 0) {
    ZLOG(LOG_ERR, "Failed to lock LOCK_POOL_ASSEMBLE_CONF_ACTION");
  } else if (BeingAssembled()) {
    ZLOG(LOG_ERR, "pool %d is assembling now, its drives are not wiped", num_id_);
  } else {
    removed = WipeLocked(disks);
  }
  if (actionLock >= 0) ZELOStorageUnLock(actionLock);
  ZELOStorageUnLock(scanLock);
  return removed;
}

bool DetectedPool::BeingAssembled() const {
  // The status may have changed since this object was built, so it is decided again, on a copy
  // because this method is const. Remove calls it with lock 32 held, which keeps the answer valid
  // during the wipe.
  DetectedPool current = *this;
  current.DecideAssembleInfo();
  return current.IsAssembling();
}

// Needs locks 8 and 32 held by the caller. When the space table cannot be read or the list cannot
// be made, it returns before any drive or the stored list is touched.
bool DetectedPool::WipeLocked(const std::string& disks) const {
  std::set<std::string> wiped;
  size_t shared = 0;
  if (!StillOursToWipe(wiped, shared)) return false;
  SzListHolder list = PartitionList(wiped);
  if (!list) {
    ZLOG(LOG_ERR, "Failed to alloc list");
    return false;
  }
  bool clean = true;
  // A partition that fails does not end the loop: the rest are still cleaned, and the failure
  // shows in the result.
  for (const std::string& dev : wiped) {
    if (RAIDSBClean(dev.c_str()) < 0) {
      ZLOG(LOG_ERR, "Failed to clean partition %s", dev.c_str());
      clean = false;
    }
  }
  if (!wiped.empty() && ZELOSpaceDiskBlockRemove(list.get()) < 0) {
    ZLOG(LOG_ERR, "Failed to remove zeloblock of disks (%s)", disks.c_str());
    clean = false;
  }
  // The pool leaves the file either way: what was wiped no longer forms it.
  RemoveFromCacheLocked();
  // Success needs each partition either wiped or kept as a shared cache. Of 4 partitions, 3 wiped
  // and 1 shared give 3 + 1 = 4; if one of the 3 now belongs to a space, 2 + 1 = 3 and the result
  // is false, although two were wiped.
  if (!clean || wiped.size() + shared != GetAllDiskSet().size()) return false;
  ZLOG(LOG_ERR, "Sucess to remove detected pool with disks (%s)", disks.c_str());
  return true;
}

std::set<std::string> DetectedPool::CachesOfOtherPools() const {
  std::set<std::string> devices;
  for (const DetectedPool& pool : DumpDetectedPools()) {
    if (pool.num_id_ == num_id_) continue;
    const std::set<std::string> caches = pool.GetDiskSet(true);
    devices.insert(caches.begin(), caches.end());
  }
  return devices;
}

// Adds to wipe and shared, so the caller passes them empty and zero. False means only that the
// space table was unreadable; a partition that is kept is logged and the result stays true.
bool DetectedPool::StillOursToWipe(std::set<std::string>& wipe, size_t& shared) const {
  std::set<std::string> tableSerials;
  if (!InUseSerials(tableSerials)) {
    ZLOG(LOG_ERR, "space table cannot be read, drives of pool %d are not wiped", num_id_);
    return false;
  }
  // Array UUIDs of the pool and of its caches: a partition whose superblock names none of them is
  // left alone, as its device name may by now stand for another drive.
  std::set<std::string> uuids = pool_data_.raid_uuid;
  for (const DetectedCache& cache : cache_raids_) uuids.insert(cache.raidUUID);
  Space spaces(static_cast<unsigned int>(SPACE_REF_ALL));
  const std::set<std::string> used = Space::GetAllSpaceDiskSet(spaces);
  // One SSD cache of the other unit may serve several of its pools.
  const std::set<std::string> otherCaches = CachesOfOtherPools();
  for (const std::string& dev : GetAllDiskSet()) {
    _tag_raid_sb_ sb{};
    std::string serial;
    // Tested first so that a shared cache counts as shared; caught by a later test, it would make
    // the removal look incomplete.
    if (otherCaches.count(dev)) {
      ZLOG(LOG_ERR, "partition %s holds an SSD cache of another detected pool, kept", RequestText(dev).c_str());
      ++shared;
    } else if (RAIDSBGet(dev.c_str(), &sb) != 1 || !uuids.count(sb.uuid)) {
      ZLOG(LOG_ERR, "partition %s no longer carries the pool, kept", RequestText(dev).c_str());
    } else if (used.count(dev)) {
      ZLOG(LOG_ERR, "partition %s belongs to a space now, kept", RequestText(dev).c_str());
    } else if (!SerialOf(dev, serial) || tableSerials.count(serial)) {
      ZLOG(LOG_ERR, "drive of partition %s is in the space table or unknown, kept", RequestText(dev).c_str());
    } else {
      wipe.insert(dev);
    }
  }
  return true;
}

void DetectedPool::RemoveFromCache() const {
  const int lock = ZELOStorageLock(kScanLock, kRemoveLockWait);
  if (lock < 0) {
    ZLOG(LOG_ERR, "Failed to get storage look");
    return;
  }
  RemoveFromCacheLocked();
  ZELOStorageUnLock(lock);
}

// The caller holds lock 8, since the list is read, changed and written back as a whole. With no
// matching pool the file is not rewritten.
void DetectedPool::RemoveFromCacheLocked() const {
  std::vector<DetectedPool> pools = DumpDetectedPools();
  // This pool on the left: a pool whose array has lost a member since is another pool.
  auto it = std::find_if(pools.begin(), pools.end(), [this](const DetectedPool& pool) { return *this == pool; });
  if (it == pools.end()) return;
  pools.erase(it);
  ToFileAllDetectedPool(pools);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
