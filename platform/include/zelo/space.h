#pragma once
// Space library stand-in: space records and their queries.
//
// World grain, key "spaces": one object per space, the platform's own records:
//   {"path": space path, "ref_path": reference path, "pool_path": pool path,
//    "dev_path": device path ("" when none), "uuid": "...", "name": display name,
//    "ref_type": _space_reference_type_ bit, "dev_type": _space_dev_type_,
//    "state": 1 idle, "task": building task, "step": building step,
//    "pid": builder pid, "builder": its process name, "size": bytes, "drive_type": int, "container": _space_container_type_,
//    "limited_disk_num": int, "arrays": ["md2", ...] (names in "arrays"),
//    "vg": {"name": "vg1", "used": bytes, "uuid": "...", "pv_count": N,
//           "lvs": [{"path": "...", "type": 1|2}]}}
// A storage pool's space path, reference path and pool path are its volume-group path
// ("/dev/vg1"); a volume on it has the logical volume as space path, its mount path
// ("/volume1") as reference path and the pool's path as pool path.
#include <cstddef>

#include "zelo/qlibc.h"
#include "zelo/raid.h"

enum _space_reference_type_ : unsigned int {
  SPACE_REF_NONE = 0,
  SPACE_REF_VOLUME = 1,
  SPACE_REF_ISCSI = 2,
  SPACE_REF_STORAGE_POOL = 4,
  SPACE_REF_SSD_CACHE = 8,
  SPACE_REF_UNUSED = 16,
  SPACE_REF_ALL = 31,
};

enum _space_dev_type_ : int {
  SPACE_DEV_NONE = 0,
  SPACE_DEV_ZQV = 1,
  SPACE_DEV_RAID = 2,
  SPACE_DEV_BASIC = 3,
  SPACE_DEV_MULTI_RAID = 6,
};

enum _space_building_task_ : int {
  SPACE_TASK_NONE = 0,
  SPACE_TASK_CREATE = 1,
  SPACE_TASK_ALLOCATE = 2,  // creating too: a pool child allocated on its pool
  SPACE_TASK_REPAIR = 4,
  SPACE_TASK_REPLACE = 5,
  SPACE_TASK_EXPAND_BY_DISK = 6,
  SPACE_TASK_EXPAND_UNALLOC = 7,
  SPACE_TASK_MIGRATE_RAID1 = 8,
  SPACE_TASK_MIGRATE_RAID5 = 9,
  SPACE_TASK_MIGRATE_RAID6 = 10,
  SPACE_TASK_MIGRATE_ADD_MIRROR = 11,
  SPACE_TASK_MIGRATE_RAID5_SPARE = 12,
  SPACE_TASK_CANCEL = 17,
  SPACE_TASK_DEPLOY = 18,  // creating too: a space deployed onto an unused RAID array
  SPACE_TASK_DATA_SCRUBBING = 22,
  SPACE_TASK_EXPAND_UNFINISHED_ZQV = 23,
  SPACE_TASK_SSD_TRIM = 24,  // in the background
  SPACE_TASK_CONVERT_ZQV_TO_POOL = 26,
  SPACE_TASK_MIGRATE_ZQV2 = 27,
};

enum _space_building_step_ : int {
  SPACE_STEP_NONE = 0,
  SPACE_STEP_END = 13,
  SPACE_STEP_WAITING = 14,
};

enum _space_container_type_ : int {
  SPACE_CTN_NONE = 0,
  SPACE_CTN_CROSS = 1,
  SPACE_CTN_INTERNAL = 2,
  SPACE_CTN_EBOX = 4,
};

enum _lvm_lv_reference_type_ : int {
  LVM_LV_NONE = 0,
  LVM_LV_VOLUME = 1,
  LVM_LV_ISCSI = 2,
};

// One child of a storage pool: its space path (the logical volume), and, from the child's
// space record, its reference path (a volume's mount path, a LUN's path) and size in bytes.
struct _lvm_lv_info_ {
  char path[128];
  _lvm_lv_reference_type_ ref_type;
  _lvm_lv_info_* next;
  char reference_path[128];
  unsigned long long size;
};

struct _lvm_vg_info_ {
  char name[64];
  unsigned long long used_size;
  _lvm_lv_info_* lv_list;
  char uuid[64];          // world "vg"."uuid"
  int designed_pv_count;  // world "vg"."pv_count", -1 when unknown
};

