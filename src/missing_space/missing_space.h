#pragma once
// MissingSpace: one entry of the space table, the library's memory of every storage pool and
// SSD-cache space the unit has known: its md arrays with every member drive (by serial), its
// volumes and block LUNs with their SSD-cache bindings, its volume group and the drives recorded
// as faulty in it. An entry outlives its space: when a pool's drives disappear it stays, marked
// missing, until it is reassembled or removed on request.
//
// The table is an ordered set of entries, one per space UUID, kept as a JSON array in the
// persistent file "/var/lib/space/space_table" and its run-time copy "/run/space/space_table".
// Readers take no lock and read the run-time copy (the persistent one when the copy is missing
// or unreadable). Every writer, in any process, holds storage lock 16 (SpaceTableWriter) around
// its whole read, change and write, reads the persistent copy, and replaces both files
// atomically and durably; a present file that cannot be read is kept aside, never overwritten.
#include <json/json.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "missing_space_util/missing_space_util.h"
#include "zelo/plugin.h"
#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER {

// The pattern member records are matched against: in use, failed, missing, each 0 or 1 to
// compare with the member's flag, or -1 for any value.
struct RaidDevStatus {
  int in_use;
  int failed;
  int missing;
};

class MissingSpace {
 public:
  static constexpr const char* kTableFile = "/var/lib/space/space_table";
  static constexpr const char* kRunTableFile = "/run/space/space_table";
  static constexpr const char* kReadyMarker = "/run/zelostorage/.space_table_ready";
  static constexpr const char* kActionFile = "/run/zelostorage/missing_pools.action";

  MissingSpace() = default;
  // The entry of a live pool or SSD cache; default (invalid) for a volume or LUN on a pool, a
  // transient space other than one being created, and a null record.
  explicit MissingSpace(const _space_info_* space);
  explicit MissingSpace(const Json::Value& value);
  // A copy of the table entry of that UUID; default (invalid) when the table has none.
  explicit MissingSpace(const std::string& uuid);
  explicit MissingSpace(const char* uuid);
  MissingSpace(const MissingSpace&) = default;
  MissingSpace& operator=(const MissingSpace&) = default;
  MissingSpace(MissingSpace&&) = default;
  MissingSpace& operator=(MissingSpace&&) = default;
  // UUID order; false whenever the right-hand entry is invalid.
  bool operator<(const MissingSpace& other) const;

  // ---- one entry ----
  [[nodiscard]] bool IsValid() const;
  Json::Value ToJson() const;
  const std::string& GetPath() const { return space_path_; }
  const std::string& GetSpacePath() const { return space_path_; }
  const std::string& GetRefercePath() const { return reference_path_; }
  const std::string& GetUUID() const { return uuid_; }
  const std::string& GetID() const { return id_; }
  int GetNumID() const { return num_id_; }
  int GetLimitedRaidgroupNum() const { return limited_raidgroup_num_; }
  _space_reference_type_ GetSpaceType() const { return reference_type_; }
  _space_dev_type_ GetSpaceDevType() const { return dev_type_; }
  [[nodiscard]] bool IsMissing() const { return missing_; }
  [[nodiscard]] bool CanOnlineAssemble() const { return can_assemble_; }
  [[nodiscard]] bool IsCacheSpace() const { return reference_type_ == SPACE_REF_SSD_CACHE; }
  _tag_raid_type_ GetRaidLevel() const;
  std::string GetDeviceTypeStr() const;
  std::string GetPoolAllocationStr() const;
  std::vector<RaidInfoRecord> GetPoolRaidInfo() const { return raids_; }
  std::vector<VolumeRecord> GetAllVolume() const { return volumes_; }
  // Copies of the volume records, then of the block-LUN records.
  std::vector<std::shared_ptr<ReferenceRecord>> GetReferenceRecordPtrs() const;
  [[nodiscard]] bool IsDiskLostCrashed() const;
  // The first RAID record of each SSD cache that a volume or LUN of the entry is bound to (a
  // cache named twice is listed twice).
  std::vector<RaidInfoRecord> GetCacheRaidInfo() const;

