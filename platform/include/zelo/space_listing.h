#pragma once
// Space library stand-in: the facts a space listing reads besides the space record.
//
// Choices of the stand-in:
// - A space's run-time marker path is "<dir>/<last part of its space path>"
//   ("/run/space/ssd_trimming" and "/dev/vg1" give "/run/space/ssd_trimming/vg1").
// - Virtual-space layers: world space "vspace_layers" (bits, 0 when absent).
// - The largest drive of a space: the largest drive that holds an active member of its arrays;
//   world space "max_disk_size" (bytes) overrides it.
// - Data-scrubbing status words: "none" (idle), "scrubbing", "waiting", "paused"; a space is
//   scheduled when its section's "scheduled" key is "1".
// - Background building: the space's arrays resync or check their parity (build type 2 of
//   _space_status_).
// - A full child volume: a volume on the pool whose file system has no free byte (world volume
//   "used" equal to its "size").
// - Fast repair: see ZELOFastRepairCheck below.
#include "zelo/space.h"

// Writes "<dir>/<last part of spacePath>" into buf (cut to size - 1). 0, or -1 (0x0D00) for a
// null or empty argument or a path without a last part.
int ZELOSpaceFilePathGen(const char* dir, const char* spacePath, char* buf, int size);

// The virtual-space layer bits of the space. 0, or -1 (0x0D00 null, 0x1400 unknown space).
int ZELOVSpaceLayerNumGet(const _space_info_* space, unsigned int* layers);

// The largest drive size the space's active members sit on. 0, or -1 (0x0D00 null or a space
// without active members, 0x1400 unknown space).
int ZELOSpaceMaxDiskSizeGet(const _space_info_* space, unsigned long long* size);

// The scrubbing status word of the space into buf (cut to size - 1): its length, or -1 (0x0D00
// null arguments, 0x1400 unknown space).
int ZELOSpaceDataScrubbingStatusGet(const _space_info_* space, char* buf, int size);
// 1 when the space takes part in the scrubbing schedule, 0 when not, -1 for a null space.
int ZELOSpaceDataScrubbingIsScheduled(const _space_info_* space);

// 1 while the space's arrays resync or check in the background, 0 when not, -1 for a null or
// unknown space.
int ZELOSpaceIsBuildingBackground(const _space_info_* space);

// 1 when a volume on the storage pool has a full file system, 0 when none, -1 for a null or
// unknown space.
int ZELOSpaceHasFullChildVolume(const _space_info_* space);

// The answer of a fast-repair check: why a fast repair cannot run, and for a crashed volume its
// number ("/volume<n>").
struct _fast_repair_result_ {
  int code;
  int volume;
};
enum : int {
  FAST_REPAIR_NO_SUPPORTED_SPACE = -4,  // the space is no storage pool or volume of its own RAID
  FAST_REPAIR_VOLUME_CRASHED = -3,      // a volume on it is crashed
  FAST_REPAIR_EMPTY_RAID = -2,          // it has no array
  FAST_REPAIR_INTERNAL_ERROR = -1,
  FAST_REPAIR_NORMAL = 0,
  FAST_REPAIR_DISABLE = 1,              // its arrays keep no write hints (world "fast_repair" false)
  FAST_REPAIR_HIGH_USAGE = 2,           // its volume group is used beyond the configured maximum
  FAST_REPAIR_UNSUPPORTED = 3,          // a basic space: nothing to rebuild from
};
// The check of the space at spacePath: 0 when a fast repair can run (code 0), else 1 with the
// code set; -1 with code -1 for a null or unknown path (0x0D00, 0x1400).
int ZELOFastRepairCheck(const char* spacePath, _fast_repair_result_* result);
// The largest used share of a pool (percent) at which a fast repair still runs: world
// "unit"."fast_repair_max_usage", 80 by default.
int ZELOFastRepairConfigMaxUsageGet();
