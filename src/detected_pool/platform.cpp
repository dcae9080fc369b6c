// Detected pools: what the platform reads on the drives (assemble objects, pool metadata blocks,
// superblocks, partition layouts).
#include <cstring>
#include <iterator>
#include <memory>

#include "detected_pool/detected_pool.h"
#include "util/log.h"
#include "zelo/disk.h"
#include "zelo/qlibc.h"
#include "zelo/raid_assemble.h"
#include "zelo/storage_core.h"
#include "zelo/sys_raid.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Start value for the search of the smallest partition number in IsZQVSpace; a member numbered 129
// or higher never replaces it.
constexpr int kNoPartition = 129;
constexpr int kPartitionNumberSize = 32;
constexpr size_t kDrivePathSize = 128;
constexpr int kMultiRaidPartition = 3;
constexpr int kHybridFirstPartition = 5;
constexpr unsigned long long kHybridReserve = 0x3EE0;
constexpr unsigned long long kDefaultBaseStart = 0x900000;
// The data-partition start of each partition-layout version 1 to 9.
constexpr unsigned long long kBaseStarts[] = {0x2833A4, 0x5FD8C7, 0x900000, 0x900000, 0x900000,
                                              0x8FE48B, 0x900000, 0x900000, 0x1442000};

using BlockHolder = std::unique_ptr<_zelo_block_, decltype(&ZELOSpaceBlockFree)>;

// The result is the platform call's return value; the text it writes into the buffer is not used.
int PartitionNumber(const std::string& dev) {
  char number[kPartitionNumberSize] = {};
  return ZELODiskPartitionNumGet(dev.c_str(), number, sizeof(number));
}

// Versions count from 1 and the table from 0, so version 9 reads index 8, 0x1442000. A version
// outside the table, such as 0 or 10, gets the default 0x900000.
unsigned long long BaseStart(int layoutVersion) {
  const bool known = layoutVersion >= 1 && layoutVersion <= static_cast<int>(std::size(kBaseStarts));
  return known ? kBaseStarts[layoutVersion - 1] : kDefaultBaseStart;
}

// State 4 is asked first and wins when both checks hold. 1 is the fallback for whatever neither
// check confirms, including a check that returns an error.
int RaidStatusOf(const _tag_RAID_ASSEMBLE_OBJ_* obj) {
  if (SpaceCtrlRAIDObjStatusCheck(obj, 4) == 1) return 4;
  return SpaceCtrlRAIDObjStatusCheck(obj, 2) == 1 ? 2 : 1;
}

}  // namespace

// Copies what a metadata block says about its pool. FormDetectedPools later uses two of these
// fields to join arrays: raid_uuid for the data arrays and cache_info for the caches.
DetectedPool::PoolData DetectedPool::FormPoolData(const _zelo_block_* block) {
  PoolData data;
  if (!block) return data;
  data.has_lvm = block->lvm != 0;
  data.designed_pv_cnt = static_cast<unsigned int>(block->designed_pv_count);
  data.space_ref_type = block->ref_type;
  data.space_path = block->space_path;
  data.desc = block->description;
  data.reuse_id = block->reuse_id;
  data.raid_group_limit = block->raid_group_limit;
  for (int i = 0; i < QLIBCSzListCount(block->raid_uuids); ++i) {
    if (const char* uuid = QLIBCSzListGet(block->raid_uuids, i)) data.raid_uuid.insert(uuid);
  }
  for (const _zelo_block_cache_* cache = block->caches; cache; cache = cache->next) {
    const auto mode = static_cast<FlashCacheWriteType>(cache->write_mode);
    // A cache without a write mode is not recorded, so FormDetectedPools will not attach its array
    // to this pool.
    if (mode != FLASHCACHE_MODE_NONE) data.cache_info[cache->uuid] = mode;
  }
  return data;
}

