#pragma once
// The task engine's vocabulary: task types, sub-task types and md RAID level names. The journal
// stores tasks and sub-tasks by these names, so a journal written by one build is read by
// another only while both use exactly these texts. The tables are header constants: every
// source file that includes this header builds its own copy from the same list.
#include <string>
#include <unordered_map>

#include "zelo/raid.h"

enum _tag_SPACE_TASK_RUNNER_TYPE : int {
  SPACE_TASK_RUNNER_NONE = 0,
  SPACE_TASK_RUNNER_REPAIR = 1,
  SPACE_TASK_RUNNER_REPLACE = 2,
  SPACE_TASK_RUNNER_EXPAND = 3,
  SPACE_TASK_RUNNER_MIGRATE = 4,
  SPACE_TASK_RUNNER_ZQV_CONVERT = 5,
};

enum _tag_SPACE_SUBTASK_TYPE : int {
  SPACE_SUBTASK_NONE = 0,
  SPACE_SUBTASK_DISK_INIT = 1,
  SPACE_SUBTASK_SYSTEM_PARTITION_JOIN = 2,
  SPACE_SUBTASK_RAID_REPAIR = 3,
  SPACE_SUBTASK_RAID_DISK_REPLACE = 4,
  SPACE_SUBTASK_RAID_FAILED_PART_REPLACE = 5,
  SPACE_SUBTASK_MIGRATE_RAID1_TO_2DEV = 6,
  SPACE_SUBTASK_RAID_LEVEL_CHANGE = 7,
  SPACE_SUBTASK_RAID_EXPAND = 8,
  SPACE_SUBTASK_MIGRATE_RAID5_TO_RAID6 = 9,
  SPACE_SUBTASK_RAID_CREATE_TO_EXPAND = 10,
  SPACE_SUBTASK_TRANSFER_ZQV_TO_POOL = 11,
  SPACE_SUBTASK_EXPAND_FS_UNALLOCATED = 12,
  SPACE_SUBTASK_EXPAND_RAID_UNALLOCATED = 13,
  SPACE_SUBTASK_EXPAND_LVM_UNALLOCATED = 14,
  SPACE_SUBTASK_FAULTY_DRIVE_DEACTIVATE = 15,
  SPACE_SUBTASK_VIRTUAL_SPACE_RESIZE = 16,
  SPACE_SUBTASK_EXPAND_CHILD_VOLUME = 17,
};

using TypeNameMap = std::unordered_map<int, std::string>;

static const TypeNameMap taskTypeNameMap = {
    {SPACE_TASK_RUNNER_NONE, "none"},
    {SPACE_TASK_RUNNER_REPAIR, "space_repair"},
    {SPACE_TASK_RUNNER_REPLACE, "space_replace"},
    {SPACE_TASK_RUNNER_EXPAND, "space_expand"},
    {SPACE_TASK_RUNNER_MIGRATE, "space_migrate"},
    {SPACE_TASK_RUNNER_ZQV_CONVERT, "zqv_convert"},
};

static const TypeNameMap subTaskTypeNameMap = {
    {SPACE_SUBTASK_NONE, "none"},
    {SPACE_SUBTASK_DISK_INIT, "disk_initialize"},
    {SPACE_SUBTASK_SYSTEM_PARTITION_JOIN, "join_system"},
    {SPACE_SUBTASK_RAID_REPAIR, "raid_repair"},
    {SPACE_SUBTASK_RAID_DISK_REPLACE, "raid_disk_replace"},
    {SPACE_SUBTASK_RAID_FAILED_PART_REPLACE, "failed_part_replace"},
    {SPACE_SUBTASK_MIGRATE_RAID1_TO_2DEV, "migrate_raid1_to_2dev"},
    {SPACE_SUBTASK_RAID_LEVEL_CHANGE, "raid_level_change"},
    {SPACE_SUBTASK_RAID_EXPAND, "raid_expand"},
    {SPACE_SUBTASK_MIGRATE_RAID5_TO_RAID6, "migrate_raid5_2_raid6"},
    {SPACE_SUBTASK_RAID_CREATE_TO_EXPAND, "raid_create_to_expand"},
    {SPACE_SUBTASK_TRANSFER_ZQV_TO_POOL, "transfer_zqv_to_pool"},
    {SPACE_SUBTASK_EXPAND_FS_UNALLOCATED, "expand_fs_unallocated"},
    {SPACE_SUBTASK_EXPAND_RAID_UNALLOCATED, "expand_raid_unallocated"},
    {SPACE_SUBTASK_EXPAND_LVM_UNALLOCATED, "expand_lvm_unallocated"},
    {SPACE_SUBTASK_FAULTY_DRIVE_DEACTIVATE, "faulty_drive_deactivate"},
    {SPACE_SUBTASK_VIRTUAL_SPACE_RESIZE, "virtual_space_resize"},
    {SPACE_SUBTASK_EXPAND_CHILD_VOLUME, "expand_child_volume"},
};

// md level names as written to an array's level attribute ("raidK6" is the platform's own).
static const TypeNameMap raidLevelNameMap = {
    {RAID_TYPE_0, "raid0"},   {RAID_TYPE_1, "raid1"},    {RAID_TYPE_5, "raid5"},  {RAID_TYPE_6, "raid6"},
    {RAID_TYPE_10, "raid10"}, {RAID_TYPE_LINEAR, "linear"}, {RAID_TYPE_K6, "raidK6"},
};

// The name of an id; empty for an id without a row.
inline std::string TypeNameOf(const TypeNameMap& table, int id) {
  auto row = table.find(id);
  return row == table.end() ? std::string() : row->second;
}

// The id whose name equals text exactly (case matters); 0 when no row has it.
inline int TypeIdOf(const TypeNameMap& table, const std::string& text) {
  for (const auto& [id, name] : table) {
    if (name == text) return id;
  }
  return 0;
}
