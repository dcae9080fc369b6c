#pragma once
// Space: the list of spaces one platform query returned, a filtered iterator over it, and
// the read-only queries every space operation starts from. Operations act on the current
// space of the iterator.
#include <json/json.h>

#include <memory>
#include <set>
#include <string>

#include "space_input.h"
#include "storage_util/storage_util.h"
#include "zelo/qlibc.h"
#include "zelo/space.h"
#include "zelo/flashcache.h"
#include "zelo/space_ability.h"
#include "zelo/webman.h"

struct FlashCacheConfig;
struct _tag_disk_id_;
struct _tag_raid_for_system_;
struct _space_build_obj_;

namespace ZELO::QMX::STORAGE_MANAGER {

class Space {
 public:
  Space();
  explicit Space(unsigned int mask);
  explicit Space(_space_reference_type_ type);
  explicit Space(const std::string& path);
  Space(_space_reference_type_ type, const std::string& path);
  ~Space();
  Space(const Space&) = delete;
  Space& operator=(const Space&) = delete;

  // ---- iterator ----
  void GoBegin(_space_reference_type_ mask);
  bool GoNext();
  [[nodiscard]] bool GoCur();
  void GoEnd();
  _space_info_* GetCurrent();
  _space_info_* GetAll();
  // True when the enumeration of a Space built for a mask or a type failed, as against one
  // that found no space: both leave the list empty.
  [[nodiscard]] bool IsEnumFailed() const;

  // ---- queries ----
  [[nodiscard]] bool IsActing();
  [[nodiscard]] bool IsActing(_space_building_task_& task);
  [[nodiscard]] bool IsActing(const _space_info_* space);
  [[nodiscard]] bool CanCancel(_space_building_task_ task);
  // The current space is being created, but its recorded builder is gone: a killed creation,
  // which nothing will finish. Such a build no longer keeps the space from being deleted.
  [[nodiscard]] bool IsBuildInterrupted();
  // The current space is being deleted, but the process that deleted it is gone: a killed
  // deletion, which a new deletion of the space finishes.
  [[nodiscard]] bool IsDeletionInterrupted();
  [[nodiscard]] bool IsCrashed();
  [[nodiscard]] bool IsPoolChild();
  _lvm_lv_info_* GetPoolChild();
  [[nodiscard]] bool GetDevType(_space_dev_type_& type);
  [[nodiscard]] bool GetDevSize(unsigned long long& size);
  [[nodiscard]] bool GetSize(unsigned long long& total, unsigned long long& used);
  [[nodiscard]] bool GetMountDevPath(std::string& path);
  [[nodiscard]] bool GetSpacePath(std::string& path);
  [[nodiscard]] bool GetReferencePath(std::string& path);
  [[nodiscard]] bool GetReferencePath(_space_reference_type_ mask, std::set<std::string>& paths);
  std::set<std::string> GetSpaceDiskSet();
  // Sets "showpooltab" once a storage pool exists (a creation, or the space table's update
  // cycle after a creation killed past the platform's step).
  static void ShowPoolTab();
  static std::set<std::string> GetAllSpaceUUIDSet(Space& space);
  static std::set<std::string> GetAllSpaceDiskSet(Space& space);
  _space_info_* Search(const std::string& path);
  [[nodiscard]] bool HasSpaceActioning();
  [[nodiscard]] static bool IsSpaceSizeAllocatable(unsigned long long size);
  static int GetPoolID(const char* path);
  static int GetStoragePoolID(const char* path);
  [[nodiscard]] static bool GetSpaceSizeUnfinished(const _space_info_* space, unsigned long long& size);
  [[nodiscard]] static bool IsDiskOnFSManageSpace(const char* disk, const _space_info_* list);
  [[nodiscard]] static bool IsSpaceMixTwoRedundency(const _space_info_* space);
  // ---- health of a record's members ----
  // The member drives, over all arrays of the record, in the failed (2) or crashed (4) state.
  static unsigned int GetSpaceFailedDiskCount(const _space_info_* space);
  [[nodiscard]] static bool IsSpaceContainFailedDisk(const _space_info_* space);
  // The member drives whose cached SMART overview is not good; 0 on the virtual edition.
  static unsigned int SpaceStatusWarningInfectedByDisks(const _space_info_* space);
  // True when an array of the record needs its read-modify-write setting checked.
  [[nodiscard]] static bool SpaceStatusIsNotOptimized(const _space_info_* space);
  static std::string GetSpaceIDFromDiskWaitingQueue(const char* disk);
  [[nodiscard]] bool MatchReferenceType(_lvm_lv_reference_type_ lvType, _space_reference_type_ mask);
  [[nodiscard]] bool DumpMapFile();

