#pragma once
// md RAID records of the stand-in.
//
// World grain, key "arrays": [{"name": "md2", "uuid": "...", "level": <_tag_raid_type_ bit>,
//   "designed": N, "status": <int>, "crashed_reason": <int>,
//   "members": [{"dev": "/dev/sda5", "slot": 0, "state": <member state>}],
//   "sync": {"action": "idle"|"recover"|"reshape"|..., "steps_left": N}}]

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
  _tag_raid_disk_* members;
  _tag_raid_info_* next;
};

// Count of members whose state shares a bit with mask.
int RAIDDiskCount(const _tag_raid_disk_* members, int mask);

// ---- one md array by its device ----
// The record of the array on mdPath ("/dev/md2"); 1 when found, 0 when there is none, -1 on
// failure. Free it with RAIDInfoFree.
int RAIDInfoGet(const char* mdPath, _tag_raid_info_** record);
void RAIDInfoFree(_tag_raid_info_* record);
// Writes the array UUID into buf; its length (above 0), 0 when the array has none, -1 when
// there is no array on the device.
int RAIDUUIDGet(const char* mdPath, char* buf, int size);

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