// The block is read before a field is set, so a failure returns an object holding nothing from
// obj, not a half-filled one.
DetectedPool::DetectedRAID DetectedPool::FormDetectedRAID(const _tag_RAID_ASSEMBLE_OBJ_* obj) {
  DetectedRAID raid;
  if (!obj) return raid;
  BlockHolder block(ZELOSpaceBlockAlloc(), ZELOSpaceBlockFree);
  if (!block) {
    ZLOG(LOG_ERR, "Failed to alloc memory");
    return raid;
  }
  // A result of 0 counts as failure too, not only a negative one.
  if (SpaceCtrlRAIDObjZeloBlockGet(obj, block.get()) < 1) {
    ZLOG_PERR(LOG_ERR, "Failed to get zeloblock from raid (%s) (%s)", obj->md_path, obj->uuid);
    return raid;
  }
  raid.raidUUID = obj->uuid;
  raid.raidPath = obj->md_path;
  raid.designedDiskCount = obj->designed_disk_count;
  raid.raid_level = obj->level;
  for (int i = 0; i < QLIBCSzListCount(obj->members); ++i) {
    if (const char* dev = QLIBCSzListGet(obj->members, i)) raid.devices.push_back(dev);
  }
  raid.raid_status = RaidStatusOf(obj);
  raid.pool_data = FormPoolData(block.get());
  return raid;
}

bool DetectedPool::IsMultipleRAIDSpace() const {
  if (!pool_data_.has_lvm || raids_.size() < 2) return false;
  for (const DetectedRAID& raid : raids_) {
    for (const std::string& dev : raid.devices) {
      // One member on partition 3 in one of the arrays is enough; the others are not checked
      // further.
      if (PartitionNumber(dev) == kMultiRaidPartition) return true;
    }
  }
  return false;
}

// Looks for the lowest-numbered member partition over all arrays, then judges the pool by where
// that partition starts on its drive.
bool DetectedPool::IsZQVSpace() const {
  const int supportRaid = QLIBCSupportRAID();
  int smallest = kNoPartition;
  int layoutVersion = 0;
  std::string drivePath;
  for (const DetectedRAID& raid : raids_) {
    for (const std::string& dev : raid.devices) {
      const int number = PartitionNumber(dev);
      // Equal numbers are skipped too, so the first usable member with the lowest number decides.
      if (number >= smallest) continue;
      char drive[kDrivePathSize] = {};
      if (DiskPartitionNumRemove(dev.c_str(), drive, sizeof(drive)) < 0) {
        ZLOG(LOG_ERR, "Fail to remove partition number of [%s]", dev.c_str());
        continue;
      }
      int version = 0;
      if (BlZELOCheckPartitionLayout(drive, supportRaid, &version) <= 0) {
        ZLOG(LOG_ERR, "Fail to check partition layout of [%s]", drive);
        continue;
      }
      // The three values change together, and only after both lookups worked. A member that fails
      // leaves the previous best in place, and a later one with the same number can still be
      // taken.
      smallest = number;
      layoutVersion = version;
      drivePath = drive;
    }
  }
  unsigned long long start = 0, size = 0;
  if (ZELOStgCorePartitionStartSizeGet(drivePath.c_str(), smallest, &start, &size) <= 0) {
    ZLOG(LOG_ERR, "Fail to get [%d] partition config of [%s]", smallest, drivePath.c_str());
    start = 0;
  }
  const unsigned long long base = BaseStart(layoutVersion);
  // With layout version 9 the base is 0x1442000: a start of 0x1445EE0 gives true for whichever
  // partition number, while partition 5 starting exactly at 0x1442000 gives false.
  return start == base + kHybridReserve || (smallest == kHybridFirstPartition && start != base);
}

std::string DetectedPool::ToStringHostname() const {
  for (const DetectedRAID& raid : raids_) {
    for (const std::string& dev : raid.devices) {
      _tag_raid_sb_ sb{};
      // The first superblock that can be read decides, even if its name is empty. The length is
      // bounded because a name that fills the array has no terminating NUL.
      if (RAIDSBCacheGet(dev.c_str(), &sb) == 1) return std::string(sb.hostname, strnlen(sb.hostname, sizeof(sb.hostname)));
    }
  }
  return "";
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