  // ---- what the drives of spaces say ----
  // For the drive list: the UI id of the space that uses the drive (or the space table records
  // it under, or whose waiting queue holds it; "system" for a system drive of a unit whose
  // system has drives of its own) and the drive's status word. False, both untouched, when the
  // platform cannot report the drive; a null drive is "not_install", used by none.
  [[nodiscard]] static bool GetDiskStatus(const char* disk, const _space_info_* space,
                                          const _tag_raid_for_system_* systemRaid, std::string& usedBy,
                                          std::string& status);
  // The same for a listing that found the space holding each of its drives itself (space, null
  // when none of the listing's spaces holds the drive): the platform is asked about the drive
  // against that space alone, never against every space, and inside a listing scope the space
  // table and the waiting queue are read once for all the drives.
  [[nodiscard]] static bool GetListedDiskStatus(const char* disk, const _space_info_* space,
                                                const _tag_raid_for_system_* systemRaid, std::string& usedBy,
                                                std::string& status);
  // The UI label of a drive ("Disk 3", "Disk 3 (Expansion)") into label, its container into
  // container ({"str", "type"}).
  void ToJsonDiskStr(const _tag_disk_id_& disk, std::string& label, Json::Value& container);
  // The labels of the drives whose system partitions are in order, joined by ", ", appended.
  void ToJsonRAIDSystemDiskGet(std::string& text);

  // ---- JSON views ----
  // The text after the first "/dev/" of path ("/dev/sda" gives "sda"); the whole text when it
  // holds none, the empty text for null.
  static std::string ToJsonSkipDev(const char* path);
  // part / total * 100 with two decimals ("33.33"); "-1" when total is 0.
  static std::string ToJsonPercent(unsigned long long part, unsigned long long total);
  // The bytes an expansion into unallocated room would add to the space, also as decimal
  // text; 0 (text untouched) for a null, abnormal, busy or array-less space and when the
  // platform's estimate fails or finds none.
  static unsigned long long ToJsonSpaceSizeUnalloc(const _space_info_* space, std::string& text);
  void SetDumpByMIB();
  [[nodiscard]] bool IsDumpByMIB();

  StorageUtil& Util() { return util_; }