// States of a space record; the space filter's state criterion takes them too.
enum : int {
  SPACE_STATE_IDLE = 1,
  SPACE_STATE_ACTIONING = 3,
};

// The status record of a space, which the platform derives from the world each time it lists
// the space (choices of the stand-in):
// - flags: SPACE_STATUS_* bits of what its arrays went through (0 when they run whole).
// - build type: 3 (foreground) while a building task runs on the space, that is while its
//   world record names a "task" or a progress record (build file) of its space path exists;
//   else 2 (background) while a TRIM of its pool runs (its marker
//   "/run/space/ssd_trimming/<last part of the pool path>" exists) or one of its arrays
//   resyncs or checks its parity (world array "sync"."action" "resync" or "check"); else 1
//   (nothing runs; a world "state" above 1 is kept, as the platform's own state word).
// - building task and step: the world record's "task" and "step", else the build file's;
//   for a TRIM, 24 and the step as it was; for a resync or parity check, 13 or 14 and step 14.
// - current and total steps: the build file's finished and total long steps.
// - current and total: the work of the busiest array in steps of md's progress (world array
//   "sync": "steps" at its start and "steps_left"), remaining time 60 seconds per step left.
struct _space_status_ {
  unsigned int flags;
  unsigned int build_type;
  unsigned int building_task;
  unsigned int building_step;
  unsigned int cur_step;
  unsigned int total_steps;
  unsigned long long current;
  unsigned long long total;
  unsigned long long remaining_time;
  unsigned long long reserved;
};
enum : unsigned int {
  SPACE_STATUS_DEGRADED = 0x01,       // an array runs without a member it needs
  SPACE_STATUS_CRASHED = 0x04,        // md marked an array crashed without naming a reason
  SPACE_STATUS_CRASHED_LOST = 0x20,   // an array lost more members than its level tolerates
};
enum : unsigned int {
  SPACE_BUILD_IDLE = 1,
  SPACE_BUILD_BACKGROUND = 2,
  SPACE_BUILD_FOREGROUND = 3,
};

struct _space_info_ {
  char space_path[128];  // leading text: what messages print for the space
  char reference_path[128];
  char pool_path[128];
  char dev_path[128];
  char display_name[128];
  char uuid[64];
  _space_reference_type_ ref_type;
  _space_dev_type_ dev_type;
  int condition;  // abnormal-condition bits, 0 when none
  int state;      // SPACE_STATE_*
  _space_building_task_ building_task;
  _space_building_step_ building_step;
  int builder_pid;
  unsigned long long size;
  int drive_type;
  _space_container_type_ container;
  int limited_disk_num;
  _lvm_vg_info_* vg;
  _tag_raid_info_* raid_list;
  _space_info_* next;
  char builder_name[16];  // the process name of the builder (world "builder"), "" when none
  // Its status record. The older words above agree with it: condition = flags, state = the
  // build type, building task and step = its task and step.
  _space_status_ status;
};

// Criteria of ZELOSpaceInfoFilter / ZELOSpaceInfoSearch: all null except those set.
struct _space_info_filter_ {
  const void* criteria[11];
};
enum : int {
  SPACE_FILTER_REF_PATH = 0,
  SPACE_FILTER_SPACE_PATH = 1,
  SPACE_FILTER_DISK_PATH = 2,
  SPACE_FILTER_POOL_PATH = 3,  // text: the record's pool path
  SPACE_FILTER_REF_MASK = 4,   // a pointer to an unsigned mask of reference types
  SPACE_FILTER_STATE = 7,
};

// All return the count of records in *list (0 when none), or -1 with the platform error set.
int ZELOSpaceInfoEnum(unsigned int mask, _space_info_** list);
int ZELOSpaceInfoGet(const char* spacePath, _space_info_** list);
int ZELOSpaceInfoGetByUUID(const char* uuid, _space_info_** list);
int ZELOSpaceInfoFilter(const _space_info_filter_* filter, _space_info_** list);
// Searches an existing list from its head; *found (when not null) points into the list.
int ZELOSpaceInfoSearch(_space_info_* list, const _space_info_filter_* filter, _space_info_** found);
void ZELOSpaceInfoFree(_space_info_* list);
// The UUID of the record as a new text (free it with free), null for a null record or one
// without a UUID.
char* ZELOSpaceUUIDGet(const _space_info_* space);