  // ---- the table files ----
  // Parses the table into value: the run-time copy, else the persistent one (which then becomes
  // the run-time copy). False when neither could be read.
  [[nodiscard]] static bool ReadFromFile(Json::Value& value);
  // The table's valid entries; empty when it cannot be read.
  static std::set<MissingSpace> Enum();
  // The same; false when a table file exists but no copy can be read, so a caller can tell an
  // empty table from an unknown one.
  [[nodiscard]] static bool EnumReadable(std::set<MissingSpace>& table);
  // The paths of those that some valid entry has as its space path; false when a table file
  // exists but no copy can be read, as EnumReadable.
  [[nodiscard]] static bool KnownSpacePaths(const std::set<std::string>& paths, std::set<std::string>& known);
  [[nodiscard]] static bool IsSpaceTableReady();

  // ---- the update cycle ----
  // Brings the table in line with the live spaces once the system has booted, unless the
  // debounce slot refuses the run.
  static void UpdateAll();
  // The same; false when the cycle did not run (not booted yet, or the debounce slot refused it
  // because another cycle held it all the window long).
  [[nodiscard]] static bool TryUpdateAll();
  // One cycle, under the table lock.
  static void DoUpdateAll();
  // The entries of the live pools and SSD caches. False, live untouched, when the platform
  // cannot list them.
  [[nodiscard]] static bool EnumCurrent(std::set<MissingSpace>& live);
  // Carries over, into this live entry, what the table's entry of the same space knew.
  void Merge(const MissingSpace& stored);
  // Marks the entry missing; a pool that was not missing yet is announced.
  void SetMissing();
  // Recomputes whether the entry can be reassembled online; announces a pool that has just
  // become so when notify is set.
  void CheckOnlineAssemble(bool notify);
  // The same, with the SSD caches of the write-cached volumes and LUNs looked up in table (the
  // table a writer is about to write) instead of the table's files.
  void CheckOnlineAssemble(bool notify, const std::set<MissingSpace>& table);
  // CheckOnlineAssemble(true) on a copy of every entry, then writes the copies.
  static void DoOnlineAssembleCheck(const std::set<MissingSpace>& table);
  // The copies of that check, unwritten.
  static std::set<MissingSpace> OnlineAssembleChecked(const std::set<MissingSpace>& table);
  void ClearRepeatedLocation(const std::map<std::string, std::string>& locationToSerial);
  // The UUIDs of the SSD caches that a volume or LUN of an entry is bound to.
  static std::set<std::string> BoundCacheUuids(const std::set<MissingSpace>& table);
  // The first entry with a volume or LUN bound to that SSD cache; end() when none.
  static std::set<MissingSpace>::const_iterator FindPoolSpaceByCacheUUID(const std::set<MissingSpace>& table,
                                                                         const std::string& cacheUuid);

  // ---- queries ----
  // The md path of the first member record at that location (own arrays, slot order).
  [[nodiscard]] bool HasDiskLocation(const std::string& location, std::string& mdPath) const;
  // The members of the own arrays, then of the arrays of the SSD caches bound to it.
  std::vector<RaidDevRecord> GetAllRaidDev() const;
  unsigned int GetMaxContainerId() const;
  // The id of the first entry whose own arrays hold the drive; empty when none.
  static std::string GetDriveUsedByStr(const std::string& devPath);
  // The first entry with a volume mounted at that path is missing, or the volume's file system
  // cannot be read.
  [[nodiscard]] static bool IsVolumeMissing(const std::string& mountPath);
  static std::set<std::string> GetRaidUUIDSet();
  // Ids of the missing pools (not SSD caches).
  static std::set<std::string> GetAllMissingPoolID();
  // Appends the locations of missing or failed members of the own arrays.
  void GetAbnormalDiskLocations(std::vector<std::string>& locations) const;

  // ---- the missing-pool action file "/run/zelostorage/missing_pools.action" ----
  // Writers hold storage lock 32; readers take none.
  void SetSkipOnAssemble(bool skip);
  [[nodiscard]] bool IsSkipOnAssemble() const;
  void SetAssembledFail() const;
  [[nodiscard]] bool IsAssembledFail() const;

