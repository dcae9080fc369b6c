#pragma once
// DetectedPool: a storage pool found on drives this unit does not use (the drives of another
// unit): md arrays that no space-table entry knows, grouped by the pool metadata block they
// carry. The scan numbers the pools, keeps the numbers from scan to scan and writes them to
// "/run/zelostorage/detected_pools"; "/run/zelostorage/detected_pools.action" keeps, per number,
// whether an assembly runs or failed. A caller builds a pool by its number and assembles it into
// this unit or wipes it from its drives.
//
// Locks: storage lock 8 serialises the writers of the pool file (a scan, the removal of a pool),
// storage lock 32 the writers of the action file; 8 is always taken before 32.
#include <json/json.h>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "zelo/flashcache.h"
#include "zelo/raid.h"
#include "zelo/space.h"

struct _tag_RAID_ASSEMBLE_OBJ_;

namespace ZELO::QMX::STORAGE_MANAGER {

class Space;

class DetectedPool {
 public:
  static constexpr const char* kPoolFile = "/run/zelostorage/detected_pools";
  static constexpr const char* kActionFile = "/run/zelostorage/detected_pools.action";

  // The pool metadata block of a pool's arrays.
  struct PoolData {
    bool has_lvm = false;
    unsigned int designed_pv_cnt = 0;
    _space_reference_type_ space_ref_type = SPACE_REF_UNUSED;
    std::string space_path;
    std::string desc;
    std::string reuse_id;
    std::string raid_group_limit;
    std::set<std::string> raid_uuid;
    std::unordered_map<std::string, FlashCacheWriteType> cache_info;  // cache array UUID to its mode

    [[nodiscard]] bool operator==(const PoolData& other) const;
    [[nodiscard]] bool operator!=(const PoolData& other) const { return !(*this == other); }
  };

  // One md array found on the drives.
  struct DetectedRAID {
    std::string raidUUID;
    std::string raidPath;
    _tag_raid_type_ raid_level = RAID_TYPE_5;
    int raid_status = 1;  // 1 normal, 2 degraded, 4 crashed
    int designedDiskCount = 0;
    std::vector<std::string> devices;  // member partitions found
    PoolData pool_data;                // in memory only

    // The same array; every device of this one is among the other's (raid_status and the pool
    // data are not compared).
    [[nodiscard]] bool operator==(const DetectedRAID& other) const;
    [[nodiscard]] bool operator!=(const DetectedRAID& other) const { return !(*this == other); }
  };

  // An SSD-cache array of a pool.
  struct DetectedCache : DetectedRAID {
    FlashCacheWriteType cache_mode = FLASHCACHE_MODE_UNKNOWN;
    [[nodiscard]] bool operator==(const DetectedCache& other) const;
  };

  DetectedPool();
  // The pool with that number in the pool file, with its flags; when the file holds none, a pool
  // that is not valid.
  explicit DetectedPool(int number);
  DetectedPool(const DetectedPool&) = default;
  DetectedPool& operator=(const DetectedPool&) = default;

