// Detected pools: the scan of the drives that no space uses, the grouping of the arrays found
// into pools, and their numbering.
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "detected_pool/detected_pool.h"
#include "missing_space/missing_space.h"
#include "missing_space/detail.h"
#include "util/log.h"
#include "util/request_value.h"
#include "zelo/disk.h"
#include "zelo/ha.h"
#include "zelo/json_ext.h"
#include "zelo/notify.h"
#include "zelo/raid_assemble.h"
#include "zelo/space_resource.h"
#include "zelo/storage_core.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kScanLock = 8;
constexpr int kDebounceSlot = 5;
constexpr int kDebounceWindow = 1000;
constexpr int kBooted = 4;
constexpr int kAsyncLockWait = 180;
constexpr int kRaidObjFilter = 13;
constexpr size_t kDrivePathSize = 4096;
constexpr size_t kSerialSize = 32;
constexpr unsigned long kEventPoolDetected = 0x13000090;
constexpr size_t kMaxNumberText = 7;

using ObjectsHolder = std::unique_ptr<_tag_RAID_ASSEMBLE_OBJ_, decltype(&SpaceCtrlRAIDObjFree)>;

// Drops the partitions of drives that the space table uses. The count left, or -1 when the table
// cannot be read.
int FilterInUseDiskPartitions(QLIBSZLIST* partitions) {
  std::set<std::string> inUse;
  // An unreadable table must not look like an empty one, or every partition would pass as free.
  if (!DetectedPool::InUseSerials(inUse)) return -1;
  // The index moves on only when an entry stays: after a removal the next entry sits at the same
  // index and would otherwise be skipped.
  for (int i = 0; i < QLIBCSzListCount(partitions);) {
    std::string serial;
    if (DetectedPool::SerialOf(QLIBCSzListGet(partitions, i), serial) && inUse.count(serial)) {
      QLIBCSzListRemove(partitions, i);
    } else {
      ++i;
    }
  }
  return QLIBCSzListCount(partitions);
}

// The pools the file holds now. False when the file is there but cannot be parsed: numbering
// every pool anew would give another pool the number a caller is about to act on.
bool ReadKnownPools(std::vector<DetectedPool>& known) {
  // Parsed only for its state. DumpDetectedPools returns a plain list, which cannot tell an
  // unreadable file from one without pools.
  Json::Value ignored;
  if (ReadStateFile(DetectedPool::kPoolFile, Json::arrayValue, ignored) == FileState::kUnreadable) {
    ZLOG(LOG_ERR, "detected pool file [%s] cannot be read, pools are not renumbered", DetectedPool::kPoolFile);
    return false;
  }
  known = DetectedPool::DumpDetectedPools();
  return true;
}

// Steps 3 to 7 of a scan, under lock 8.
bool ScanLocked(std::vector<DetectedPool>& pools) {
  QLIBSZLIST* raw = nullptr;
  const int listed = SpaceCtrlParitionScan(&raw);
  // Held before the result is checked, so the list is released on the failure path as well.
  SzListHolder partitions = HoldSzList(raw);
  if (listed < 0) {
    ZLOG(LOG_ERR, "Failed to list paritions");
    return false;
  }
  std::vector<DetectedPool> known;
  // The old pools must be read before this scan writes its own, since their numbers are carried
  // over from them.
  if (!ReadKnownPools(known)) return false;
  // With no partitions listed the space table is not consulted, so a table that cannot be read
  // fails the scan only when there is something to filter.
  const int free = QLIBCSzListCount(partitions.get()) == 0 ? 0 : FilterInUseDiskPartitions(partitions.get());
  if (free < 0) {
    ZLOG(LOG_ERR, "space table cannot be read, drives in use cannot be told apart");
    return false;
  }
  // Nothing free is a successful scan: the list is written as the caller passed it, which is empty
  // when coming from DoScanDetectedPools.
  if (free == 0) {
    DetectedPool::ToFileAllDetectedPool(pools);
    return true;
  }
  _tag_RAID_ASSEMBLE_OBJ_* objects = nullptr;
  const int found = SpaceCtrlRAIDObjEnum(partitions.get(), &objects, 0);
  ObjectsHolder held(objects, SpaceCtrlRAIDObjFree);
  if (found < 0) {
    ZLOG(LOG_ERR, "Failed to scan RAID object.");
    return false;
  }
  // The filter takes the address of the head pointer and may change it, so the holder gives up the
  // list first and takes back whatever head results. This happens before the check, so a failed
  // filter still leaves the list owned.
  objects = held.release();
  const int kept = SpaceCtrlRAIDObjFilterSilently(kRaidObjFilter, 0, &objects);
  held.reset(objects);
  if (kept < 0) {
    ZLOG(LOG_ERR, "Failed to filter RAID assemble objects");
    return false;
  }
  const std::vector<DetectedPool> scanned = DetectedPool::FormDetectedPools(DetectedPool::FormDetectedRAIDList(held.get()));
  // Merged before writing, so the file holds the final numbers that the next scan will match
  // against.
  pools = DetectedPool::MergePools(scanned, known);
  DetectedPool::ToFileAllDetectedPool(pools);
  return true;
}

}  // namespace

