#pragma once
// Space library stand-in: the RAID actions that bring new partitions into a hybrid-RAID space.
//
// Default rule, by task (the partitions are those of ZELOSpaceDiskInit; the k-th array of
// the space takes the new drives' data partition number 5+k):
// - repair (4): every degraded array gets a repair (kind 4) with as many partitions as it
//   misses members;
// - replace (5): every array with a member on the replaced drive gets a replacement of that
//   member: kind 5 while it is normal, kind 25 once it failed;
// - expansion (6) and the migrations: every array gets its partitions: a RAID 1 array of at
//   most two devices with two or more new partitions migrates (kind 9) on task 9, a RAID 5
//   array migrates to RAID 6 (kind 10) on task 10, every other array grows (kind 8); the
//   partitions beyond the arrays make a new array (kind 1): RAID 5 of three or more, RAID 1
//   of two.
// A test overrides the answer with world "decisions"."ZELOSpaceRAIDActionDecide": an array
// of {"md": "/dev/md2", "kind": 8, "raid_type": 4, "partitions": [...], "replaced": "..."},
// or {"error": code} to fail. The call keeps nothing of the partition list it is given.
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/space.h"

struct _space_partition_list_;

enum : int {
  RAID_ACTION_CREATE = 1,
  RAID_ACTION_REPAIR = 4,
  RAID_ACTION_REPLACE = 5,
  RAID_ACTION_EXPAND_AFTER_MIGRATE = 6,
  RAID_ACTION_EXPAND = 8,
  RAID_ACTION_MIGRATE_RAID1_TO_RAID5 = 9,
  RAID_ACTION_MIGRATE_RAID5_TO_RAID6 = 10,
  RAID_ACTION_FAILED_PART_REPLACE = 25,
};

struct _space_raid_action_ {
  char md_path[64];  // the md device the action works on ("/dev/md2"); empty for kind 1
  _tag_raid_type_ raid_type;
  int kind;
  QLIBSZLIST* partitions;
  _space_raid_action_* next;
  char replaced[64];  // the member partition to replace (kinds 5 and 25)
};

// 0 with *actions set (null when nothing is needed), or -1.
int ZELOSpaceRAIDActionDecide(_space_building_task_ task, const _space_info_* space,
                              const _space_partition_list_* partitions, _space_raid_action_** actions,
                              int haRunning, const char* replacedDisk);
void ZELOSpaceRAIDActionFree(_space_raid_action_* actions);