  // ---- the model ----
  [[nodiscard]] bool IsValid() const;
  [[nodiscard]] bool IsAssembling() const { return assembling_; }
  [[nodiscard]] bool IsAssembleFailed() const { return assemble_failed_; }
  // The arrays lie where the hybrid-RAID layout puts its data partitions.
  [[nodiscard]] bool IsZQVSpace() const;
  [[nodiscard]] bool IsMultipleRAIDSpace() const;
  void DecideDevType();
  _space_dev_type_ GetDevType() const { return dev_type_; }
  _tag_raid_type_ GetRaidLevel() const;
  int GetSpaceReuseID() const;
  void SetPoolID(int number) { num_id_ = number; }
  int GetPoolID() const { return num_id_; }
  std::string GetDetectedPoolIDStr() const;
  std::string ToStringDevType() const;
  std::string ToStringHostname() const;
  const PoolData& GetPoolData() const { return pool_data_; }
  const std::vector<DetectedRAID>& GetRaids() const { return raids_; }
  const std::vector<DetectedCache>& GetCacheRaids() const { return cache_raids_; }
  // Member partitions of the SSD-cache arrays (caches true) or of the pool's arrays.
  std::set<std::string> GetDiskSet(bool caches) const;
  std::set<std::string> GetAllDiskSet() const;
  Json::Value ToJsonDiskNames(bool caches) const;
  Json::Value ToJsonUUIDs() const;
  Json::Value ToJsonRAIDs() const;
  Json::Value ToJsonCaches() const;
  Json::Value ToJsonCacheInfo() const;
  int GetFailureDiskCnt() const;
  int GetFailureCacheCnt() const;
  Json::Value ToJson() const;
  void FromJson(const Json::Value& value);
  [[nodiscard]] bool HasIdenticalRaidIDs(const DetectedPool& other) const;
  // Layout, pool data and arrays; not the number or the flags.
  [[nodiscard]] bool operator==(const DetectedPool& other) const;
  [[nodiscard]] bool operator!=(const DetectedPool& other) const { return !(*this == other); }

  static std::string GetDiskName(const std::string& devPath);
  static Json::Value ToJsonRAID(const DetectedRAID& raid);
  static PoolData FormPoolData(const _zelo_block_* block);
  static PoolData FormPoolData(const Json::Value& value);
  static DetectedRAID FormDetectedRAID(const _tag_RAID_ASSEMBLE_OBJ_* obj);
  static DetectedRAID FormDetectedRAID(const Json::Value& value);
  static std::vector<DetectedRAID> FormRAIDs(const Json::Value& value);
  static std::vector<DetectedCache> FormCache(const Json::Value& value);
  static std::set<std::string> FormUUIDs(const Json::Value& value);
  static std::unordered_map<std::string, FlashCacheWriteType> FormCacheInfo(const Json::Value& value);
  static DetectedPool FormDetectedPool(const DetectedRAID& raid);
  // The numbering order: pools without UUIDs first, then by smallest RAID UUID.
  [[nodiscard]] static bool ComparePoolOrder(const DetectedPool& a, const DetectedPool& b);
  [[nodiscard]] static bool IsEnclosureValid(const std::string&) { return true; }

  // ---- the scan ----
  // 1 when the debounce slot refuses the scan, else DoScanDetectedPools().
  static int ScanDetectedPools();
  // Runs ScanDetectedPools() in a detached process of its own session; the fork call's result.
  static int ScanDetectedPoolsAsync();
  // The number of pools after the scan (0 when it was skipped), -1 when it failed. lockWait is
  // the time-out of storage lock 8 (-1: none).
  static int DoScanDetectedPools(int lockWait = -1);
  // True when the scan ran or was skipped; pools receives what was written. lockWait is the
  // time-out of storage lock 8 (-1: none).
  [[nodiscard]] static bool ScanDetectedPools(std::vector<DetectedPool>& pools, int lockWait = -1);
  static std::vector<DetectedRAID> FormDetectedRAIDList(const _tag_RAID_ASSEMBLE_OBJ_* objects);
  static std::vector<DetectedPool> FormDetectedPools(const std::vector<DetectedRAID>& raids);
  [[nodiscard]] static bool PushToExistingPool(std::vector<DetectedPool>& pools, const DetectedRAID& raid);
  // Kept numbers for pools with the same RAID UUIDs as a known one; new numbers (announced)
  // for the others.
  static std::vector<DetectedPool> MergePools(const std::vector<DetectedPool>& scanned,
                                              const std::vector<DetectedPool>& known);
  void SendAvailableNotificationAndLog() const;
  // The serials of the drives that the space table's entries (missing ones too) use. False when
  // the table exists but cannot be read: then no drive can be called free.
  [[nodiscard]] static bool InUseSerials(std::set<std::string>& serials);
  // The serial of a partition's drive; false when it cannot be read.
  [[nodiscard]] static bool SerialOf(const std::string& devPath, std::string& serial);

