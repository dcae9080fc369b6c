#pragma once
// Space library stand-in: the changes a hybrid-RAID task makes to a space's md arrays and to
// the layers above them (volume group, virtual spaces), and the fast-repair hints.
//
// Choices of the stand-in:
// - ZELOSpaceRAIDAddDisk makes each partition a member of the array: in state 8 (rebuild)
//   while the array is degraded, which starts its rebuild, otherwise as a spare (16) that
//   RAIDDevCountChange later activates. The partition's drive record then reads
//   {"use": "md", "array": name}. It refuses (0x0D00) an array that the space does not list,
//   a partition that does not exist or is a member of any array, and a partition on a drive
//   where an array of another space has a member; a space or array it cannot find is 0x1400.
// - ZELOSpaceExpandByCreateRAID adds a new, idle array "mdN" (the next free number) of the
//   partitions to "arrays" and to the space's "arrays".
// - SpaceRAIDUnallocatedExpand starts a growth ("resize", sync code 8) on every array of the
//   space marked "expansible" and lists their md devices.
// - SpaceLVMUnallocatedExpand needs the space's "vg": it sets "vg"."grown" (and, with
//   expandLv, "vg"."lv_grown") to true. ZELOVSpaceResizeAll grows the space's "size" to what
//   its arrays offer (active members' smallest partition, by level; never shrinks it).
//   ZELOVSpaceResizeAll, ZELOSpaceBlockUpdate and SpaceFastRepairFeedHintsStart record an
//   event of their name.
// - ZELOSpaceFaultyDiskDeactivate takes the failed members out of the space's arrays and
//   marks their drives "state": "deactivated".
// - ZELOFastRepairConfigAutoScrubbingGet reads world "settings"."fast_repair_auto_scrubbing"
//   (default 0), ZELOSpaceIsAllowPoolEnableSkipCopy "settings"."allow_skip_copy" (default 0).
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/space.h"

// All return 0 (or a count) on success and -1 with the platform error set on failure.
int ZELOSpaceRAIDAddDisk(const _space_info_* space, const char* mdPath, const QLIBSZLIST* partitions);
int ZELOSpaceIsAllowPoolEnableSkipCopy(const _space_info_* space);
int ZELOSpaceExpandByCreateRAID(const _space_info_* space, _tag_raid_type_ type, const QLIBSZLIST* partitions);
int ZELOStgCoreRAIDSetPartFail(const char* mdPath, const char* partition);

// The metadata-block update after partitions joined an array.
struct _space_block_update_req_ {
  const _space_info_* space;
  void* reserved[4];
  const QLIBSZLIST* partitions;  // the partitions that joined
};
int ZELOSpaceBlockUpdate(const _space_block_update_req_* request);

// Turns a single-device RAID 1 array into a two-device one with the added partition.
struct _space_raid1_migrate_req_ {
  const _space_info_* space;
  const _tag_raid_info_* raid;
  const _tag_raid_disk_* members;
  const char* added;
  void* reserved;
};
int ZELOSpaceMigrateRAID1To2Dev(const _space_raid1_migrate_req_* request);

int ZELOFastRepairConfigAutoScrubbingGet();
int SpaceFastRepairFeedHintsStart(const _space_info_* space);

// Grows the space's arrays into unallocated room; *list receives their md devices.
int SpaceRAIDUnallocatedExpand(const _space_info_* space, QLIBSZLIST** list);
int SpaceLVMUnallocatedExpand(const _space_info_* space, bool expandLv);

struct _vspace_resize_req_ {
  const _space_info_* space;
  void* reserved;
};
int ZELOVSpaceResizeAll(const _vspace_resize_req_* request, int flags, void* reserved);

// The count of drives deactivated.
int ZELOSpaceFaultyDiskDeactivate(const _space_info_* space);

struct _space_multi_diskgroup_input_;

// The add-disk input of a repair, replacement, expansion or migration of a hybrid-RAID space,
// which the runners fill for the planner and the space plug-in.
struct _space_add_disk_input_ {
  const _space_info_* space;
  QLIBSZLIST* disks;        // the new drives' device paths
  char replaced_disk[64];   // the drive a replacement takes out ("/dev/sdb"), or empty
  _space_multi_diskgroup_input_* disk_groups;
  int ha_running;           // 1 while high availability runs
  int fast_repair;          // 1 when a fast repair is asked for
  // Read by ZELOSpaceExpand and the other direct space operations.
  unsigned long long new_size_mib;       // the size a pool's child grows to, 0 for all room
  _space_progress_callback_ progress;    // may be null
  unsigned int raid_group_limit;         // most members of an array (migrations), 0 for the space's own
};
