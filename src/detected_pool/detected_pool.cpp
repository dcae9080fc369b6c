// Detected pools: the model, its validity, equality and numbering order.
#include "detected_pool/detected_pool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "missing_space_util/missing_space_util.h"
#include "storage_util/storage_util.h"
#include "util/durable_dir.h"
#include "util/log.h"
#include "util/request_value.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Keeps the in-memory model of a pool and decides whether it may be used. FormDetectedPool starts
// a pool from one array and the metadata that array carries, and DecideDevType derives the layout
// from it. From then on pool_data_ says which arrays and caches should exist, while raids_ and
// cache_raids_ hold those found; IsValid and the failure counts come from comparing the two. The
// equality operators and ComparePoolOrder let pools be matched and sorted.
constexpr const char* kRunDir = "/run/zelostorage";
constexpr int kCrashed = 4;

// A cache in write-around or bypass mode holds no data the pool needs.
bool CacheHoldsData(FlashCacheWriteType mode) {
  // An unknown mode counts as holding data, so in doubt the cache is required.
  return mode != FLASHCACHE_MODE_WRITE_AROUND && mode != FLASHCACHE_MODE_BYPASS;
}

// The pool file is read back before its member paths reach the superblock, wipe and assembly
// calls: as in the space table, only a device path ("/dev/sdb5") may get there.
bool AllDevicePaths(const std::set<std::string>& devices) {
  for (const std::string& dev : devices) {
    if (!IsTablePath(dev, "/dev/", 1)) {
      ZLOG(LOG_ERR, "member [%s] of a detected pool is no device path", RequestText(dev).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

DetectedPool::DetectedPool() {
  // A failure is only logged and the object stays usable, since the directory matters only to
  // writing the pool and action files.
  if (!MakeDurableDir(zelo::SysPath(kRunDir))) ZLOG(LOG_ERR, "Fail to mkdir [%s]. errno=%s", kRunDir, std::strerror(errno));
}

// The first failing check decides. A degraded array (status 2) passes; of the array states only 4
// refuses the pool.
bool DetectedPool::IsValid() const {
  if (pool_data_.space_ref_type == SPACE_REF_SSD_CACHE || !AllDevicePaths(GetAllDiskSet())) return false;
  for (const DetectedRAID& raid : raids_) {
    if (raid.raid_status == kCrashed) {
      ZLOG(LOG_DEBUG, "Raid (%s) of (%s) is crashed", raid.raidPath.c_str(), raid.raidUUID.c_str());
      return false;
    }
  }
  // A cache that holds data must have been found, because the pool's own arrays may lack what was
  // written to it. One in write-around or bypass mode may be absent or crashed.
  for (const auto& [uuid, mode] : pool_data_.cache_info) {
    if (!CacheHoldsData(mode)) continue;
    if (!HasCacheRaid(uuid)) {
      ZLOG(LOG_DEBUG, "Cache raid of (%s) is missing", uuid.c_str());
      return false;
    }
  }
  for (const DetectedCache& cache : cache_raids_) {
    if (CacheHoldsData(cache.cache_mode) && cache.raid_status == kCrashed) {
      ZLOG(LOG_DEBUG, "Cache raid (%s) of (%s) is crashed", cache.raidPath.c_str(), cache.raidUUID.c_str());
      return false;
    }
  }
  // Metadata naming three arrays of which two were found fails here.
  if (raids_.size() != pool_data_.raid_uuid.size()) {
    ZLOG(LOG_DEBUG, "raid count is not consistant");
    return false;
  }
  // This layout has one physical volume per array: a designed count of 3 with 2 UUIDs is refused.
  // Other layouts skip the check.
  if (dev_type_ == SPACE_DEV_MULTI_RAID && pool_data_.designed_pv_cnt != pool_data_.raid_uuid.size()) {
    ZLOG(LOG_DEBUG, "Inconsistant pv count (%u) and raid count  (%zu)", pool_data_.designed_pv_cnt,
         pool_data_.raid_uuid.size());
    return false;
  }
  return found_;
}

void DetectedPool::DecideDevType() {
  dev_type_ = SPACE_DEV_RAID;
  if (pool_data_.designed_pv_cnt == 0) return;
  // The hybrid layout is tested first, so it wins when both tests would hold. With a designed
  // count of 0 neither is asked and the type stays SPACE_DEV_RAID.
  if (IsZQVSpace()) {
    dev_type_ = SPACE_DEV_ZQV;
  } else if (IsMultipleRAIDSpace()) {
    dev_type_ = SPACE_DEV_MULTI_RAID;
  }
}

_tag_raid_type_ DetectedPool::GetRaidLevel() const { return raids_.empty() ? RAID_TYPE_5 : raids_.front().raid_level; }

int DetectedPool::GetSpaceReuseID() const {
  int id = -1;
  // "reuse_12" gives 12; text that does not fit the pattern gives -1.
  return std::sscanf(pool_data_.reuse_id.c_str(), "reuse_%d", &id) == 1 ? id : -1;
}

std::string DetectedPool::GetDetectedPoolIDStr() const { return "detected_" + std::to_string(num_id_); }

std::string DetectedPool::ToStringDevType() const {
  if (raids_.empty()) return "basic";
  return StorageUtil::GetRaidTypeStr(dev_type_, raids_.front().raid_level, raids_.front().designedDiskCount);
}

std::set<std::string> DetectedPool::GetDiskSet(bool caches) const {
  std::set<std::string> devices;
  if (caches) {
    for (const DetectedCache& cache : cache_raids_) devices.insert(cache.devices.begin(), cache.devices.end());
  } else {
    for (const DetectedRAID& raid : raids_) devices.insert(raid.devices.begin(), raid.devices.end());
  }
  return devices;
}

std::set<std::string> DetectedPool::GetAllDiskSet() const {
  std::set<std::string> devices = GetDiskSet(false);
  const std::set<std::string> caches = GetDiskSet(true);
  devices.insert(caches.begin(), caches.end());
  return devices;
}

int DetectedPool::GetFailureDiskCnt() const {
  int failures = 0;
  // The cast keeps the subtraction signed. Arrays with 3 of 4 and 4 of 4 devices add up to 1.
  for (const DetectedRAID& raid : raids_) failures += raid.designedDiskCount - static_cast<int>(raid.devices.size());
  return failures;
}

bool DetectedPool::HasCacheRaid(const std::string& uuid) const {
  return std::any_of(cache_raids_.begin(), cache_raids_.end(), [&](const DetectedCache& c) { return c.raidUUID == uuid; });
}

// Unlike IsValid, this ignores the cache mode and counts degraded arrays too. With three caches in
// the metadata, two found and one of those degraded, the result is 2.
int DetectedPool::GetFailureCacheCnt() const {
  int failures = 0;
  for (const auto& [uuid, mode] : pool_data_.cache_info) {
    failures += HasCacheRaid(uuid) ? 0 : 1;
  }
  for (const DetectedCache& cache : cache_raids_) failures += cache.raid_status != 1 ? 1 : 0;
  return failures;
}

bool DetectedPool::HasIdenticalRaidIDs(const DetectedPool& other) const {
  return pool_data_.raid_uuid == other.pool_data_.raid_uuid;
}

bool DetectedPool::PoolData::operator==(const PoolData& other) const {
  if (has_lvm != other.has_lvm || designed_pv_cnt != other.designed_pv_cnt || space_ref_type != other.space_ref_type ||
      space_path != other.space_path || desc != other.desc || reuse_id != other.reuse_id ||
      raid_group_limit != other.raid_group_limit || raid_uuid != other.raid_uuid ||
      cache_info.size() != other.cache_info.size())
    return false;
  // The sizes are already equal, so finding each entry of this map in the other proves both the
  // same, whatever their iteration order.
  for (const auto& [uuid, mode] : cache_info) {
    auto it = other.cache_info.find(uuid);
    if (it == other.cache_info.end() || it->second != mode) return false;
  }
  return true;
}

bool DetectedPool::DetectedRAID::operator==(const DetectedRAID& other) const {
  if (raidUUID != other.raidUUID || raidPath != other.raidPath || raid_level != other.raid_level ||
      designedDiskCount != other.designedDiskCount)
    return false;
  // The operands are not interchangeable: {sda5, sdb5} matches an array with {sda5, sdb5, sdc5},
  // but not the other way round.
  return std::all_of(devices.begin(), devices.end(), [&](const std::string& d) {
    return std::find(other.devices.begin(), other.devices.end(), d) != other.devices.end();
  });
}

bool DetectedPool::DetectedCache::operator==(const DetectedCache& other) const {
  return DetectedRAID::operator==(other) && cache_mode == other.cache_mode;
}

bool DetectedPool::operator==(const DetectedPool& other) const {
  // The vectors are compared position by position, so the same arrays in another order make the
  // pools unequal.
  return dev_type_ == other.dev_type_ && pool_data_ == other.pool_data_ && raids_ == other.raids_ &&
         cache_raids_ == other.cache_raids_;
}

bool DetectedPool::ComparePoolOrder(const DetectedPool& a, const DetectedPool& b) {
  // Testing b first makes two pools without UUIDs compare false both ways, as a sort's strict
  // ordering demands. The sets are sorted, so begin() is the smallest UUID.
  if (b.pool_data_.raid_uuid.empty()) return false;
  if (a.pool_data_.raid_uuid.empty()) return true;
  return *a.pool_data_.raid_uuid.begin() < *b.pool_data_.raid_uuid.begin();
}

DetectedPool DetectedPool::FormDetectedPool(const DetectedRAID& raid) {
  DetectedPool pool;
  if (raid.pool_data.space_ref_type == SPACE_REF_SSD_CACHE) return pool;
  pool.pool_data_ = raid.pool_data;
  pool.raids_.push_back(raid);
  // This must follow the two steps above, because the layout is derived from the pool data and
  // arrays already stored.
  pool.DecideDevType();
  return pool;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
