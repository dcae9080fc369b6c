#pragma once
// Space library: the health of one space and the smallest drive it takes.
//
// Choices of the stand-in, from the world's record of the space and of its arrays:
// - Crashed: an array md marked crashed (status 4), or one whose working members (in sync,
//   neither failed, spare nor rebuilding) leave more of its designed slots empty than its
//   level tolerates (RAID 0 and linear none, RAID 5 and K6 one, RAID 6 two, RAID 1 all but
//   one, RAID 10 one of each pair).
// - Degraded: not crashed, and an array has an empty slot.
// - Normal: neither crashed nor degraded.
// - RAID 5 with a spare: the first array is RAID 5 and has a member in the spare state.
// All take the space by its space path and answer 1 or 0; -1 for a null space or one the world
// does not have (0x1400).
#include "zelo/space.h"

int ZELOSpaceIsNormal(const _space_info_* space);
int ZELOSpaceIsDegrade(const _space_info_* space);
int ZELOSpaceIsRaid5PlusSpare(const _space_info_* space);

// What a smallest-size request asks for.
enum : int {
  SPACE_MIN_SIZE_DISK = 0,   // a drive that may join the space (repair, replacement)
  SPACE_MIN_SIZE_SPARE = 1,  // a hot spare of the space
};

struct _space_min_disk_size_req_ {
  const _space_info_* space;
  int size_kind;            // SPACE_MIN_SIZE_*
  unsigned long long size;  // bytes; written on success only
  const char* raid_path = nullptr;  // one array of the space ("/dev/md2"); null for all of them
};

// Both kinds: the size of the smallest drive that holds an active member of the space's
// arrays (of the one array named, which must be the space's: 0x0D00 otherwise); world space
// "min_disk_size" (bytes) overrides it. 0, or -1 (0x0D00 bad arguments or
// a space without active members, 0x1400 a space the world does not have).
int ZELOSpaceMinDiskSizeGet(_space_min_disk_size_req_* request);

// Drive counts of a space, from the world's record of it and of its arrays:
// - Total: the drives that hold or held (pulled from their bays) a member of its arrays, each
//   once, plus the designed slots of each array that no such member fills.
// - Failed: the total less the drives present that hold an active member (neither failed,
//   crashed nor spare).
// Each the count, or -1 (0x0D00 a null record, 0x1400 a space the world does not have).
int ZELOSpaceDiskTotalCountGet(const _space_info_* space);
int GetSpaceDiskFailureCount(const _space_info_* space);