  // ==== web-API input validators ====
  // Each turns a web-API request into an operation input: true with the input filled, or
  // false with one LOG_ERR line. Drive lists and drive groups in an accepted input are the
  // caller's to free; a refused request leaves none allocated.
  [[nodiscard]] static bool ValidInputExpand(Json::Value& request, EXPAND_SPACE_INPUT& input);
  [[nodiscard]] static bool ValidInputRepair(Json::Value& request, REPAIR_SPACE_INPUT& input);
  [[nodiscard]] static bool ValidInputMigrate(Json::Value& request, MIGRATE_SPACE_INPUT& input);
  [[nodiscard]] static bool ValidInputReplace(Json::Value& request, REPLACE_SPACE_INPUT& input);
  [[nodiscard]] static bool ValidInputExpandUnalloc(Json::Value& request, EXPAND_UNALLOC_SPACE_INPUT& input);
  [[nodiscard]] static bool ValidInputExpandPoolChild(Json::Value& request, EXPAND_POOL_CHILD_INPUT& input);
  [[nodiscard]] static bool ValidInputExpandUnfinished(Json::Value& request, EXPAND_UNFINISHED_ZQV_INPUT& input,
                                         _space_reference_type_ referenceType);
  [[nodiscard]] static bool ValidInputZQVAction(Json::Value& request, _tag_enum_space_zqv_action_& action);
  [[nodiscard]] static bool ValidInputDataScrubbing(Json::Value& request, SPACE_DATA_SCRUBBING_INPUT& input);
  [[nodiscard]] static bool ValidInputSetSetting(Json::Value& request, VOLUME_SET_SETTING_INPUT& input);
  [[nodiscard]] static bool ValidInputDelete(WebMan& web, std::string& path);
  [[nodiscard]] static bool ValidInputDelete(Json::Value& request, std::string& path);
  [[nodiscard]] static bool ValidInputDelete(Json::Value& request, std::string& path, _space_reference_type_& type);
  [[nodiscard]] static bool ValidInputDelete(Json::Value& request, std::set<std::string>& paths);
  [[nodiscard]] static bool ValidInputSpaceID(Json::Value& request, std::set<std::string>& paths);
  [[nodiscard]] static bool ValidInputMultiRAID(Json::Value& request, _space_multi_diskgroup_input_** groups,
                                  _space_building_task_ task);
  static int ValidCanBeDelete(std::set<std::string>& volumePaths, const char* arg, std::string& package,
                              std::string& dependents);
  static int ValidCanBeDelete(const std::string& poolPath, const char* arg, std::string& package,
                              std::string& dependents);
  [[nodiscard]] static bool IsAllRAID1Align64K(_space_info_* space);
  [[nodiscard]] bool CreateSpaceInputValidate(_space_reference_type_ type, Json::Value& request, CREATE_SPACE_INPUT& input);
  [[nodiscard]] static bool EstimateFor(Json::Value& value, _space_building_task_& task);
  [[nodiscard]] static bool ValidInputEstimateSize(Json::Value& request, _space_estimate_size_params_& params);
  [[nodiscard]] static bool EstimateSize(_space_estimate_size_params_& params, unsigned long long& size, int& result);
  // ==== end of web-API input validators ====

  // ==== task-queue hand-off ====
  // Each runs the operation on the current hybrid-RAID space as a journaled task of the task
  // engine, on the caller's thread, and returns the task's result.
  [[nodiscard]] bool ExpandByTaskQueue(EXPAND_SPACE_INPUT& input);
  [[nodiscard]] bool RepairByTaskQueue(REPAIR_SPACE_INPUT& input);
  [[nodiscard]] bool MigrateByTaskQueue(MIGRATE_SPACE_INPUT& input);
  // Also takes the new drive of the first replacement out of the hot-spare configuration.
  [[nodiscard]] bool ReplaceByTaskQueue(REPLACE_SPACE_INPUT& input);
  // Only for a hybrid-RAID volume.
  [[nodiscard]] bool ConvertZQVToPoolByTaskQueue(CONVERT_ZQV_TO_POOL_INPUT& input);
  // ==== end of task-queue hand-off ====

 private:
  void Init();
  // The step-dependent part of Cancel: false when the half-built space could not be taken away.
  [[nodiscard]] bool CancelBuildStep(const _space_info_* space);

  _space_info_* list_ = nullptr;
  StorageUtil util_;
  bool supportRaidGroup_ = false;
  bool supportWriteCache_ = false;
  bool dumpByMIB_ = false;
  bool iterating_ = false;
  _space_info_* current_ = nullptr;
  unsigned int mask_ = SPACE_REF_VOLUME;
  bool enumFailed_ = false;  // last, so the fields before keep their places