  // ---- the files ----
  static Json::Value ToJsonAllDetectedPool(const std::vector<DetectedPool>& pools);
  // Replaces the pool file atomically.
  static void ToFileAllDetectedPool(const std::vector<DetectedPool>& pools);
  // The valid pools of the file with their flags; empty while high availability runs.
  static std::vector<DetectedPool> DumpDetectedPools();
  static Json::Value DumpAll();
  static std::set<std::string> GetAllAssembleFailedPoolID();
  // Writes the status under lock 32. Marking "assembling" is a test-and-set: false, nothing
  // written, when a live process other than this one has the mark (which no other status
  // replaces either), or the lock cannot be taken.
  [[nodiscard]] bool SetAssembling(bool assembling, bool failed);
  // The flags from the action file (or from its content, read once for a whole listing); an
  // "assembling" mark whose process is gone reads as none.
  void DecideAssembleInfo();
  void DecideAssembleInfo(const Json::Value& actions);
  // Against the drives of every space of this unit (Space::GetAllSpaceDiskSet, taken once for
  // all the pools of a listing).
  [[nodiscard]] bool HasInUsedDriveInSpaces(const std::set<std::string>& used) const;
  // Every drive of the pool is a member of a space of this unit: the pool already runs here (an
  // assembly was cut short after its arrays started), and is neither offered nor assembled again.
  [[nodiscard]] bool RunsAsSpace(const std::set<std::string>& used) const;

  // ---- assembly and removal ----
  [[nodiscard]] bool Assemble();
  // Wipes the superblocks and metadata blocks of the pool's partitions that, checked again under
  // lock 8, still carry the pool and belong to no space of this unit. False when the pool is not
  // valid or a partition was kept.
  [[nodiscard]] bool Remove();
  // Drops the equal pool from the pool file, under lock 8.
  void RemoveFromCache() const;

 private:
  // The highest pool number that a new pool must stay above (0 when none): while the pool file
  // lives, every number the action file has handed out; else those whose assembly another live
  // process runs (a pool being assembled leaves the scan once its arrays start, and its number
  // must not pass to a new pool while the assembly still writes its status).
  static int HighestNumberTaken();
  // ScanDetectedPools() with a time-out for storage lock 8.
  static int DebouncedScan(int lockWait);
  // The same, for a caller that holds lock 8.
  void RemoveFromCacheLocked() const;
  std::string DiskText() const;
  [[nodiscard]] bool HasCacheRaid(const std::string& uuid) const;
  // The action file marks the pool as being assembled by a live process.
  [[nodiscard]] bool BeingAssembled() const;
  // Wipes what StillOursToWipe allows and drops the pool from the file; true when every
  // partition was wiped but those of an SSD cache another detected pool uses. Called under
  // locks 8 and 32.
  [[nodiscard]] bool WipeLocked(const std::string& disks) const;
  // The partitions of the pool that may be wiped now: their superblock still names one of the
  // pool's arrays, and they belong to no present space, no entry of the space table and no SSD
  // cache that another detected pool uses (counted in shared). False when the space table
  // cannot be read.
  [[nodiscard]] bool StillOursToWipe(std::set<std::string>& wipe, size_t& shared) const;
  // The partitions of the SSD caches of the other pools of the file.
  [[nodiscard]] std::set<std::string> CachesOfOtherPools() const;

  bool found_ = true;
  bool assembling_ = false;
  bool assemble_failed_ = false;
  int num_id_ = -1;
  _space_dev_type_ dev_type_ = SPACE_DEV_RAID;
  PoolData pool_data_;
  std::vector<DetectedRAID> raids_;
  std::vector<DetectedCache> cache_raids_;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