// ---- hybrid-RAID protection ----
// How many drives a hybrid-RAID space of that level and drive count may lose: RAID 0 and
// linear 0; RAID 1 with two or more drives, RAID 5 and RAID 10 1; RAID 6 and K6 2; RAID 1 of
// one drive 0; -1 for any other level. World "decisions"."ZELOSpaceZQVDiskProtectGetByRaidLevel"
// (an integer) overrides the answer.
int ZELOSpaceZQVDiskProtectGetByRaidLevel(_tag_raid_type_ level, int count);
// How many drives the hybrid-RAID space may lose: the least that any of its running arrays
// tolerates by the rule above (level and designed count). -1 with 0x0D00 for a null record, a
// space that is not hybrid RAID or one without a running array of a known level, 0x1400 for a
// space the world does not have.
int ZELOSpaceZQVDiskProtectGet(const _space_info_* space);

// ---- drive status ----
struct _tag_raid_for_system_;  // the system RAID arrays

struct _space_disk_status_query_ {
  const char* disk;                           // drive path ("/dev/sda") or name
  const _tag_raid_for_system_* system_raid;   // may be null
  const _space_info_* space;                  // one record (its next is not followed); null: every space
  bool whole_list = false;                    // true: space heads a list, and every record of it counts
};

// Status bits of the stand-in: 1 the drive holds an active (normal or rebuilding) member of
// the space's RAID arrays, 2 it holds a spare, failed or crashed member of them, 4 it is a
// member of the root array of the query's system arrays, 8 it carries no system partition
// (not initialised), 16 it is a configured hot spare, 32 the drive itself failed (world drive
// "state" other than "normal").
enum : int {
  SPACE_DISK_STATUS_ACTIVE_MEMBER = 1,
  SPACE_DISK_STATUS_OTHER_MEMBER = 2,
  SPACE_DISK_STATUS_SYSTEM = 4,
  SPACE_DISK_STATUS_NOT_INITIALIZED = 8,
  SPACE_DISK_STATUS_HOT_SPARE = 16,
  SPACE_DISK_STATUS_FAILED = 32,
};

struct _space_disk_status_ {
  char space_path[128];  // the space that uses the drive, "" when none
  _space_reference_type_ ref_type;
  int status;
};

// 0 with the result filled, or -1 (0x0D00 bad parameters, 0x1400 no such drive).
int ZELOSpaceDiskStatusGet(const _space_disk_status_query_* query, _space_disk_status_* result);

// The storage pools and SSD caches, as ZELOSpaceInfoEnum(4 | 8) lists them (it goes through
// that call, so a fault set on ZELOSpaceInfoEnum fails it too).
int ZELOSpacePoolCacheInfoEnum(_space_info_** list);

// ---- pool metadata blocks ----
// World: a drive's "zelo_block": {"lvm": 1, "pv_count": N, "ref_type": 4, "space_path": "/dev/vg1",
//   "desc": "...", "reuse_id": "reuse_1", "raid_group_limit": "", "raid_uuids": ["..."],
//   "caches": [{"uuid": "...", "mode": 1}]}: the block that an earlier system left on the drive.
struct _zelo_block_cache_ {
  char uuid[64];
  int write_mode;
  _zelo_block_cache_* next;
};

struct _zelo_block_ {
  int lvm;
  int designed_pv_count;
  _space_reference_type_ ref_type;
  char space_path[128];
  char description[256];
  char reuse_id[128];
  char raid_group_limit[32];
  QLIBSZLIST* raid_uuids;
  _zelo_block_cache_* caches;
};

// A new empty block with its UUID list allocated, or null.
_zelo_block_* ZELOSpaceBlockAlloc();
// Frees a block; null is fine.
void ZELOSpaceBlockFree(_zelo_block_* block);
// Reads the drive's block into block (emptied first). 1 when the drive has one, 0 when not,
// -1 for bad parameters or a drive the unit does not have.
int ZELOSpaceDiskBlockGet(const char* drive, _zelo_block_* block);
// Removes the block areas on the listed partitions: the stand-in drops the "zelo_block" of each
// partition's drive. Every partition must be on a drive present now (else 0x1400) and belong to
// no running array (0x0D00: md holds it); a refusal changes nothing. An empty list removes
// nothing. Records {"kind": "zelo_block_remove", "partitions": [...]}. 0, or -1 with the
// platform error set.
int ZELOSpaceDiskBlockRemove(const QLIBSZLIST* partitions);

