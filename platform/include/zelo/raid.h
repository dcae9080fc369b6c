#pragma once
// md RAID records of the stand-in.
//
// World grain, key "arrays": [{"name": "md2", "uuid": "...", "level": <_tag_raid_type_ bit>,
//   "designed": N, "status": <int>, "crashed_reason": <int>,
//   "members": [{"dev": "/dev/sda5", "slot": 0, "state": <member state>}],
//   "sync": {"action": "idle"|"recover"|"reshape"|..., "steps_left": N}}]

#include "zelo/qlibc.h"

enum _tag_raid_type_ : int {
  RAID_TYPE_NONE = 0,
  RAID_TYPE_0 = 1,
  RAID_TYPE_1 = 2,
  RAID_TYPE_5 = 4,
  RAID_TYPE_6 = 8,
  RAID_TYPE_10 = 16,
  RAID_TYPE_LINEAR = 32,
  RAID_TYPE_K6 = 64,
};

// Member state bits.
enum _tag_raid_disk_state_ : int {
  RAID_DISK_NORMAL = 1,
  RAID_DISK_FAILED = 2,
  RAID_DISK_CRASHED = 4,
  RAID_DISK_REBUILD = 8,
  RAID_DISK_SPARE = 16,
};

struct _tag_raid_disk_ {
  char dev_path[64];  // first field: the member's device path
  int state;          // _tag_raid_disk_state_ bits
  int slot;
  _tag_raid_disk_* next;
};

struct _tag_raid_info_ {
  char md_path[64];  // "/dev/md2"
  char uuid[64];
  _tag_raid_type_ level;
  int status;
  int designed_disk_count;
  int crashed_reason;
  unsigned short misaligned_64k;  // non-zero: data not aligned to 64 KiB (world "misaligned_64k")
  _tag_raid_disk_* members;
  _tag_raid_info_* next;
};

// Count of members whose state shares a bit with mask.
int RAIDDiskCount(const _tag_raid_disk_* members, int mask);
// How many members an array of the level (a _tag_raid_type_ bit) and member count may lose
// while it keeps its data (RAID 1 all but one, RAID 5 and 10 one, RAID 6 and K6 two, RAID 0 and
// linear none), counted up to maxDegradeFlush, the number of lost members after which an SSD
// cache of that array must flush its dirty data. -1 for an unknown level or no member.
int RAIDParityDiskCount(int level, int members, unsigned int maxDegradeFlush);

// ---- one md array by its device ----
// The record of the array on mdPath ("/dev/md2"); 1 when found, 0 when there is none, -1 on
// failure. Free it with RAIDInfoFree.
int RAIDInfoGet(const char* mdPath, _tag_raid_info_** record);
void RAIDInfoFree(_tag_raid_info_* record);
// Writes the array UUID into buf; its length (above 0), 0 when the array has none, -1 when
// there is no array on the device.
int RAIDUUIDGet(const char* mdPath, char* buf, int size);

// ---- member changes, sync status and sysfs attributes ----
// Choices of the stand-in:
// - An array's "sync" object holds {"action": "idle"|"recover"|"reshape"|"resize",
//   "steps_left": N}. Work that an array starts (a member rebuild, a reshape, a growth into
//   unallocated room) begins with world "settings"."raid_sync_steps" steps (default 3).
//   Every RAIDSyncStatusGet of running work reports the action's code and moves it one
//   step on (that of an idle array only reads the world); RAIDRebuildingWait runs it to its
//   end. "sync"."crash": true makes the next wait crash
//   the array (status 4) and fail.
// - At the end of a rebuild or reshape the members in state 8 (rebuild) turn normal, a
//   member that a replacement copied ("replaces") leaves the array, and a pending level
//   ("reshape_level") takes effect; at the end of a growth the array is no longer
//   "expansible".
// - Active members are those neither failed nor spare; an array whose active members are
//   fewer than its designed count is degraded.
// - The system arrays are "md0" (root) and "md1" (swap) of "arrays"; their members name
//   whole drives ("/dev/sda"). They appear the first time a call needs them, holding every
//   drive that carries a member of a data array.
enum _tag_raid_sync_status_ : int {
  RAID_SYNC_IDLE = 0,
  RAID_SYNC_RESHAPE = 4,
  RAID_SYNC_RESIZE = 8,
  RAID_SYNC_RECOVER = 64,
};