  // ---- drives held, and faulty drives ----
  // 1 held and matching, 0 held in another state, -1 not held (or no path, or no serial);
  // bySerial false asks for the exact member device path as well.
  int IsDiskStatusMatched(const std::string& devPath, bool bySerial, const RaidDevStatus& pattern) const;
  // 1 recorded as faulty, 0 not, -1 no path or no serial.
  int IsDiskFaulty(const std::string& devPath) const;
  [[nodiscard]] bool HasDisk(const std::string& devPath) const;
  // The serials of the drives the entry records as faulty.
  const std::set<std::string>& GetFaultyDiskSerials() const { return faulty_disks_; }
  // Records failed members as faulty and touches their drives' faulty flags.
  void UpdateFaultyDisks();
  void GetFaultyDiskPaths(std::set<std::string>& paths) const;
  // The present faulty drives the entry no longer holds as present members. False for an
  // invalid entry.
  [[nodiscard]] bool GetUnusedFaultyDisks(std::set<std::string>& paths) const;
  void TouchFaultyFlag(const std::string& drivePath) const;
  void ClearFaultyFlag(const std::string& drivePath) const;
  void ClearFaultyFlags() const;
  void RemoveFaultyDisk(const std::string& drivePath);
  // Forgets, in every entry, faulty drives that no member record of it holds; under the lock.
  static void CleanUnusedFaultyDisks();

  // ---- release ----
  // Gives back everything the platform and the system keep for the space: its journal,
  // resource ids, arrays, volumes, the SSD caches only it uses, volume group and faulty flags.
  // The result is the volume group's release. Neither the entry nor the table changes.
  [[nodiscard]] bool Release() const;

  // ---- reassembly of a missing pool, removal of entries, member changes ----
  // Puts the pool of this entry (with the SSD caches its volumes and LUNs use) together again
  // while the system runs, between the plug-in hooks of "space/assemble_missing"; a failure is
  // remembered in the action file. Refused while another process reassembles or removes it.
  [[nodiscard]] bool Assemble();
  // The member partitions that the reassembly hands over, and the UUIDs of the arrays.
  std::set<std::string> GetAllRaidDevForAssemble() const;
  std::set<std::string> GetAllRaidUUIDForAssemble() const;
  // Adds the present members of this entry's own arrays; a pool's one array that runs and lost
  // no drive has none to add.
  void GetSpaceRaidDevForAssemble(std::set<std::string>& devs) const;
  // Opens the hook with the entry's "SPACE_PATH" and "UUID"; the caller ends it (QLIBPluginExit).
  [[nodiscard]] bool InitAssemblePlugin(QLIBPLUGIN_IMP** out);
  // Drops the entry of a space that is gone, with the SSD-cache entries its bindings name:
  // between the hooks of "space/remove_missing", the superblocks and block areas of its drives
  // still here are cleared and what the system keeps for it is released. An entry whose space
  // is present is refused.
  [[nodiscard]] bool Remove();
  [[nodiscard]] bool InitMissingSpaceRemovePlugin(QLIBPLUGIN_IMP** out);
  // Clears the md superblocks and block areas of the present members of the own and cache
  // arrays that still carry their array's UUID and that no present space holds.
  [[nodiscard]] bool CleanRaidSBAndBlock() const;
  // Forgets the volume or block LUN of that UUID in every entry, with the SSD cache that only it
  // used; under the table lock.
  static void RemoveVolume(const std::string& uuid);
  // Drops the entry of a space that the platform has just deleted, under the table lock, with
  // nothing released: the deletion gave back what the platform kept for it. Without this the
  // next cycle would find the space gone and announce it as missing.
  static void ForgetDeletedSpace(const std::string& uuid);
  // Records in the table's entry of that UUID, before the platform deletes the space, that this
  // process deletes it, so that a deletion killed once the platform took the space leaves an
  // entry that the next cycle drops instead of marking it missing. Nothing to record when the
  // table has no entry of it.
  static void MarkBeingDeleted(const std::string& uuid);
  // Takes this process's record back after a deletion that did not happen.
  static void UnmarkBeingDeleted(const std::string& uuid);
  // A stored entry whose space the live listing lacks, but that stands for no missing space:
  // its deletion (or cancel) had begun, or the platform gave its id to a live space.
  [[nodiscard]] bool IsGoneForGood(const std::set<MissingSpace>& live) const;
  // Drops the hot-spare roles of the pools that are neither present nor missing: a deletion
  // killed before it gave them back leaves them to the update cycle.
  static void DropSparesOfGonePools();
  // Forgets the drive in this entry only: its faulty mark, and every member slot it holds.
  void RemoveDisk(const std::string& path);
  // RemoveDisk in every entry, under the table lock; false when the table could not be locked
  // or written.
  [[nodiscard]] static bool RemoveRaidDev(const std::string& path);
  // Gives the entry a new UUID in the table, then runs the update cycle. Refused for a UUID
  // that another entry has.
  [[nodiscard]] bool RenameUUID(const std::string& uuid);
  // Marks the members recorded under these exact device paths as normal, under the table lock.
  static void TransferRaidDevToNormal(const std::vector<std::string>& paths);