// Returns 1 without scanning when the debounce check gives 0, otherwise the number of pools or -1.
// A result of 1 alone therefore does not prove that a pool was found.
int DetectedPool::DebouncedScan(int lockWait) {
  int token = -1;
  if (ZELOStgCoreDebounceCheck(kDebounceSlot, kDebounceWindow, &token) == 0) return 1;
  const int result = DoScanDetectedPools(lockWait);
  // Reported after a failed scan too, with the token that the check filled in.
  ZELOStgCoreDebounceDone(kDebounceSlot, token);
  return result;
}

int DetectedPool::ScanDetectedPools() { return DebouncedScan(-1); }

// The caller gets the fork result at once, the child's id or a negative error, and never the
// outcome of the scan. The child does not return from here.
int DetectedPool::ScanDetectedPoolsAsync() {
  const int child = QLIBCProcForkChildNoWait();  // detached: never the caller's zombie
  if (child != 0) return child;
  setsid();  // the caller's terminal and process group do not reach it
  // A scan that hangs on the lock would leave a process behind for every drive event.
  DebouncedScan(kAsyncLockWait);
  // Ends the child without running the exit handlers or flushing the stdio buffers it inherited
  // from the caller's process.
  _exit(0);
}

// The count is 0 both when no pool is found and when the scan is skipped because of HA or an
// unfinished boot.
int DetectedPool::DoScanDetectedPools(int lockWait) {
  std::vector<DetectedPool> pools;
  if (!ScanDetectedPools(pools, lockWait)) {
    ZLOG(LOG_ERR, "Failed to scan detected pools");
    return -1;
  }
  return static_cast<int>(pools.size());
}

bool DetectedPool::ScanDetectedPools(std::vector<DetectedPool>& pools, int lockWait) {
  // Skipping counts as success: the list stays as passed in, and neither the lock nor the pool
  // file is touched.
  if (ZELOHAIsRunning() == 1 || ZELOSystemGetBootStep() != kBooted) return true;
  const int lock = ZELOStorageLock(kScanLock, lockWait);
  if (lock < 0) {
    ZLOG(LOG_ERR, "Failed to get storage look");
    return false;
  }
  // The result is kept so that the lock is released on success and failure alike before returning.
  const bool scanned = ScanLocked(pools);
  ZELOStorageUnLock(lock);
  return scanned;
}

// Strips the partition from the path, since the serial is cached per drive. On failure the output
// string is left unchanged.
bool DetectedPool::SerialOf(const std::string& devPath, std::string& serial) {
  char drive[kDrivePathSize] = {};
  if (DiskPartitionNumRemove(devPath.c_str(), drive, sizeof(drive)) < 0) return false;
  char text[kSerialSize] = {};
  if (ZELODiskCacheGet(drive, "serial", text, sizeof(text)) != 0) return false;
  serial = text;
  return true;
}

bool DetectedPool::InUseSerials(std::set<std::string>& serials) {
  std::set<MissingSpace> table;
  if (!MissingSpace::EnumReadable(table)) return false;
  for (const MissingSpace& entry : table) {
    for (const RaidDevRecord& dev : entry.GetAllRaidDev()) {
      // Empty serials are left out; one in the set would make FilterInUseDiskPartitions treat each
      // drive whose cached serial reads empty as in use.
      if (dev.IsInUseDev() && !dev.serial.empty()) serials.insert(dev.serial);
    }
  }
  return true;
}

// Arrays whose UUID the missing-space records already hold are left out, so they are not offered
// as detected pools as well.
std::vector<DetectedPool::DetectedRAID> DetectedPool::FormDetectedRAIDList(const _tag_RAID_ASSEMBLE_OBJ_* objects) {
  std::vector<DetectedRAID> raids;
  if (!objects) return raids;
  const std::set<std::string> known = MissingSpace::GetRaidUUIDSet();
  for (const _tag_RAID_ASSEMBLE_OBJ_* obj = objects; obj; obj = obj->next) {
    if (!known.count(obj->uuid)) raids.push_back(FormDetectedRAID(obj));
  }
  return raids;
}