// ---- data scrubbing ----
// The settings are sections of the file "/usr/zelo/etc/data_scrubbing.conf": "ScrubbingGeneral",
// and one section per space named after the last part of its space path ("vg1", "md3"), whose key
// "scheduled" ScheduleSet writes.
// GetSection: the count of keys read (0 when the section is absent) or -1.
int ZELOSpaceDataScrubbingGetSection(const char* section, QLIBSZHASH* hash);
// SetSection: the hash's keys are written over the section's (others stay). 0 or -1.
int ZELOSpaceDataScrubbingSetSection(const char* section, const QLIBSZHASH* hash);
// 1 when written, 0 on failure (null space or text).
int ZELOSpaceDataScrubbingScheduleSet(const _space_info_* space, const char* scheduled);
// Applies the settings: records the event {"kind": "data_scrubbing_config_update"}. 0 or -1.
int ZELOSpaceDataScrubbingConfigUpdate();
// The running of a space's scrubbing. Its state is the key "scrubbingstatus" of its section: 0
// (or absent) idle, 1 running, 6 waiting for the scrubbing of another space to end, 7 paused.
// Only a space that is its own pool (a pool, an SSD cache, an unused RAID, a volume on arrays of
// its own), idle, not crashed and with a redundant array (RAID 1, 5, 6, 10, K6 of two or more
// members) scrubs. Do modes: 0 start (it waits, 6, while another space scrubs), 6 resume a
// paused one. Cancel modes: 2 pause a running one, 5 stop one that runs, waits or pauses, 7 take
// a waiting one out. When a running scrubbing pauses or stops, the first waiting one (in the
// world's order of spaces) runs. Each mode carried out records {"kind": "data_scrubbing",
// "space", "mode", "status": the new status}.
// The value of key in the space's section into buf (cut to size - 1): its length, 0 when
// absent, -1 on failure.
int ZELOSpaceDataScrubbingGetSectionValue(const char* spacePath, const char* key, char* buf, int size);
// 1 when the mode was carried out; 0 when refused (an unknown space or mode, one the state or
// the space does not allow).
int ZELODoDataScrubbingEntry(const char* spacePath, int mode);
int ZELOCancelDataScrubbingEntry(const char* spacePath, int mode);

// ---- state of one space ----
// Acting: a building task runs on the space (its status record's build type is 3, see
// _space_status_). Writes the task through task when it is not null. 1 acting, 0 not (also
// for a space the world no longer has), -1 when the call fails (callers that test for non-zero
// then treat it as acting).
int ZELOSpaceIsActing(const _space_info_* space, _space_building_task_* task);
// Crashed: an array of the space is crashed (space_health.h). 1 or 0; -1 when the call fails.
int ZELOSpaceIsCrashed(const _space_info_* space);
// Size of the device behind a space, by its device path or space path: the world space's
// "dev_size" when set, else its "size". 0, or -1 (0x1400) when no space has that path.
int ZELOSpaceDevSizeGet(const char* path, unsigned long long* size);
// The size the unit may still allocate to spaces. Returns 1 with *size set when the world
// sets a limit ("unit"."allocatable_size", bytes), 0 when there is no limit, -1 on failure.
int ZELOSpaceAllocatableSizeGet(unsigned long long* size);

// ---- space metadata ----
// World grain: a space with a "reuse_id" (see buildfile.h) or a "meta" object has one record;
// its id text is "meta"."id" when set, else "reuse_<reuse_id>"; "meta" may also hold "desc"
// and "vol_desc".
struct _space_meta_ {
  char id[64];  // the space's id text, "reuse_<n>"
  char desc[256];
  char vol_desc[256];
  char space_path[128];
  char uuid[64];
  _space_meta_* next;
};
// Criteria, all null except those set; the first is the space path.
struct _space_meta_filter_ {
  const char* space_path;
  const char* uuid;
  const char* id;
  const char* reference_path;
};
// Count of records in *list (0 and null when none), or -1.
int ZELOSpaceMetaEnum(const _space_meta_filter_* filter, _space_meta_** list);
void ZELOSpaceMetaFree(_space_meta_* list);  // a whole list; null is fine