  // ---- views of an entry (status, suggestion, drives) and the abnormal-space notification ----
  // Members are classed by their flags: missing (missing, in use), connected (present, in use),
  // can assemble (present), in use; a placeholder (missing, not in use) is in no class. Views
  // only read: none takes a lock or writes the table. The entries of one read of the table
  // (Enum, EnumReadable, and an entry loaded by UUID) look up the other entries in that same
  // read, so a listing reads the table once and all its answers describe one version of it;
  // any other entry reads the table anew at each view.
  // GetCacheRaidInfo and GetAllRaidDev over a table already read, so that several answers can
  // come from one read of the table.
  std::vector<RaidInfoRecord> GetCacheRaidInfo(const std::set<MissingSpace>& table) const;
  std::vector<RaidDevRecord> GetAllRaidDev(const std::set<MissingSpace>& table) const;
  // {"status", "detail", "summary_status"}: "assemble_fail" after a failed reassembly, else
  // "can_assemble" when the entry can be reassembled online, else "pool_missing".
  Json::Value ToJsonSpaceStatus() const;
  // The one suggestion of a missing, crashed or assemble-failed pool; its counts come from one
  // read of the table.
  Json::Value ToJsonSuggestion() const;
  // Counts over GetAllRaidDev() (a cache that two records name counts twice).
  int GetMissingDriveCount() const;
  int GetInUseDriveCount() const;
  int GetCanAssembleDriveCount() const;
  // Not for an SSD cache; for a lost-and-crashed or missing pool, or one whose write-back or
  // crashed cache is.
  [[nodiscard]] bool CanShowAssembleBtn() const;
  // An SSD cache: its own can_assemble. A pool: every cache its volumes and LUNs use can be
  // assembled online (true without any).
  [[nodiscard]] bool CanCacheAssemble() const;
  std::vector<BlkLunRecord> GetAllBlkLun() const { return blk_luns_; }
  // The mount paths of the volumes.
  Json::Value ToJsonVolumes() const;
  // Per own array with a connected member: {"devices": [{"id", "slot", "status"}], "status",
  // "raidPath", "designedDiskCount"}.
  Json::Value ToJsonRaidGroupDrives() const;
  // The missing drives, each display name once: those of the own arrays ("usage": "pool"),
  // then those of the caches' ("usage": "cache").
  Json::Value ToJsonMissingDrives() const;
  // Names of the connected drives ("sda"), each once, of the own arrays / of the caches'.
  Json::Value ToJsonConntectedPoolDrives() const;
  Json::Value ToJsonConntectedCacheDrives() const;
  // Announces the live space of the entry as degraded or crashed, with its abnormal drives
  // (the event log and a mail). False, nothing sent, when it is neither or cannot be read.
  [[nodiscard]] bool SpaceAbnormalNotify() const;
  [[nodiscard]] static bool NotifySpaceAbnormal(const std::string& uuid);
  // A text description of the entry on standard output, for debugging.
  void Dump() const;

 private:
  // ---- reassembly, removal and member changes: helpers ----
  [[nodiscard]] static bool OpenHook(const char* point, const MissingSpace& entry, QLIBPLUGIN_IMP** out);
  // The pre-action of an open hook vetoes the operation.
  [[nodiscard]] static bool HookVetoes(QLIBPLUGIN_IMP* handle);
  // The post-action with "RESULT" (when a hook is open), then the end of the handle.
  static void CloseHook(QLIBPLUGIN_IMP* handle, bool result);
  // The update cycle after a reassembly: a pool that runs again must not read as missing, also
  // when the debounced cycle was refused.
  void RefreshAfterAssembly(bool assembled) const;
  // Forgets the volume and the block LUN of that UUID, releasing them; their caches join caches.
  void DropReference(const std::string& uuid, std::set<std::string>& caches);
  // The first volume and the first block LUN served by that SSD cache get no cache.
  void ClearCacheBinding(const std::string& cacheUuid);
  // The drives' partitions that another space holds: the live spaces' array members and the
  // present members that the other entries record, missing or not, except the entries leaving
  // with this one. False when the spaces cannot be listed.
  [[nodiscard]] bool GetHeldPartitions(const std::set<std::string>& leaving, std::set<std::string>& partitions) const;
  // This entry's UUID and those of the SSD caches it names that no other entry uses: the
  // entries that its removal takes out of the table.
  std::set<std::string> EntriesLeavingWith() const;
  // A storage lock by file of one entry's reassembly or removal, tried once, so that a second
  // caller is refused while the first works on the pool.
  class OperationLock {
   public:
    explicit OperationLock(const std::string& uuid);
    ~OperationLock();
    OperationLock(const OperationLock&) = delete;
    OperationLock& operator=(const OperationLock&) = delete;
    [[nodiscard]] bool Held() const { return lock_ >= 0; }

