#pragma once
// ActionLog: the system-log events and localised notifications that mark storage actions.
// The caller calls an operation once when the action starts (stage 1) and once when it has
// ended (stage 2, with the result); the operation turns paths and drive lists into the names
// people read, writes one event and, for most failures and some successes, notifies. Nothing
// here reports a failure to its caller or stops the action it logs.
#include <string>

#include "space_input.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER {

struct LOG_PARAMETER {
  bool result;  // the action succeeded; read at stage 2 only
  int stage;    // 1 the action starts, 2 it has ended; any other stage writes nothing
};

class ActionLog {
 public:
  ActionLog() = default;
  ~ActionLog() = default;

  // ---- naming helpers: each text is "" when the thing cannot be named ----
  static void LogSet(int level, unsigned long eventId, const char* a1, const char* a2, const char* a3, const char* a4);
  // The UI id of the storage pool that holds the space of a space or reference path.
  static std::string GetPoolID(const std::string& path);
  static std::string DiskID(QLIBSZLIST* const& drives);
  static std::string DiskID(const char* drive);
  static std::string L10nDiskID(QLIBSZLIST* const& drives);
  static std::string L10nDiskID(const char* drive);
  // "Volume 3", "Storage Pool 2", "SSD Cache 1" or a LUN's name, from a UI id or a path.
  static std::string ReferenceName(const std::string& pathOrId, _space_reference_type_ kind);
  // The same with "%_VOLUME%", "%_POOL%" or "%_SSDCACHE%" for the English words.
  static std::string L10nReferenceName(const std::string& name);
  static std::string PoolNameList(QLIBSZLIST* const& pools);
  static std::string L10nPoolNameList(QLIBSZLIST* const& pools);
  // "RAID 1" 8, "RAID 5" 9, "RAID 6" 10, "ZQV-2" 27; any other text 0.
  static _space_building_task_ MigrateType(const std::string& text);
  // The target text of a migration task; "" (logged) for any other task.
  static std::string MigrateType(const _space_building_task_& task);
  // The layout text of a space to be created ("ZQV", "Basic", "RAID 5" ...).
  static std::string DeviceType(const CREATE_SPACE_INPUT& input);
  // The same from the parts of a creation input.
  static std::string DeviceType(_space_dev_type_ devType, _tag_raid_type_ raidType, QLIBSZLIST* drives);

  // ---- action operations ----
  void DoDataScrubbing(const LOG_PARAMETER& param, const _space_info_* space);
  static void DeleteHotSpare(LOG_PARAMETER& param, const char* drive);
  static void AddHotSpare(LOG_PARAMETER& param, QLIBSZLIST* drives, QLIBSZLIST* pools);
  static void EditHotSpare(LOG_PARAMETER& param, const char* drive, QLIBSZLIST* pools);
  void MissingPoolAssemble(LOG_PARAMETER& param, int poolNumber, _space_dev_type_ devType, _tag_raid_type_ raidType,
                           QLIBSZLIST* drives);
  void OnlineAssemble(LOG_PARAMETER& param, int poolNumber, const CREATE_SPACE_INPUT& input);
  void OptimizePool(const LOG_PARAMETER& param, const std::string& path);
  void Create(const LOG_PARAMETER& param, const std::string& path, const CREATE_SPACE_INPUT& input);
  void CreateOnPool(const LOG_PARAMETER& param, const std::string& path, const _space_reference_type_& kind,
                    const std::string& poolPath);
  void CreateSingleDiskVolume(const LOG_PARAMETER& param, const std::string& path, QLIBSZLIST* drives);
  void ExpandPoolChild(const LOG_PARAMETER& param, const std::string& path, _space_reference_type_ kind);
  void Delete(LOG_PARAMETER& param, const std::string& path, const _space_reference_type_& kind);
  void Deactivate(LOG_PARAMETER& param, const std::string& path);
  void Repair(LOG_PARAMETER& param, const std::string& path, QLIBSZLIST* drives, bool fastRepair);
  void Repair(LOG_PARAMETER& param, const REPAIR_SPACE_INPUT& input);
  void AutoRepair(LOG_PARAMETER& param, const REPAIR_SPACE_INPUT& input);
  void ReplaceOneDrive(LOG_PARAMETER& param, const std::string& path, const REPLACE_DISK_INFO& drives);
  // One ReplaceOneDrive per replacement, in list order.
  void Replace(LOG_PARAMETER& param, const REPLACE_SPACE_INPUT& input);
  void ExpandByAddDisk(const LOG_PARAMETER& param, const std::string& path, QLIBSZLIST* drives);
  void ExpandByAddDisk(const LOG_PARAMETER& param, const EXPAND_SPACE_INPUT& input);
  void ExpandUnfinishedZQV(LOG_PARAMETER& param, EXPAND_UNFINISHED_ZQV_INPUT& input);
  void ExpandUnalloc(const LOG_PARAMETER& param, const std::string& path);
  void ConvertZQVToPool(LOG_PARAMETER& param, const std::string& path, QLIBSZLIST* drives);
  void ConvertZQVToPool(LOG_PARAMETER& param, const CONVERT_ZQV_TO_POOL_INPUT& input);
  void Migrate(LOG_PARAMETER& param, const std::string& path, QLIBSZLIST* drives, _space_building_task_ task);
  void Migrate(LOG_PARAMETER& param, const MIGRATE_SPACE_INPUT& input);
  void CancelCreate(LOG_PARAMETER& param, const std::string& path, const _space_reference_type_& kind);
  void MountFlashcache(LOG_PARAMETER& param, _space_info_* space, bool readWrite);
  void RepairFlashcache(LOG_PARAMETER& param, const char* cachePath, QLIBSZLIST* drives);
  void AutoRepairFlashcache(LOG_PARAMETER& param, const char* cachePath, QLIBSZLIST* drives);
  void UnmountFlashcache(LOG_PARAMETER& param, _space_info_* space);
  void VolumeRWTransfer(const LOG_PARAMETER& param, const std::string& volumePath);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
