#pragma once
// Space library stand-in: creation, allocation, deletion and deactivation of spaces, and the
// calls that cancel a build or rebuild, read and list a space's arrays.
//
// Choices of the stand-in, creation (ZELOSpaceCreate without a pool path):
// - The drives are whole drives ("/dev/sdb"), each named once, present, in the "normal" state,
//   carrying no partition in use ("md" or "cache"), and no hot spare; refused otherwise (0x0D00,
//   0x1400 for a drive the unit does not have). An SSD cache takes solid-state drives only.
// - Drive counts by level: RAID 0 and linear 2 (1 for an SSD cache), RAID 1 2, RAID 5 3, RAID 6,
//   RAID 10 (even) and K6 4; the basic layout exactly 1; a hybrid-RAID space 1 for RAID 1, 2 for
//   RAID 5 (two drives make RAID 1) and 4 for RAID 6. Drive groups (device type 6) make one
//   array per group, each held to the same counts.
// - Each drive gets its system (1), swap (2) and data (5) partitions; the data partitions form
//   a new md array ("mdN", the next free number). What the new space is, by reference type:
//     4 storage pool   "/dev/vgN" (next free N) with an empty volume group and the next reuse id
//     8 SSD cache      the array itself ("/dev/mdN")
//     16 unused RAID   the array itself
//     1 volume         "/dev/vgN" holding one logical volume "/dev/vgN/volume_<n>" (its device
//                      path), mounted at the reference path, which must be "/volume<n>" and free
//     2 iSCSI LUN      "/dev/vgN" holding one logical volume "/dev/vgN/iscsi_0"
// - The build runs in virtual steps, each written to the world before the callback hears of it,
//   so another process sees the space acting (task 1, the step, "pid" the builder's process id,
//   "builder" its process name): 2 the drive check (only when asked for), 3 the arrays made,
//   4 once for every step of their initial sync (world "settings"."raid_sync_steps", default 3;
//   redundant levels only), 6 the file system made (volumes only), 13 done. World "settings".
//   "create_step_pause_ms" (default 0) holds each sync step that long in real time. A space that
//   another process took away meanwhile ends the build with 0x1400.
// - Allocation (a pool path given): a volume or LUN of size_mib MiB in that storage pool, which
//   must be idle. A volume's reference path must be "/volume<n>" and free; it becomes the child
//   "<pool>/volume_<n>", mounted; a LUN becomes "<pool>/iscsi_<i>". A size of 0, a size beyond
//   the pool's free room or the unit's allocatable size (world "unit"."allocatable_size") is
//   refused (0x0D00, 0x2900 for the room). No callback is made.
// - A volume's file system is the record's type, or for FS_TYPE_DEFAULT "defaultfs" of
//   "/etc/zeloinfo.conf" (then "/etc.defaults/zeloinfo.conf", then "btrfs").
// - Events: {"kind": "space_create", "space", "ref_type", "arrays", "drives"} and
//   {"kind": "space_allocate", "pool", "space", "size"}.
//
// Choices of the stand-in, deletion: a space goes with its arrays (their members' partitions
// become "free"), its volumes and LUNs (a pool's children) and their file systems, and the
// status of its data scrubbing. Refused (0x0D00): a space acting in a task that creates no space
// (1, 2 and 18 create), a volume among them still mounted, a space whose volume an SSD cache
// serves, an SSD cache that still serves a volume. A pool's child leaves its pool's volume
// group. Event {"kind": "space_delete", "space", "arrays"}.
#include "zelo/fs.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/space.h"

struct QLIBPLUGIN;

// More building steps of a space's progress.
enum : int {
  SPACE_STEP_DISK_CHECK = 2,
  SPACE_STEP_RAID_CREATE = 3,
  SPACE_STEP_RAID_BUILD = 4,
  SPACE_STEP_RAID_SYNC = 5,
  SPACE_STEP_MKFS = 6,
};