   private:
    int lock_ = -1;
  };

  [[nodiscard]] bool ReleaseVisiting(std::set<std::string>& visited) const;
  [[nodiscard]] static bool AnyOtherEntryUsesCache(const std::string& cacheUuid, const std::set<std::string>& leaving);
  // CheckOnlineAssemble with the cache entry of a UUID from cacheOf (null when none is valid).
  void CheckOnlineAssembleWith(bool notify, const std::function<const MissingSpace*(const std::string&)>& cacheOf);
  void MergeRaids(const MissingSpace& stored);
  void MergeReferences(const MissingSpace& stored);
  void AddPoolChildren(const _space_info_* pool);
  // The table the views look up other entries in: the read this entry came from, else the
  // table read now.
  std::shared_ptr<const std::set<MissingSpace>> TableOfViews() const;
  // The volume and LUN records that an SSD cache serves, volumes first; they point into this
  // entry.
  std::vector<const ReferenceRecord*> CachedReferences() const;
  // The first RAID record of each SSD cache those records name, as GetCacheRaidInfo lists them,
  // pointing into table; with own, this entry's arrays come first.
  std::vector<const RaidInfoRecord*> CacheRaids(const std::set<MissingSpace>& table, bool own = false) const;
  // The entries of table that a cache binding of one of its entries names: all that the views
  // of its entries look up in it.
  static std::set<MissingSpace> BindingTargets(const std::set<MissingSpace>& table);

  std::string space_path_;
  std::string reference_path_;
  std::string uuid_;
  std::string id_;
  int num_id_ = -1;
  int limited_raidgroup_num_ = -1;
  _space_dev_type_ dev_type_ = SPACE_DEV_RAID;
  _space_reference_type_ reference_type_ = SPACE_REF_UNUSED;
  bool missing_ = false;
  bool can_assemble_ = false;
  std::vector<RaidInfoRecord> raids_;
  std::vector<VolumeRecord> volumes_;
  std::vector<BlkLunRecord> blk_luns_;
  LVMVgRecord vg_info_;
  std::set<std::string> faulty_disks_;
  int deleting_pid_ = 0;  // the process that deletes the space, 0 when none does
  // The entries of the read of the table this entry came from that its views look up (they
  // hold none of their own); not part of the entry's value, and never written.
  mutable std::shared_ptr<const std::set<MissingSpace>> read_with_;
};

// One writer's read, change and write of the table: storage lock 16 (time-out 180) from
// construction to destruction. Every writer goes through it.
class SpaceTableWriter {
 public:
  SpaceTableWriter();
  ~SpaceTableWriter();
  SpaceTableWriter(const SpaceTableWriter&) = delete;
  SpaceTableWriter& operator=(const SpaceTableWriter&) = delete;

  // False (logged) when the lock was not granted: the writer must do nothing.
  [[nodiscard]] bool Locked() const { return lock_ >= 0; }
  // The table as the last writer left it: the persistent copy, else the run-time one.
  std::set<MissingSpace> Load();
  // The last Load found copies but neither read: the table is not known, so nothing may be
  // written over it nor decided from it.
  [[nodiscard]] bool Unreadable() const { return unreadable_; }
  // Writes both copies; refused (logged, false) after a Load that found the table unreadable,
  // since a table rebuilt from what it could not read forgets every missing pool.
  [[nodiscard]] bool Write(const std::set<MissingSpace>& table) const;

 private:
  int lock_ = -1;
  bool unreadable_ = false;
  const char* read_ = nullptr;  // the copy the last Load read, held under the lock since
  std::string read_bytes_;      // and the bytes it held
};

}  // namespace ZELO::QMX::STORAGE_MANAGER

// The status bits of a device in a live array's member list (1 normal, 2 faulty, 4 in use and
// failed, 8, 16, 32), 32 when it is not listed.
int GetDevStatusInRaid(const _tag_raid_info_* raid, const char* devPath);