 public:
  // ==== growth of a pool's child and conversion of a hybrid-RAID volume ====
  // Grows the current space, a volume or LUN inside a storage pool, to newSize bytes; 0 lets
  // the platform grow it as far as the pool allows. Reports into whatever progress record is
  // current, setting none of its own.
  [[nodiscard]] bool ExpandPoolChild(unsigned long long newSize);
  // After a storage pool grew: grows its first volume into the pool's free room (up to the
  // file system's largest size), then the volume's file system. True without work for any
  // other space, and while high availability runs without support for it.
  [[nodiscard]] static bool ExpandPoolChildUnalloc(const _space_info_* pool);
  // The same, with the child's growth reporting into progress (a task's record); a null
  // progress reports into whatever record is current.
  [[nodiscard]] static bool ExpandPoolChildUnalloc(const _space_info_* pool, _space_build_obj_* progress);
  // Turns the current space, a single-volume hybrid-RAID space, into a storage pool with that
  // volume as its child, reporting into the input's progress record.
  [[nodiscard]] bool ConvertZQVToPool(CONVERT_ZQV_TO_POOL_INPUT& input);
  // Moves a progress record, with its build file, onto the storage pool at poolPath: where a
  // conversion leaves the space the record follows.
  static void MoveProgressToPool(_space_build_obj_* progress, const char* poolPath);
  // ==== end of growth of a pool's child and conversion ====

  // ==== direct expansion, repair, migration and replacement ====
  // Each runs the operation on the current space as one blocking platform call, pointing
  // gpProgress at the input's progress record while that call runs and reports into it; true
  // on success, else false with one LOG_ERR line. Drives in use (the list's, and those of the
  // drive groups) are refused before the platform is called.
  [[nodiscard]] bool Expand(EXPAND_SPACE_INPUT& input);
  [[nodiscard]] bool ExpandUnalloc(const EXPAND_UNALLOC_SPACE_INPUT& input);
  // Only for a hybrid-RAID space; drives may be null.
  [[nodiscard]] bool ExpandUnfinishedZQV(_tag_enum_space_zqv_action_ action, QLIBSZLIST* drives, _space_build_obj_* progress);
  [[nodiscard]] bool Repair(REPAIR_SPACE_INPUT& input);
  // Also writes the input's RAID-group limit into the current space record.
  [[nodiscard]] bool Migrate(MIGRATE_SPACE_INPUT& input);
  // Replaces the first replacement's src by its dst. The new drive leaves the hot-spare
  // configuration first and gets its role back when the replacement fails.
  [[nodiscard]] bool Replace(REPLACE_SPACE_INPUT& input);
  // ==== end of direct expansion, repair, migration and replacement ====

  // ==== creation, allocation, deletion and deactivation ====
  // Creates a space from the input's drives under storage lock 256, reporting into the input's
  // progress record; spacePath is the new space's path. For a pool child the pool is created
  // first, then the child is allocated in it under a second hold of the lock: spacePath is then
  // the child's path, or the pool's when the pool was made but the child could not be.
  [[nodiscard]] static bool Create(CREATE_SPACE_INPUT& input, const std::string& referencePath, _tag_FSTYPE fsType,
                     std::string& spacePath);
  // The creation on the virtual edition; false at once on a hardware unit.
  [[nodiscard]] static bool CreateForVTMQ(CREATE_SPACE_INPUT& input, const std::string& referencePath);
  // Allocates a volume or LUN of sizeMiB inside the storage pool, under storage lock 256, with
  // the md resync held low meanwhile; spacePath is the new child's path.
  // An allocation names itself as the holder in a marker, then holds the arrays' resync speed
  // low; when the marker names a process that is gone, this gives the speed back, under the
  // allocation lock waited for lockWait seconds (-1 without limit; a live allocation that holds
  // it gives the speed back itself). Every volume creation and every space-table update cycle
  // calls it; with no marker of a dead holder it reads one file and writes nothing.
  static void RestoreResyncSpeedOfDeadHolder(int lockWait = -1);
  [[nodiscard]] static bool Allocate(const std::string& poolPath, unsigned long long sizeMiB, const std::string& referencePath,
                       _space_reference_type_ type, _tag_FSTYPE fsType, std::string& spacePath);
  // Deletes the current space, with its stripe-cache setting (unless it is an SSD cache or a
  // pool's child) and its place in the hot-spare configuration.
  [[nodiscard]] bool Delete();
  [[nodiscard]] static bool Delete(const std::string& spacePath);
  // Stops the current space's arrays without deleting it, between the deactivation plug-ins.
  [[nodiscard]] bool Deactivate();
  // ==== end of creation, allocation, deletion and deactivation ====