// Membership is decided by the UUID list of the pool's first array. If that array lists A and B, a
// later array B joins its pool; the list in B's own metadata is not consulted.
bool DetectedPool::PushToExistingPool(std::vector<DetectedPool>& pools, const DetectedRAID& raid) {
  for (DetectedPool& pool : pools) {
    if (!pool.pool_data_.raid_uuid.count(raid.raidUUID)) continue;
    pool.raids_.push_back(raid);
    return true;
  }
  return false;
}

// Data arrays build the pools first. Caches wait for a second round because the pool that names a
// cache may come after it in the list.
std::vector<DetectedPool> DetectedPool::FormDetectedPools(const std::vector<DetectedRAID>& raids) {
  std::vector<DetectedPool> pools;
  std::vector<const DetectedRAID*> caches;
  for (const DetectedRAID& raid : raids) {
    if (raid.pool_data.space_ref_type == SPACE_REF_SSD_CACHE) {
      caches.push_back(&raid);
    } else if (!PushToExistingPool(pools, raid)) {
      pools.push_back(FormDetectedPool(raid));
    }
  }
  for (const DetectedRAID* cache : caches) {
    // The search does not stop at a match, so a cache named by several pools is added to each,
    // while one that no pool names is dropped.
    for (DetectedPool& pool : pools) {
      auto it = pool.pool_data_.cache_info.find(cache->raidUUID);
      if (it == pool.pool_data_.cache_info.end()) continue;
      DetectedCache member;
      static_cast<DetectedRAID&>(member) = *cache;
      // The write mode comes from the pool's metadata, not from the cache array itself.
      member.cache_mode = it->second;
      pool.cache_raids_.push_back(member);
    }
  }
  std::vector<DetectedPool> valid;
  for (const DetectedPool& pool : pools) {
    // Checked only now, when the data arrays and caches have all been attached.
    if (pool.IsValid()) {
      valid.push_back(pool);
      continue;
    }
    ZLOG(LOG_WARNING, "remove invalid detected pool (%s)", RequestText(pool.pool_data_.space_path).c_str());
    ZLOG(LOG_DEBUG, "invalid detected pool (%s)", zelo::toString(pool.ToJson()).c_str());
  }
  return valid;
}

// Keeps the numbers of pools already known and numbers the rest above them. If a kept pool has
// number 3 and the highest number taken is 5, the first new pool gets 6 and the next 7.
std::vector<DetectedPool> DetectedPool::MergePools(const std::vector<DetectedPool>& scanned,
                                                   const std::vector<DetectedPool>& known) {
  std::vector<DetectedPool> result, fresh;
  int largestKept = 0;
  for (const DetectedPool& pool : scanned) {
    auto match = std::find_if(known.begin(), known.end(), [&](const DetectedPool& k) { return pool.HasIdenticalRaidIDs(k); });
    if (match == known.end()) {
      fresh.push_back(pool);
      continue;
    }
    // Only the number is taken from the known pool; everything else is what this scan read.
    DetectedPool kept = pool;
    kept.num_id_ = match->num_id_;
    largestKept = std::max(largestKept, match->num_id_);
    result.push_back(kept);
  }
  // Sorted before numbering, so new numbers follow ComparePoolOrder and not the order in which
  // arrays were found.
  std::sort(fresh.begin(), fresh.end(), ComparePoolOrder);
  int number = fresh.empty() ? largestKept : std::max(largestKept, HighestNumberTaken());
  for (DetectedPool& pool : fresh) {
    pool.SetPoolID(++number);
    if (!pool.SetAssembling(false, false)) ZLOG(LOG_ERR, "status of detected pool %d not reset", number);
    // Needs the number set above. Only new pools get here, so finding a known pool again sends no
    // second notification.
    pool.SendAvailableNotificationAndLog();
    result.push_back(pool);
  }
  return result;
}

void DetectedPool::SendAvailableNotificationAndLog() const {
  const std::string number = std::to_string(num_id_).substr(0, kMaxNumberText);
  ZELOLogSet1(1, 1, kEventPoolDetected, number.c_str(), "", "", "");
  ZELOSpaceL10nSendNotificationWithHyperLink("StgMgrPoolDetectedNotification", "%POOL_ID%", number.c_str(), nullptr);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