// The sync status code of the array; advances its running work, if any, by one step. 0, or -1.
int RAIDSyncStatusGet(const char* mdPath, int* status);
// Finds dev in a member list: 1 (member set) when found, 0 when not, -1 on bad arguments.
int RAIDDiskListSearch(const _tag_raid_disk_* members, const char* dev, _tag_raid_disk_** member);
// What RAIDListSearch looks for: the fields its selector bits name.
enum : int {
  RAID_SEARCH_MD_PATH = 1,
  RAID_SEARCH_UUID = 2,
};
struct _tag_raid_search_ {
  char md_path[64];
  char uuid[64];
  int selector;  // RAID_SEARCH_* bits
};
// Finds in an array list the first array whose selected fields all equal the key's: 1 (*found
// set, pointing into the list, when found is not null), 0 when none, -1 (0x0D00) for a null key
// or a selector without known bits, or with unknown ones.
int RAIDListSearch(const _tag_raid_info_* list, const _tag_raid_search_* key, _tag_raid_info_** found);
// Returns when the array no longer rebuilds or reshapes: 0, or -1 when it crashed or is gone.
int RAIDRebuildingWait(const char* mdPath, int interval);
// Read-modify-write of parity arrays (world array "rmw"): 1 when set, -1 on failure.
int RAIDEnableRMW(const char* mdPath, int enable);
// Whether the array needs its read-modify-write setting checked: 1 for a parity array (RAID 5,
// 6, K6) whose data is not aligned to 64 KiB (world "misaligned_64k") and that does not write
// by read-modify-write yet; 0 otherwise; -1 (0x0D00 null, 0x1400 no such array).
int RAIDNeedRMWCheck(const _tag_raid_info_* raid);
// Removes the array's RMW permission file. 0, or -1.
int RAIDAllowRMWRemove(const char* mdPath);
// Requested-resync hints (world array "requested_resync"): 1 when the setting changed, 0 when
// it already was so, -1 on failure.
int RAIDEnableFastRequestedResync(const char* mdPath, int enable);
// Raises the device count by count: as many spare members become active and the array
// rebuilds (RAID 1) or reshapes (other levels). 0, or -1 when it has too few spares.
int RAIDDevCountChange(const char* mdPath, int count);
// Applies the sysfs policy (world array "skip_copy"). 0, or -1.
int RAIDSysfsPolicyApply(const char* mdPath, int skipCopy);
// Starts the reshape of a RAID 5 array to RAID 6 with the partitions as new members. 0, or -1
// (0x0D00 also when a partition does not exist or is a member of any array already).
int RAIDMigrate2RAID6(const _tag_raid_info_* raid, const QLIBSZLIST* partitions);
// md replace: newDev copies the normal member oldDev, which leaves when the copy ends. 0, or -1
// (0x0D00 also when newDev does not exist or is a member of any array already).
int RAIDDiskReplace(const char* mdPath, const char* oldDev, const char* newDev);
// sysfs attributes: "level" is the array's level by md name ("raid5"); others live in world
// array "sysfs". 0, or -1 (an unknown level name is refused).
int RAIDSysfsSet(const char* mdPath, const char* key, const char* value);
int RAIDSysfsGet(const char* mdPath, const char* key, char* buf, int size);
// Every md array of the system, linked through next. Count, or -1. Free with RAIDListFree.
int RAIDInfoEnum(_tag_raid_info_** list);
void RAIDListFree(_tag_raid_info_* list);