  // ==== RAID and drive JSON of a space, and its abilities ====
  // out["raids"]: one object per md array of the space (members, suitable spares, counters),
  // members the space table remembers and the array does not run now listed as
  // "data_detected", and the drives of a build still adding them (slot -1, "none").
  void ToJsonRaidInfo(const _space_info_* space, Json::Value& out);
  // The same from the live arrays and the space table alone.
  void GetRaidInfoFromSpaceInfo(const _space_info_* space, Json::Value& out);
  // Appends the drive names of the space ("sda"), of its SSD caches' drives.
  static void ToJsonDisks(Json::Value& disks, const _space_info_* space);
  static void ToJsonCacheDisks(Json::Value& cacheDisks, const _space_info_* space);
  // The drive names of the space's arrays, of the space table's record of it and of its build,
  // each once, in sorted order: their count, with the list handed to the caller (who frees it)
  // when above 0, else null; -1 for bad arguments.
  static int ToJsonGetSortedDiskPath(const _space_info_* space, QLIBSZLIST** list);
  // Adds the drives of the build of path to *list, each once: 0, or -1 for bad arguments.
  static int EnumDiskInBuildingFile(const char* path, QLIBSZLIST** list);
  // Appends {"id", "path"} of each standby hot spare suitable for the array of the space.
  void ToJsonSuitableSpare(const _space_info_* space, const _tag_raid_info_* raid, bool flag, Json::Value& out);

  // What may be done with the space: each ability's key is written only when it is possible.
  void ToJsonSpaceCanDo(Json::Value& canDo, const _space_info_* space);
  // The layers' operations (SSD cache, snapshots, replication): always all five answers.
  void ToJsonVSpaceCanDo(Json::Value& vspace, const _space_info_* space);
  // The RAID-level migrations possible; true when one is.
  bool ToJsonCanMigrate(const _space_info_* space, Json::Value& migrate);
  // TRIM support, setting and schedule of a volume.
  void ToJsonSsdTrim(Json::Value& trim, const _space_info_* space);
  static std::string ToJsonTrimSupport(_space_trim_support_type_ type);
  void ToJsonSpaceScrubbing(Json::Value& scrubbing, const _space_info_* space);
  [[nodiscard]] bool ToJsonCanRAIDCross(const _space_info_* space);
  [[nodiscard]] static bool CanDelete(const _space_info_* space);
  // Deletable and on expansion-unit drives only.
  [[nodiscard]] static bool CanEject(const _space_info_* space);
  // The volume, or a volume of the pool (LUNs aside), is out of service; a child that cannot be
  // read counts as such.
  [[nodiscard]] static bool IsAnyChildStatusNoService(const _space_info_* space);
  // "stop_in_minutes" when the operation on the space at path stops its services, else "none".
  static std::string ToJsonStopServiceType(char* path, _space_building_task_ task, int options);
  // ==== end of RAID and drive JSON of a space, and its abilities ====