// ---- size estimates ----
struct _space_multi_diskgroup_input_;
struct _space_estimate_size_params_ {
  char target_path[128];  // the space the estimate is for (empty for a creation)
  char replaced_disk[64];
  int zqv_protection;
  _space_dev_type_ dev_type;
  _tag_raid_type_ raid_type;
  _space_building_task_ building_task;
  QLIBSZLIST* drives;
  _space_multi_diskgroup_input_* disk_groups;
  char space_path[257];
};
// Writes the estimated size (bytes) and an integer result. Default rule: for a target space
// and building task 7 (expansion with unallocated size), size = what growing its arrays'
// members into the room their drives still have would add; for any other task, size = its
// world "unfinished_size" (what an interrupted hybrid-RAID expansion left its arrays holding
// beyond what the space uses, 0 when absent); result = 1 when the size is above 0. With no
// target, 0 and 0. The world's
// "decisions"."ZELOSpaceSizeEstimate" = {"size": N, "result": R} overrides both.
// 0, or -1 (0x1400) for a target no space has.
int ZELOSpaceSizeEstimate(const _space_estimate_size_params_* params, unsigned long long* size, int* result);

// ---- space map file ----
// Rewrites the platform's space map "/run/space/space_map.json": a JSON array with one
// {"path", "ref_path", "pool_path", "uuid", "ref_type"} per world space. 0, or -1.
int ZELOSpaceMapFileDump();
// ---- request records: drive groups, hybrid-RAID actions, drive containers ----

// The RAID part of one drive group outside creation: the array the group's drives join
// ("/dev/md2"; empty for a group the platform is to create) and whether the group is new.
struct _space_multi_raid_add_disk_input_ {
  char raid_path[128];
  bool is_new;
};

// One drive group of a request with several RAID groups; the groups form a chain through
// next, in request order. The chain owns every RAID part and drive list on it.
struct _space_multi_diskgroup_input_ {
  _space_multi_raid_add_disk_input_* raid;  // null for creation
  QLIBSZLIST* disks;                        // device paths
  _space_multi_diskgroup_input_* next;
};

_space_multi_diskgroup_input_* ZELOSpaceMultiDiskGroupInAlloc();
// A null raidPath gives an empty RAID path.
_space_multi_raid_add_disk_input_* ZELOSpaceMultiRAIDAddDiskInAlloc(const char* raidPath, bool isNew);
// Appends group at the end of the chain that starts at head and returns the chain's head
// (group itself when head is null), so the chain keeps the order of the request.
_space_multi_diskgroup_input_* ZELOSpaceMultiDiskGroupInPush(_space_multi_diskgroup_input_* group,
                                                             _space_multi_diskgroup_input_* head);
// Frees a whole chain with its RAID parts and drive lists; null is fine.
void ZELOSpaceMultiDiskGroupInFree(_space_multi_diskgroup_input_* head);

enum _tag_enum_space_zqv_action_ : int {
  SPACE_ZQV_ACTION_NONE = 0,
  SPACE_ZQV_ACTION_ADD_DISK = 1,
  SPACE_ZQV_ACTION_MIGRATE_ZQV2 = 2,
};

// Where the drives of a list sit: 2 all in the unit, 4 all in expansion units, 1 both.
// 0 with *container set, or -1 with the platform error 0x1400 when a drive is unknown.
int ZELOSpaceDiskListContainerType(const QLIBSZLIST* drives, _space_container_type_* container);


// ---- progress reports and the growth of a pool's child ----
// What the platform hands a space operation's progress callback: the building step it reached
// and its current drive list (may be null).
struct _space_create_progress_ {
  _space_building_step_ step;
  QLIBSZLIST* drives;
};
using _space_progress_callback_ = int (*)(const _space_create_progress_* report);

