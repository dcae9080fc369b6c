#pragma once
// The operation inputs: what a validated web-API request becomes before a space operation
// (direct or through the task engine) runs on it. Plain structures; a caller creates them
// value-initialised ("Input input{};"), a validator fills the members it names, and the
// drive lists and drive groups in them belong to the caller, who frees them after the
// operation (QLIBCSzListFree, ZELOSpaceMultiDiskGroupInFree). The one exception is
// CONVERT_ZQV_TO_POOL_INPUT built from a path, which owns and frees its drive list.
#include <string>
#include <vector>

#include "zelo/buildfile.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER {

// Expansion of a space by new drives.
struct EXPAND_SPACE_INPUT {
  std::string spacePath;
  QLIBSZLIST* disks = nullptr;  // the new drives
  _space_reference_type_ refType = SPACE_REF_NONE;
  _space_dev_type_ devType = SPACE_DEV_NONE;  // 6 when the request carries drive groups
  _space_build_obj_* progress = nullptr;
  _space_multi_diskgroup_input_* diskGroups = nullptr;
  bool hasDiskGroups = false;
  bool convertToPool = false;
  bool expandChildVolume = false;
};

// Repair of a degraded space with new drives.
struct REPAIR_SPACE_INPUT {
  std::string spacePath;
  QLIBSZLIST* disks = nullptr;
  _space_reference_type_ refType = SPACE_REF_NONE;
  _space_build_obj_* progress = nullptr;
  _space_multi_diskgroup_input_* diskGroups = nullptr;
  bool convertToPool = false;
  bool fastRepair = false;
  bool autoRepair = false;
  bool expandChildVolume = false;
};

// RAID-level migration.
struct MIGRATE_SPACE_INPUT {
  std::string spacePath;
  _space_reference_type_ refType = SPACE_REF_NONE;
  QLIBSZLIST* disks = nullptr;  // the drives the migration adds
  _space_building_task_ migration = SPACE_TASK_NONE;  // 8 to 12 or 27
  _space_build_obj_* progress = nullptr;
  unsigned int raidGroupLimit = 0;  // the validator sets 24 unless the request gives one
  bool convertToPool = false;
  bool expandChildVolume = false;
};

// One drive replacement: the device paths of the drive taken out and of the new one.
struct REPLACE_DISK_INFO {
  std::string src;
  std::string dst;
};

// Replacement of member drives; the operations use the first entry, the action log all.
struct REPLACE_SPACE_INPUT {
  std::string spacePath;
  _space_reference_type_ refType = SPACE_REF_NONE;
  std::vector<REPLACE_DISK_INFO> replacements;  // in request order
  _space_build_obj_* progress = nullptr;
  bool convertToPool = false;
  bool expandChildVolume = false;
};

// Growth of a space into unallocated drive space.
struct EXPAND_UNALLOC_SPACE_INPUT {
  std::string spacePath;
  _space_reference_type_ refType = SPACE_REF_NONE;
  _space_build_obj_* progress = nullptr;
  bool convertToPool = false;
  bool expandChildVolume = false;
};

// Resize of a volume or LUN inside a storage pool.
struct EXPAND_POOL_CHILD_INPUT {
  std::string spacePath;  // the child's
  unsigned long long newSize = 0;  // bytes
};

// Completion of an interrupted hybrid-RAID expansion.
struct EXPAND_UNFINISHED_ZQV_INPUT {
  std::string spaceId;    // the request's id, unchanged
  std::string spacePath;  // set when the caller names a volume
  std::string poolPath;   // set for any other reference type
  std::string poolId;     // the request's "pool_id", unchanged
  _tag_enum_space_zqv_action_ action = SPACE_ZQV_ACTION_NONE;
  QLIBSZLIST* disks = nullptr;
  bool convertToPool = false;
};

// Conversion of a hybrid-RAID volume into a storage pool. Built by its caller, not validated.
struct CONVERT_ZQV_TO_POOL_INPUT {
  bool ownsList = false;
  std::string spacePath;
  QLIBSZLIST* disks = nullptr;  // the caller pushes the new drives' device paths
  _space_build_obj_* progress = nullptr;

  CONVERT_ZQV_TO_POOL_INPUT() = default;
  // Owns a fresh drive list (null when it could not be allocated).
  CONVERT_ZQV_TO_POOL_INPUT(const std::string& path, _space_build_obj_* progressRecord);
  ~CONVERT_ZQV_TO_POOL_INPUT();
  CONVERT_ZQV_TO_POOL_INPUT(const CONVERT_ZQV_TO_POOL_INPUT&) = delete;  // the list has one owner
  CONVERT_ZQV_TO_POOL_INPUT& operator=(const CONVERT_ZQV_TO_POOL_INPUT&) = delete;
};

struct SPACE_DATA_SCRUBBING_INPUT {
  std::string spacePath;
  _space_reference_type_ refType = SPACE_REF_NONE;
};

struct VOLUME_SET_SETTING_INPUT {
  std::string spacePath;
};

// Creation of a space; no constructor, CreateSpaceInputValidate clears it first.
struct CREATE_SPACE_INPUT {
  _space_reference_type_ refType;  // 16 for an unused RAID, else the caller's type
  _space_dev_type_ devType;        // 2 unless the request says otherwise; 6 with drive groups
  _tag_raid_type_ raidType;        // 4 unless the request says otherwise
  char callerText[128];            // the caller's, copied unchanged into the create record
  char desc[256];
  unsigned long long callerValue;  // the caller's, copied unchanged into the create record
  unsigned int zqvLevel;           // hybrid-RAID protection: 1, 2, or 0 for other layouts
  unsigned long long allocateSize;  // MiB
  bool diskCheck;
  bool poolChild;  // a volume or LUN of allocateSize inside a new storage pool
  bool unused;
  QLIBSZLIST* disks;
  _space_multi_diskgroup_input_* diskGroups;
  _space_build_obj_* progress;
  unsigned int limitNum;  // RAID-group limit
  char volDesc[256];
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