// ---- drive deactivation ----
// Choices of the stand-in: only data arrays count (the system arrays md0 and md1 mirror every
// drive). An array can lose as many active members as its level tolerates (RAID 0 and linear
// none, RAID 1 all but one, RAID 5 and 10 one, RAID 6 and K6 two), counted from the world's
// members, not from the caller's list; a failed or spare member can always go.
// Whether deactivating the drive ("/dev/sda") harms no array of raids: 1 safe, 0 not; *raid
// receives the record of raids that holds the drive, null when none does. -1 (0x0D00 bad
// arguments, 0x1400 a drive the world does not have, or one deactivated already).
int RAIDDiskIsDeactivationSafe(const _tag_raid_info_* raids, const char* drive, _tag_raid_info_** raid);
// Takes the drive out of service: its members leave every array and the drive reads "state":
// "deactivated". 0, or -1 (as the safety test; also 0x0D00 when that test answers 0).
int RAIDDiskDeactivate(const _tag_raid_info_* raids, const char* drive);
// Whether the drive ("/dev/sda") is out of service: 1 deactivated, 0 in service, -1 (0x0D00
// bad arguments, 0x1400 a drive the world does not have).
int RAIDDiskIsDeactivated(const char* drive);

struct _tag_raid_for_system_ {
  _tag_raid_info_* root;
  _tag_raid_info_* swap;
};
using _tag_raid_system_ = _tag_raid_for_system_;
// The root and swap arrays (either may stay null). 0, or -1.
int RAIDSystemGet(_tag_raid_system_* pair);
void RAIDSystemFree(_tag_raid_system_* pair);
// 1 when the array can still grow into unallocated room of its members (world array
// "expansible"), 0 when not, -1 on failure. *room gets the growable bytes.
int RAIDExpansible(const _tag_raid_info_* raid, unsigned long long* room);
// ---- md superblocks ----
// World: a partition's "sb": {"uuid": "...", "hostname": "...", "role": N} is the superblock that
// an earlier system left; a partition of a live array ("array": "md2") has the array's UUID,
// its member slot as role and the unit's host name (world "unit"."hostname", default "NAS").
struct _tag_raid_sb_ {
  char uuid[64];
  char hostname[64];
  int role;  // member slot; -2 marks a partition that is replacing a member
};

// Reads the superblock of a partition. 1 when read, 0 when it has none, -1 for bad parameters.
int RAIDSBGet(const char* partition, _tag_raid_sb_* sb);

// ---- resync speed ----
struct QLIBSZHASH;
// The RAID settings are the section file "/usr/zelo/etc/raid_setting.conf".
// The section's keys into hash: the count read (0 when the section is absent) or -1.
int ZELORaidConfigGetSection(const char* section, QLIBSZHASH* hash);
// Writes the default "ResyncSpeed" section: resync_speed_option=resync_slower,
// max_resync_speed=600000, min_resync_speed=10000. 0 or -1.
int ZELORaidDefaultResyncSpeedSet();
// The md driver's global resync floor and ceiling (KB/s), world "md_sync_speed": {"min": N,
// "max": N}, by default 1000 and 200000 as the kernel starts. Getters: the value or -1.
int RAIDGlobalSyncSpeedMinGet();
int RAIDGlobalSyncSpeedMaxGet();
// 0, or -1 for a negative speed.
int RAIDGlobalSyncSpeedMaxSet(int speed);

// ---- waits on several arrays, bad-sector remapping ----
// Waits for each md device of the list in turn (RAIDRebuildingWait). 0, or -1 at the first
// that fails (0x0D00 for a null or empty list).
int RAIDRebuildingMultiWait(const QLIBSZLIST* mdPaths);
// Switches the array's bad-sector remapping on (1) or off (0): world array "bad_sector_remap";
// event {"kind": "bad_sector_remap", "device", "on"}. 0, or -1 (0x1400 no such array).
int RAIDBadSectorRemap(const char* mdPath, int on);

// ---- resync speed while a volume is allocated ----
// Minimize holds the md driver's resync ceiling at its floor (world "md_sync_speed"."max" takes
// "min", the old ceiling kept as "held_max"); Update gives the ceiling back. 0, or -1.
int ZELORAIDResyncSpeedMinimize();
int ZELORAIDResyncSpeedUpdate();
