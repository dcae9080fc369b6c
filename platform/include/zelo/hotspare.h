#pragma once
// Hot-spare configuration: the drives that stand by to repair or replace members of pools.
//
// Choices of the stand-in:
// - World "hot_spares" is an array of {"drive": "sde", "pools": ["/dev/vg1", ...],
//   "state": _hotspare_state_ (default 2, standby), "space_path": "...", "raid_path": "..."}:
//   the pools are the space paths of the storage pools the spare protects; the two paths name
//   what a repairing or replacing spare works on. A drive is named by kernel name or device
//   path ("sde", "/dev/sde"); a partition names no drive.
// - World "hot_spare_conf"."auto_replacement" (default false) is the automatic-replacement
//   setting.
// - Emitting the list records the event {"kind": "hotspare_list_emit", "drives": [names]}.
// - The configuration writers (Add, Edit, Delete, the "Lockless" delete and the repair
//   setting) expect the caller to hold the storage lock 2 (storage_core.h). Like the platform's
//   configuration file, Add, Edit and Delete read the configuration, then write it whole:
//   two writers that do not hold the lock lose one change. World "settings".
//   "hot_spare_write_pause_ms" (default 0) holds a writer that long, in real time, between
//   its read and its write.
#include "zelo/qlibc.h"
#include "zelo/space.h"

// What a count query matches.
enum : int {
  HOTSPARE_QUERY_ALL = 0,
  HOTSPARE_QUERY_DRIVE = 1,  // the spare on drive
  HOTSPARE_QUERY_SPACE = 2,  // the spares suitable for space (ZELOHotSpareInfoEnum below)
};

struct _hotspare_query_ {
  int kind;
  const char* drive;
  const _space_info_* space = nullptr;
};

// The count of configured spares the query matches, or -1 for a bad query.
int ZELOHotSpareCount(const _hotspare_query_* query);
// Removes the drive from the configuration. 0 (also when it was not a spare), or -1.
int ZELOHotSpareConfigDeleteLockless(const char* drive);
// Publishes the configured spares to the rest of the system. 0, or -1.
int ZELOHotSpareEmitHotSpareList();

// ---- the configured spares ----
enum _hotspare_state_ : int {
  HOTSPARE_STATE_NONE = 0,
  HOTSPARE_STATE_REPAIRING = 1,
  HOTSPARE_STATE_STANDBY = 2,
  HOTSPARE_STATE_REPLACING = 3,
};

struct _hotspare_disk_ {
  char path[64];  // "/dev/sde"
  char model[64];
  char serial[64];
  unsigned long long size;  // bytes
  QLIBSZHASH* spaces;       // keys: the space paths of the spaces the spare protects
};

struct _hotspare_info_ {
  _hotspare_disk_ disk;
  int state;         // _hotspare_state_
  char* space_path;  // the space a repairing or replacing spare works on; null when none
  char* raid_path;   // the md array it works on; null when none
  _hotspare_info_* next;
};

// Every configured spare whose drive is present, in configuration order (flags: 0). The
// count, or -1. Free the list with ZELOHotSpareInfoEnumFree.
int ZELOHotSpareInfoEnum(int flags, _hotspare_info_** list);
void ZELOHotSpareInfoEnumFree(_hotspare_info_* list);
// The configured spares suitable for one array of a space (query kind 2 naming the space):
// present, protecting the space (its space path among their pools) and valid for it by
// ZELOHotSpareValidCheck, in configuration order, whatever their state. The array must be one
// of the space's (by md path; 0x0D00 otherwise); perRaid is the caller's mode, which the
// stand-in's rule does not tell apart. The count (0 and a null list when none), or -1.
int ZELOHotSpareInfoEnum(const _hotspare_query_* query, _hotspare_info_** list, const _tag_raid_info_* raid,
                         bool perRaid);

// The automatic-replacement setting. 0, or -1.
int ZELOHotSpareRepairConfigGet(bool* autoReplacement);
int ZELOHotSpareRepairConfigSet(bool autoReplacement);

// Makes each drive a standby spare of every listed pool. Refused, with nothing changed: an
// empty or null list, a drive or pool named twice (0x0D00); a drive or pool the unit does not
// have (0x1400); a drive that cannot serve as a spare, a space that is no storage pool or does
// not support spares, a drive that a pool's check does not find valid (0x0D00). 0, or -1.
int ZELOHotSpareAdd(const QLIBSZLIST* drives, const QLIBSZLIST* pools);
// Sets the pools one standby spare protects, under the rules of Add. Refused besides: a drive
// that is no spare (0x1400), a spare that is repairing or replacing (0x0D00). 0, or -1.
int ZELOHotSpareEdit(const char* drive, const QLIBSZLIST* pools);
// Removes a standby spare. Refused: a drive that is no spare (0x1400), a spare that is
// repairing or replacing (0x0D00). 0, or -1.
int ZELOHotSpareDelete(const char* drive);

// ---- eligibility ----
// Default rules of the stand-in:
// - A drive can serve as a spare when it is in the world, its "state" is "normal", it carries
//   no partition in use ("use" "md" or "cache"), no space of spaces (the whole list) has a
//   member on it, and it is no spare yet.
// - A space supports spares when it is its own pool (a storage pool, or a volume or LUN whose
//   space path is its pool path), its first array is RAID 1, 5, 6, 10 or K6 of more than one member and not RAID 5 with a spare
//   member, its "drive_type" is neither -1 nor 2, and it is normal or degraded
//   (space_health.h). World space "support_hotspare" (a bool) overrides the answer.
// - The check of a drive for a space sets a bit for each difference from the drives of the
//   space's active members: size below ZELOSpaceMinDiskSizeGet's spare size, sector size
//   ("sector"), solid state ("ssd"), protocol ("protocol", default "sata"), and container
//   (a space of internal drives only, SPACE_CTN_INTERNAL, takes no expansion-unit drive, one of
//   SPACE_CTN_EBOX no drive of the unit). The valid bit stands alone: no difference, and the
//   space supports spares.
// 1 when the drive can serve as a spare, 0 when not, -1 for bad arguments.
int ZELOHotSpareIsDiskCanUse(const char* drive, const _space_info_* spaces);
// 1 when the space may have spares, 0 when not, -1 for a null space.
int ZELOHotSpareIsSpaceSupportHotspare(const _space_info_* space);

enum : int {
  HOTSPARE_CHECK_VALID = 1,
  HOTSPARE_CHECK_SIZE_TOO_SMALL = 2,
  HOTSPARE_CHECK_DIFF_4KN = 4,
  HOTSPARE_CHECK_DIFF_DRIVE_TYPE = 8,
  HOTSPARE_CHECK_DIFF_CONTAINER = 16,
  HOTSPARE_CHECK_DIFF_PROTOCOL_TYPE = 32,
};
// The HOTSPARE_CHECK_* bits of the drive for the space, or -1 (0x0D00 bad arguments, 0x1400 a
// drive or space the unit does not have).
int ZELOHotSpareValidCheck(const _space_info_* space, const char* drive);

// After a space was deleted: no spare protects it any more, and a spare left protecting no pool
// leaves the configuration. A configuration writer (see above). 0, or -1 for a null space.
int ZELOHotSpareModifyBySpace(const _space_info_* space);
