#pragma once
// Space: the list of spaces one platform query returned, a filtered iterator over it, and
// the read-only queries every space operation starts from. Operations act on the current
// space of the iterator.
#include <json/json.h>

#include <set>
#include <string>

#include "space_input.h"
#include "storage_util.h"
#include "zelo/qlibc.h"
#include "zelo/space.h"
#include "zelo/webman.h"

struct FlashCacheConfig;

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
  bool GoCur();
  void GoEnd();
  _space_info_* GetCurrent();
  _space_info_* GetAll();
  // True when the enumeration of a Space built for a mask or a type failed, as against one
  // that found no space: both leave the list empty.
  bool IsEnumFailed() const;

  // ---- queries ----
  bool IsActing();
  bool IsActing(_space_building_task_& task);
  bool IsActing(const _space_info_* space);
  bool CanCancel(_space_building_task_ task);
  bool IsCrashed();
  bool IsPoolChild();
  _lvm_lv_info_* GetPoolChild();
  bool GetDevType(_space_dev_type_& type);
  bool GetDevSize(unsigned long long& size);
  bool GetSize(unsigned long long& total, unsigned long long& used);
  bool GetMountDevPath(std::string& path);
  bool GetSpacePath(std::string& path);
  bool GetReferencePath(std::string& path);
  bool GetReferencePath(_space_reference_type_ mask, std::set<std::string>& paths);
  std::set<std::string> GetSpaceDiskSet();
  static std::set<std::string> GetAllSpaceUUIDSet(Space& space);
  static std::set<std::string> GetAllSpaceDiskSet(Space& space);
  _space_info_* Search(const std::string& path);
  bool HasSpaceActioning();
  static bool IsSpaceSizeAllocatable(unsigned long long size);
  static int GetPoolID(const char* path);
  static int GetStoragePoolID(const char* path);
  bool GetSpaceSizeUnfinished(const _space_info_* space, unsigned long long& size);
  static bool IsDiskOnFSManageSpace(const char* disk, const _space_info_* list);
  static bool IsSpaceMixTwoRedundency(const _space_info_* space);
  static std::string GetSpaceIDFromDiskWaitingQueue(const char* disk);
  bool MatchReferenceType(_lvm_lv_reference_type_ lvType, _space_reference_type_ mask);
  bool DumpMapFile();

  // ---- JSON views ----
  void SetDumpByMIB();
  bool IsDumpByMIB();

  StorageUtil& Util() { return util_; }

  // ==== web-API input validators ====
  // Each turns a web-API request into an operation input: true with the input filled, or
  // false with one LOG_ERR line. Drive lists and drive groups in an accepted input are the
  // caller's to free; a refused request leaves none allocated.
  static bool ValidInputExpand(Json::Value& request, EXPAND_SPACE_INPUT& input);
  static bool ValidInputRepair(Json::Value& request, REPAIR_SPACE_INPUT& input);
  static bool ValidInputMigrate(Json::Value& request, MIGRATE_SPACE_INPUT& input);
  static bool ValidInputReplace(Json::Value& request, REPLACE_SPACE_INPUT& input);
  static bool ValidInputExpandUnalloc(Json::Value& request, EXPAND_UNALLOC_SPACE_INPUT& input);
  static bool ValidInputExpandPoolChild(Json::Value& request, EXPAND_POOL_CHILD_INPUT& input);
  static bool ValidInputExpandUnfinished(Json::Value& request, EXPAND_UNFINISHED_ZQV_INPUT& input,
                                         _space_reference_type_ referenceType);
  static bool ValidInputZQVAction(Json::Value& request, _tag_enum_space_zqv_action_& action);
  static bool ValidInputDataScrubbing(Json::Value& request, SPACE_DATA_SCRUBBING_INPUT& input);
  static bool ValidInputSetSetting(Json::Value& request, VOLUME_SET_SETTING_INPUT& input);
  static bool ValidInputDelete(WebMan& web, std::string& path);
  static bool ValidInputDelete(Json::Value& request, std::string& path);
  static bool ValidInputDelete(Json::Value& request, std::string& path, _space_reference_type_& type);
  static bool ValidInputDelete(Json::Value& request, std::set<std::string>& paths);
  static bool ValidInputSpaceID(Json::Value& request, std::set<std::string>& paths);
  static bool ValidInputMultiRAID(Json::Value& request, _space_multi_diskgroup_input_** groups,
                                  _space_building_task_ task);
  static int ValidCanBeDelete(std::set<std::string>& volumePaths, const char* arg, std::string& package,
                              std::string& dependents);
  static int ValidCanBeDelete(const std::string& poolPath, const char* arg, std::string& package,
                              std::string& dependents);
  static bool IsAllRAID1Align64K(_space_info_* space);
  bool CreateSpaceInputValidate(_space_reference_type_ type, Json::Value& request, CREATE_SPACE_INPUT& input);
  static bool EstimateFor(Json::Value& value, _space_building_task_& task);
  static bool ValidInputEstimateSize(Json::Value& request, _space_estimate_size_params_& params);
  static bool EstimateSize(_space_estimate_size_params_& params, unsigned long long& size, int& result);
  // ==== end of web-API input validators ====

  // ==== task-queue hand-off ====
  // Each runs the operation on the current hybrid-RAID space as a journaled task of the task
  // engine, on the caller's thread, and returns the task's result.
  bool ExpandByTaskQueue(EXPAND_SPACE_INPUT& input);
  bool RepairByTaskQueue(REPAIR_SPACE_INPUT& input);
  bool MigrateByTaskQueue(MIGRATE_SPACE_INPUT& input);
  // Also takes the new drive of the first replacement out of the hot-spare configuration.
  bool ReplaceByTaskQueue(REPLACE_SPACE_INPUT& input);
  // Only for a hybrid-RAID volume.
  bool ConvertZQVToPoolByTaskQueue(CONVERT_ZQV_TO_POOL_INPUT& input);
  // ==== end of task-queue hand-off ====

 private:
  void Init();

  _space_info_* list_ = nullptr;
  StorageUtil util_;
  bool supportRaidGroup_ = false;
  bool supportWriteCache_ = false;
  QLIBSZLIST* partitions_ = nullptr;
  FlashCacheConfig* cacheConfig_ = nullptr;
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
  bool ExpandPoolChild(unsigned long long newSize);
  // After a storage pool grew: grows its first volume into the pool's free room (up to the
  // file system's largest size), then the volume's file system. True without work for any
  // other space, and while high availability runs without support for it.
  static bool ExpandPoolChildUnalloc(const _space_info_* pool);
  // Turns the current space, a single-volume hybrid-RAID space, into a storage pool with that
  // volume as its child, reporting into the input's progress record.
  bool ConvertZQVToPool(CONVERT_ZQV_TO_POOL_INPUT& input);
  // ==== end of growth of a pool's child and conversion ====

  // ==== creation, allocation, deletion and deactivation ====
  // Creates a space from the input's drives under storage lock 256, reporting into the input's
  // progress record; spacePath is the new space's path. For a pool child the pool is created
  // first, then the child is allocated in it under a second hold of the lock: spacePath is then
  // the child's path, or the pool's when the pool was made but the child could not be.
  static bool Create(CREATE_SPACE_INPUT& input, const std::string& referencePath, _tag_FSTYPE fsType,
                     std::string& spacePath);
  // The creation on the virtual edition; false at once on a hardware unit.
  static bool CreateForVTMQ(CREATE_SPACE_INPUT& input, const std::string& referencePath);
  // Allocates a volume or LUN of sizeMiB inside the storage pool, under storage lock 256, with
  // the md resync held low meanwhile; spacePath is the new child's path.
  static bool Allocate(const std::string& poolPath, unsigned long long sizeMiB, const std::string& referencePath,
                       _space_reference_type_ type, _tag_FSTYPE fsType, std::string& spacePath);
  // Deletes the current space, with its stripe-cache setting (unless it is an SSD cache or a
  // pool's child) and its place in the hot-spare configuration.
  bool Delete();
  static bool Delete(const std::string& spacePath);
  // Stops the current space's arrays without deleting it, between the deactivation plug-ins.
  bool Deactivate();
  // ==== end of creation, allocation, deletion and deactivation ====

  // ==== cancel, restore, bad-sector remap and data scrubbing ====
  // Stops the creation of the current space: signals its builder, stops the programs of the
  // build step and takes away what the build made, under a cancelling progress record.
  bool Cancel();
  // Signal the space's recorded builder (SIGKILL; SIGUSR1, roll back): only a process that is
  // alive and runs the program the record names as builder, never a pid of 1 or less.
  void CancelCGI(const _space_info_* space);
  void NotifyCGIRollback(const _space_info_* space);
  // Stop the drive readers of the space, and the file-system maker on the device.
  void CancelMkfs(const char* device);
  void CancelDD(const _space_info_* space);
  // Takes over an interrupted RAID build of a restarted unit and waits for its rebuild to end;
  // the build file is removed whatever the outcome.
  bool RestoreBuildingTask(_space_build_obj_* record);
  // Makes every sector of the space's arrays readable again: a rebuild of a redundant layout,
  // else a read of each array with remapping on in a detached child.
  static bool DoBadSectorRemap(_tag_raid_type_ raidType, int driveCount, const std::string& spacePath,
                               StorageUtil& util);
  static bool TriggerRebuild(const _space_info_* space, QLIBSZLIST* raidPaths, StorageUtil& util);
  static bool DDRead(QLIBSZLIST* raidPaths, StorageUtil& util);
  // Start (or resume) and pause or stop the data scrubbing of the first space of the list.
  bool DoDataScrubbing();
  bool CancelDataScrubbing(bool flag);
  // ==== end of cancel, restore, bad-sector remap and data scrubbing ====
};

// Progress callback of space creation: the platform's drive list and step go into the record
// behind gpProgress; -1 without a report or a record.
int CreateProgressUpdate(const _space_create_progress_* report);

}  // namespace ZELO::QMX::STORAGE_MANAGER