// The platform's space-create record; every field not named by the caller stays zero.
struct _space_create_input_ {
  _space_reference_type_ ref_type;
  _space_dev_type_ dev_type;
  _tag_raid_type_ raid_type;
  unsigned int zqv_protection;
  int disk_check;  // 1: the drives are checked before the build
  char caller_text[128];
  char reference_path[257];  // a volume's mount path
  char pool_path[128];       // allocation only: the pool the volume or LUN goes into
  char description[256];
  char vol_description[256];
  unsigned long long caller_value;
  unsigned long long size_mib;  // allocation only
  QLIBSZLIST* disks;
  _space_multi_diskgroup_input_* disk_groups;
  _space_progress_callback_ progress;
  unsigned int raid_group_limit;
  _tag_FSTYPE fs_type;
};

// Creates a space (or allocates a pool's child) and writes its space path into spacePath
// (cut to size - 1). 0, or -1 with the platform error set.
int ZELOSpaceCreate(const _space_create_input_* record, char* spacePath, int size);
// The virtual edition's creation (world "unit"."virtual"): as ZELOSpaceCreate without an
// allocation; on a hardware unit 0xD900. 0, or -1.
int ZELOSpaceCreateForVTMQ(const _space_create_input_* record);

// Deletes a space by its record (its space path) or by its space path. 0, or -1.
int ZELOSpaceDeleteByInfo(const _space_info_* space);
int ZELOSpaceDelete(const char* spacePath);
// Drops the metadata ("meta") of the space; a space already gone has none left. 0, or -1.
int ZELOSpaceMetaRemove(const _space_info_* space);

// Gives a volume that was being made on an unused RAID back to it: the space becomes an unused
// RAID again (reference type 16, its reference and pool path its own path). Refused (0x0D00):
// a space with a volume group, a pool's child, one whose file system is still mounted (an
// unmounted one is dropped with the volume). 0, or -1.
struct _space_unused_raid_undeploy_ {
  const _space_info_* space;
  int reserved1;
  int reserved2;
};
int ZELOSpaceUnusedRAIDUnDeploy(const _space_unused_raid_undeploy_* request);

// Drops the stripe-cache settings (world "settings"."stripe_cache", md name -> size) of the
// space's arrays. 0, or -1 (0x1400 for a space the world does not have).
int ZELOSpaceRAIDStripeCacheSizeRemoveFromConfig(const _space_info_* space);

// The deactivation plug-ins: a handle of kind "deactivate" whose arguments name the space, and
// their stages (4 pre, 5 post) as SpacePluginAction runs them (plugin.h).
int ZELOSpaceDeactivatePluginInit(const _space_info_* space, QLIBPLUGIN** handle);
int ZELOSpaceDeactivatePluginAction(QLIBPLUGIN* handle, int result, int stage);
// Stops the space's arrays without deleting anything: the space reads "deactivated": true and
// its arrays "active": false. 0, or the platform error (0x0D00 a space acting, already
// deactivated or with a volume still mounted; 0x1400 a space the world does not have).
// Event {"kind": "space_disassemble", "space", "mode", "timeout"}.
int SpaceCtrlSpaceDisassemble(const _space_info_* space, int mode, int timeout);

// The drives ("/dev/sda") that hold members of the space's arrays, each once in member order,
// or the md devices ("/dev/md2") of its arrays, pushed onto *list. The count, or -1 (0x1400).
int ZELOSpaceDiskEnum(const _space_info_* space, QLIBSZLIST** list);
int ZELOSpaceRAIDPathEnum(const _space_info_* space, QLIBSZLIST** list);

// Starts a rebuild ("recover") of every redundant array of the space, which rewrites what its
// members hold. Refused (0x0D00): a space acting, an array at work already, a space without a
// redundant array. Event {"kind": "rebuild_trigger", "space", "arrays"}. 0, or -1.
int ZELOSpaceRebuildTrigger(const _space_info_* space);
// Reads an md device or a drive from start to end. Event {"kind": "dd", "device", "remap":
// whether the array has bad-sector remapping on}. 0, or -1 (0x1400 unknown device, 0x0500 a
// crashed array). World "settings"."dd_pause_ms" (default 0) holds the read that long.
int ZELOSpaceDD(const char* device, int flags);

// The hooks around the repair of an SSD cache: events {"kind": "ssd_cache_repair_pre_hook",
// "space"} and {"kind": "ssd_cache_repair_post_hook", "path"}. 0, or -1 for a null path.
int ZELOSpaceSSDCacheRepairPreHook(const char* spacePath);
int ZELOSpaceSSDCacheRepairPostHook(const char* path);
