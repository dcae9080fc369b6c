#pragma once
// Space library stand-in: initialising new drives for a space, their data-partition plan and
// the system partitions.
//
// Choices of the stand-in:
// - Initialising a drive lays out partition 1 "system", 2 "swap" and the data partitions:
//   one per array of the space, numbered from 5, each of the member size of that array (the
//   smallest of its members' drives, less 8 GiB for the system partitions), while the drive
//   has room; the room left over (1 GiB or more) becomes one more data partition. A drive
//   of a space without arrays gets one data partition of all its room. Partitions carry
//   "size" and "use": "free" until an array takes them.
// - A drive that carries a partition of an array, or that is not in the world, is refused.
// - The partition plan of initialised drives lists their data partitions as they are.
// - IsModelNeedDiskJoinSystem reads world "unit"."join_system" (default 1).
// - Joining puts each drive into the system arrays md0 and md1 (as a rebuilding member) and
//   starts their rebuild.
#include "zelo/qlibc.h"
#include "zelo/space.h"

// The data partitions of one drive; a list over the drives of a request.
struct _space_partition_list_ {
  char disk_path[64];      // "/dev/sde"
  QLIBSZLIST* partitions;  // data partition paths, in number order
  _space_partition_list_* next;
};

struct _space_disk_init_req_ {
  int reserved0;
  _space_dev_type_ dev_type;
  void* reserved1;
  QLIBSZLIST* disks;
  const _space_info_* space;
  void* reserved2[2];
};

// Both store a newly allocated list through *list. 0, or -1.
int ZELOSpaceDiskInit(const _space_disk_init_req_* request, int flags, _space_partition_list_** list);
int ZELOSpaceDiskDataPartitionPlan(const _space_disk_init_req_* request, int flags, _space_partition_list_** list,
                                   const int* one, void* reserved);
void ZELOSpacePartitionListFree(_space_partition_list_* list);
// A deep copy, or null.
_space_partition_list_* ZELOSpacePartitionListClone(const _space_partition_list_* list);

int IsModelNeedDiskJoinSystem();
// Adds the drives' system partitions to the system arrays. 0, or -1.
int ZELOSpaceDiskSysPartitionJoin(const QLIBSZLIST* disks);
// 1 when the drive is in the root array (*inRoot, *inSwap say which), 0 when not, -1.
int ZELOSpaceDiskCheckSystemStatus(const char* disk, int flags, int* inRoot, int* inSwap);