  // ==== cancel, restore, bad-sector remap and data scrubbing ====
  // Stops the creation of the current space: signals its builder, stops the programs of the
  // build step and takes away what the build made, under a cancelling progress record.
  [[nodiscard]] bool Cancel();
  // Signal the space's recorded builder (SIGKILL; SIGUSR1, roll back): only a process that is
  // alive and runs the program the record names as builder, never a pid of 1 or less.
  void CancelCGI(const _space_info_* space);
  void NotifyCGIRollback(const _space_info_* space);
  // Stop the drive readers of the space, and the file-system maker on the device.
  void CancelMkfs(const char* device);
  void CancelDD(const _space_info_* space);
  // Takes over an interrupted RAID build of a restarted unit and waits for its rebuild to end;
  // the build file is removed whatever the outcome.
  [[nodiscard]] bool RestoreBuildingTask(_space_build_obj_* record);
  // Makes every sector of the space's arrays readable again: a rebuild of a redundant layout,
  // else a read of each array with remapping on in a detached child.
  [[nodiscard]] static bool DoBadSectorRemap(_tag_raid_type_ raidType, int driveCount, const std::string& spacePath,
                               StorageUtil& util);
  [[nodiscard]] static bool TriggerRebuild(const _space_info_* space, QLIBSZLIST* raidPaths, StorageUtil& util);
  [[nodiscard]] static bool DDRead(QLIBSZLIST* raidPaths, StorageUtil& util);
  // Start (or resume) and pause or stop the data scrubbing of the first space of the list.
  [[nodiscard]] bool DoDataScrubbing();
  [[nodiscard]] bool CancelDataScrubbing(bool flag);
  // ==== end of cancel, restore, bad-sector remap and data scrubbing ====

  // ==== the space object of the listings ====
  // Writes the object that describes one space to every listing; false (out untouched) for a
  // null record. A caller that wants the volume form sets the boolean "dumpVol" true in out;
  // it is removed again. A running TRIM is judged on a copy of the record, so later operations
  // on this Space see their own record unchanged.
  bool DumpSpace(const _space_info_* space, Json::Value& out);
  // "id", "desc", "vol_desc" and "deploy_path" of the space; volumeForm as "dumpVol".
  void ToJsonIDandDesc(const _space_info_* space, bool volumeForm, Json::Value& out);
  std::string ToJsonID(const _space_info_* space);
  // The UI id of the space of this type at path: inside a listing the platform is asked once
  // for each type and path however many objects name it, outside one every time.
  static std::string ListedUISpaceID(_space_reference_type_ type, const std::string& path);
  std::string ToJsonDevType(const _space_info_* space);
  std::string ToJsonSpaceContainer(const _space_info_* space);
  std::string ToJsonRAIDLevel(const _tag_raid_info_* raid);
  static std::string ToJsonSpaceType(_space_reference_type_ type);
  static std::string RAIDStatusToString(_tag_raid_disk_state_ state);
  static std::string ToJsonCacheMode(FlashCacheWriteType mode);
  static std::string ToJsonSize(unsigned long long size);
  // Whole GiB (truncated) and the UI word for them ("1 GB").
  static std::string GetUnallocSize(unsigned long long bytes, StorageUtil& util);
  static std::string GetUnallocSize(const std::string& bytes, StorageUtil& util);
  void ToJsonSuggestions(Json::Value& out, const _space_info_* space);
  // The status object and the progress object of one status source: the volume's when
  // volumeForm, else the SSD cache's or the pool's.
  static void ToJsonSpaceStatusAndProgress(const _space_info_* space, bool volumeForm, Json::Value& status,
                                           Json::Value& progress);
  static Json::Value ToJsonSpaceStatus(const _space_info_* space, bool volumeForm);
  static int GetStatusPriority(const std::string& name);
  [[nodiscard]] static bool IsStatusAbnormal(const std::string& name);

  // The level of the whole unit ("normal", "abnormal", "danger") with the UI ids behind it:
  // every pool, volume, LUN and unused RAID by its status; each missing pool and each detected
  // pool that failed to assemble is a danger.
  static void DumpOverview(Json::Value& out);
  static std::string GetOverviewStatus(std::set<std::string>& abnormalIds, std::set<std::string>& dangerIds);
  static std::string GetOverviewStatus();
  [[nodiscard]] static bool IsOverviewStatusDanger();
  // Whether the first space of the list can be repaired the fast way, and if not why.
  void CheckFastRepair(Json::Value& out);
  // ==== end of the space object of the listings ====
};

// Progress callback of space creation: the platform's drive list and step go into the record
// behind gpProgress; -1 without a report or a record.
int CreateProgressUpdate(const _space_create_progress_* report);

}  // namespace ZELO::QMX::STORAGE_MANAGER