struct _space_add_disk_input_;  // space_raid.h
// Growth of a volume or LUN inside its storage pool (a record whose space path differs from
// its pool path). The new size is input->new_size_mib (MiB); 0 grows the child by all the
// pool's free room (pool "size" minus "vg"."used"). The child's world "size" and the pool's
// "vg"."used" grow by the difference; the file system on it does not (see ZELOVolumeExpand).
// A size below the child's or above the largest size of the volume's file system
// (ZELOVolMaxSizeGet) fails with 0x0D00, a growth beyond the pool's free room with 0x2900.
// The callback, when given, gets one report {step 4, null drives} after the growth.
// For a space that is its own pool, expansion by drives under the rules of space_direct.h:
// - Without drive groups the new drives join the arrays, which grow by a reshape: a RAID 1
//   array of a space that is not hybrid RAID is refused (a mirror does not grow by drives; it
//   migrates), a RAID 10 array grows by an even count, a hybrid-RAID space's RAID 1 arrays
//   become RAID 5. A degraded space is refused.
// - Each drive group (input->disk_groups) either names an array of the space ("raid_path",
//   not new), whose members its drives join, or makes a new array of its drives (new, or no
//   RAID path) at the level of the space's first array: RAID 1 of 2 drives at least, RAID 5
//   of 3, RAID 6 of 4, RAID 10 of 4 and even, any other level of 1. The space's device type
//   becomes 6. A drive of input->disks must be among the groups' drives.
// 0, or -1 with the platform error set (0x1400 for a space the world does not have).
int ZELOSpaceExpand(const _space_add_disk_input_* input);

// ---- spaces that refer to other spaces ----
// Spaces that refer to other spaces: the volume an SSD cache serves, and pool reuse ids.
//
// Choices of the stand-in:
// - An SSD-cache space names the volume space it serves in its world record:
//   "serves": the volume's space path (e.g. "/dev/vg1/volume_1").
// - A reuse-id text is "reuse_" and a decimal number of 1 to 9 digits, as
//   ZELOSpaceStoagePoolReuseIDGet writes it, or the bare number; anything else does not parse.

// 1 and a new record of the volume space that the SSD cache serves (free it with
// ZELOSpaceInfoFree); 0 when the cache serves none; -1 on bad arguments.
int ZELOSpaceReferenceGetByCache(const _space_info_* cache, _space_info_** space);
// Turns a reuse-id text into its number. 0, or -1 when the text does not parse.
int ZELOSpaceReuseIDParse(const char* text, int* id);

// ---- spaces by reference path ----
// The records whose reference path is path ("/volume1") into *list: their count (0 and null
// when none), or -1 (0x0D00) for bad parameters.
int ZELOSpaceInfoGetByReferencePath(const char* path, _space_info_** list);
// The SSD-cache space that serves the space of a reference path ("/volume1"): a cache
// configuration of world "caches" whose "ref_path" it is and that is not missing; its
// "ssd_path" names the cache space.
struct _space_ssd_cache_query_ {
  const char* reference_path;
};
// 0 with *cache a new record (free it with ZELOSpaceInfoFree), or -1 (0x0D00 bad parameters,
// 0x1400 no cache serves it).
int ZELOSpaceSSDCacheInfoGet(const _space_ssd_cache_query_* query, _space_info_** cache);
// ---- what a repair of a space with a new drive may take ----
// Choices of the stand-in:
// - ZELOSpaceIsRAIDCanDo knows the repair (action 4): the world array on raid->md_path runs,
//   is degraded but not crashed, has no work running, and the space that holds it is not
//   being built; *limit then gets the bytes a new member needs (its active members' smallest
//   data partition). Any other action, or an array that cannot, answers 0.
// - ZELOSpaceDiskLimitCheck: every drive of the list is present (0x1400 otherwise) and offers
//   its data partitions (its size less the 8 GiB of system and swap partitions) at least
//   *limit bytes (0x0D00 otherwise).
// - ZELOFastRepairCheck: the world space's "fast_repair" (a bool, default false) says whether
//   its arrays keep the write hints a fast repair rebuilds from.
// - ZELOSpaceInfoMove: takes record out of the list that *list heads (the head moves when it
//   is the head), ends it (its next is null) and hands it to *out.
enum : int { SPACE_RAID_ACTION_REPAIR = 4 };
// 1 when the array can be repaired (limit filled), 0 when not (or bad parameters, 0x0D00).
int ZELOSpaceIsRAIDCanDo(int action, const _tag_raid_info_* raid, unsigned long long* limit);
// 0 when every drive meets the limit, -1 with the platform error set.
int ZELOSpaceDiskLimitCheck(const QLIBSZLIST* drives, const unsigned long long* limit);
// 0 when the space can be repaired the fast way (*out 1), 1 when not (*out 0), -1 for a null or
// unknown space (0x0D00, 0x1400).
int ZELOFastRepairCheck(const _space_info_* space, int* out);
// 0, or -1 (0x0D00) when a parameter is null or the record is not in the list.
int ZELOSpaceInfoMove(_space_info_** out, _space_info_** list, _space_info_* record);
