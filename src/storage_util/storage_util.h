#pragma once
// StorageUtil: the utility object nearly every class of the library carries. It bundles the
// model's capabilities, the settings reader, the UI strings and the partition layout, owns
// the progress record of its holder's operation, and offers the shared text, drive-state and
// configuration helpers.
#include <json/json.h>

#include <string>

#include "zelo/buildfile.h"
#include "zelo/conf.h"
#include "zelo/ha.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/space.h"

struct tag_ZELOVOLINFOLIST;
enum _tag_FSTYPE : int;

namespace ZELO::QMX::STORAGE_MANAGER {

// The progress record of the running direct space operation, read by its progress callbacks.
extern _space_build_obj_* gpProgress;

class StorageUtil {
 public:
  StorageUtil();
  ~StorageUtil();
  StorageUtil(const StorageUtil&) = delete;
  StorageUtil& operator=(const StorageUtil&) = delete;

  [[nodiscard]] bool IsSupportRAID();
  [[nodiscard]] bool IsSupportEBox();
  ZeloConf& GetZeloConf();
  StringBundle& GetString();
  int GetPartitionVersion();

  // ---- progress record ----
  _space_build_obj_* GetProgressRecord();
  void ProgressBegin(_space_building_task_ task, _space_building_step_ step, _space_dev_type_ devType,
                     _space_reference_type_ refType, _tag_raid_type_ raidType, QLIBSZLIST* drives, std::string path,
                     std::string referencePath, std::string reuseId, std::string secondPath,
                     _space_multi_diskgroup_input_* groups, int value);
  void ProgressBegin(_space_building_task_ task, _space_building_step_ step, _space_reference_type_ refType,
                     std::string path, QLIBSZLIST* drives, int value, std::string reuseId, std::string secondPath,
                     QLIBSZLIST* devices, _space_multi_diskgroup_input_* groups);
  void ProgressUpdate(_space_building_step_ step, QLIBSZLIST* devices);
  void ProgressUpdate(_space_building_step_ step, std::string text);
  void ProgressUpdate(_space_building_step_ step, int value);
  void ProgressStepCountSet(int finished, int total);
  void ProgressEnd(int value);

  // ---- texts and ids ----
  static std::string ToUISpaceID(const _space_info_* space);
  static std::string ToUISpaceID(_space_reference_type_ type, const char* path);
  static int ToUISpaceNumID(const char* id);
  static std::string CtnTypeToStr(_space_container_type_ type);
  static std::string GetRaidLevelStr(_tag_raid_type_ level);
  static std::string GetRaidLevelStr(const _tag_raid_info_* raid);
  static std::string GetRaidTypeStr(_space_dev_type_ devType, _tag_raid_type_ raidType, int count);
  static std::string GetRaidTypeStr(const _space_info_* space);
  static std::string FsTypeToStr(_tag_FSTYPE type);
  static char* GetDevName(char* path);
  static std::string StrSize(unsigned long long size);
  static std::string UllToStr(unsigned long long value);
  static std::string GetDisksString(QLIBSZLIST* list);
  static std::string GetSpacesString(QLIBSZLIST* list);
  [[nodiscard]] static bool GetVolDisplayName(const char* path, std::string& name);
  static void CGIErrno(Json::Value& response, const char* section, const char* key, int line);

  // ---- drive state and configuration ----
  [[nodiscard]] static bool IsDiskInSpace(const char* disk, const _space_info_* space);
  // Space::GetDiskStatus for callers outside the storage core.
  [[nodiscard]] static bool GetDiskStatus(const char* disk, _space_info_* space, const _tag_raid_for_system_* systemRaid,
                                          std::string& status, std::string& detail);
  [[nodiscard]] static bool IsDiskInSpace(QLIBSZLIST* disks, const _space_info_* space);
  [[nodiscard]] static bool IsDiskUnused(QLIBSZLIST* disks, int pid);
  [[nodiscard]] static bool IsDiskDetectedOldInfo(QLIBSZLIST* disks, Json::Value& result);
  [[nodiscard]] static bool IsDiskDetectedOldInfo(const char* disk);
  [[nodiscard]] static bool IsObeyServicePolicy(tag_ZELOVOLINFOLIST* volume);
  [[nodiscard]] bool GetRAIDResyncSpeed(Json::Value& result);
  [[nodiscard]] bool IsGetAndSetMdSyncSpeedMaxSuccess(int& oldMax);
  [[nodiscard]] bool GetDataScrubbingSchedulePlan(Json::Value& result);
  [[nodiscard]] bool SetDataScrubbingSchedule(const Json::Value& spaces, std::string order);

  // ==== request validators ====
  // Each checks one web-API request value and converts it into what the platform takes;
  // true when it was accepted and the output written, else false with one LOG_ERR line.
  // Lists they allocate belong to the caller on success and are freed on refusal.
  [[nodiscard]] static bool ValidBool(Json::Value& value, bool& out);
  [[nodiscard]] static bool ValidSize(Json::Value& value, unsigned long long& out);
  [[nodiscard]] static bool ValidSize(const char* text, unsigned long long& out);
  [[nodiscard]] static bool ValidCounts(Json::Value& value, unsigned int& out);
  [[nodiscard]] static bool ValidRaidLevel(Json::Value& value, _tag_raid_type_& out);
  [[nodiscard]] static bool ValidSpaceDevType(Json::Value& value, _space_dev_type_& devType, _tag_raid_type_& raidType,
                                unsigned int& level, QLIBSZLIST* drives);
  [[nodiscard]] static bool ValidAddDiskType(Json::Value& value, _space_building_task_& out);
  [[nodiscard]] static bool ValidOneDisk(const std::string& name, std::string& devPath);
  [[nodiscard]] static bool ValidDisk(Json::Value& value, QLIBSZLIST** out);
  [[nodiscard]] static bool ValidCacheDevice(Json::Value& value, QLIBSZLIST** out);
  [[nodiscard]] static bool ValidSpaceInfo(Json::Value& value, _space_info_** out);
  [[nodiscard]] static bool ValidSpacePath(Json::Value& value, std::string& path, _space_reference_type_& type);
  [[nodiscard]] static bool ValidSpacePath(Json::Value& value, std::string& path);
  [[nodiscard]] static bool ValidSpacePath(const char* id, std::string& path, _space_reference_type_& type);
  [[nodiscard]] static bool ValidSpacePath(const char* id, std::string& path);
  [[nodiscard]] static bool ValidPoolPath(Json::Value& value, std::string& path);
  [[nodiscard]] static bool HAValidRemote(Json::Value& result, HA_REMOTE_CHECK_TYPE type, QLIBSZLIST* drives, const char* path,
                            bool offlineResult);
  // ==== end of request validators ====

 private:
  [[nodiscard]] bool StartProgressRecord(_space_building_task_ task, _space_building_step_ step, _space_reference_type_ refType,
                           const std::string& path, _space_multi_diskgroup_input_* groups, int value);
  void FillProgressPaths(_space_building_task_ task, _space_reference_type_ refType, const std::string& lookupPath,
                         const std::string& reuseId, const std::string& secondPath, QLIBSZLIST* drives);
  void FillPoolReuseId(_space_reference_type_ refType, const std::string& lookupPath);

  bool supportEBox_ = false;
  bool supportRAID_ = false;
  ZeloConf conf_;
  StringBundle strings_;
  int partitionVersion_ = 0;
  _space_build_obj_* progress_ = nullptr;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
