#pragma once
// md superblocks as the platform's md cache knows them, clearing a superblock, and the
// assemble objects by which the platform judges whether members at hand would assemble.
//
// Choices of the stand-in:
// - A partition's superblock is its world "sb" (left by an earlier system, or kept while its
//   drive is out of the unit) or, for a member of a live array, that array's (see raid.h).
// - An assemble object's member counts when its partition is on a drive present now and carries
//   a superblock of the object's UUID, once per member slot (the superblock's role) below the
//   designed count. The object's state: 4 when the counted members are too few for the level
//   (RAID 0 and linear: any slot lost; RAID 1: all; RAID 5 and K6: two; RAID 6: three; RAID 10:
//   both slots of a pair), else 2 when fewer than designed, else 1. World
//   "decisions"."SpaceCtrlRAIDObjStatusCheck": {"<array uuid>": 1|2|4} sets the state of an
//   object of that UUID.
#include "zelo/qlibc.h"
#include "zelo/raid.h"

// The UUID of the array on an md device ("/dev/md2"): 1 with buf filled, 0 when no array is
// there, -1 on bad parameters.
int RAIDUUIDGetByCache(const char* mdPath, char* buf, int size, int flags);
// Clears the superblock of a partition. 0 (also when it had none), or -1 with the platform error
// set: 0x0D00 for a member of a live array (the device is busy) or bad parameters, 0x1400 for a
// partition the unit does not have. A stopped array no longer counts the partition among its
// members; one left with none at all (and none pulled) is gone.
int RAIDSBClean(const char* partition);

struct _tag_RAID_ASSEMBLE_OBJ_ {
  char md_path[64];
  char dev_name[64];
  char uuid[64];
  int designed_disk_count;
  _tag_raid_type_ level;
  QLIBSZLIST* members;  // partition device paths
  _tag_RAID_ASSEMBLE_OBJ_* next;  // the next object of a list, null for the last
};

// A new object with an empty member list, or null.
_tag_RAID_ASSEMBLE_OBJ_* SpaceCtrlRAIDObjAlloc();
// Frees an object and every object after it in its list; null is fine.
void SpaceCtrlRAIDObjFree(_tag_RAID_ASSEMBLE_OBJ_* obj);
// 1 when the object's members would assemble into an array of that state (1 normal, 2
// degraded, 4 crashed), 0 when not, -1 on bad parameters.
int SpaceCtrlRAIDObjStatusCheck(const _tag_RAID_ASSEMBLE_OBJ_* obj, int state);

// Online reassembly of a space whose drives came back, as the user asks for it while the system
// runs: the stopped arrays of the UUIDs in uuids start with the listed partitions, and every
// offline space whose arrays all run again comes back. Rules of the stand-in:
// - every UUID must name an array the unit knows, running or stopped (else 0x1400);
// - every partition must be on a drive present now (0x1400) and be either a running member of a
//   named array (left as it is) or carry the superblock of a named stopped array that holds it
//   (0x0D00 for a partition of another array or without a superblock, 0x1400 for a member the
//   array does not know);
// - a named stopped array given members too few for its level fails the call (0x0500); one
//   given none stays stopped. Members a started array held but was not given keep their
//   superblocks and stay out of it.
// A failure changes nothing. The event {"kind": "space_online_reassemble", "partitions": [...],
// "started": [array names]} is recorded. The count of named arrays that run afterwards (0 when
// none does), or -1 with the platform error set.
int SpaceCtrlSpaceOnlineReassemble(const QLIBSZLIST* partitions, const QLIBSZHASHSET* uuids);

// ---- arrays left on drives this unit does not use (pools of another unit) ----
// A partition's left superblock (world "sb") may also carry what md keeps of its array:
// "level" (md level bit), "designed" (member slots) and "md" (the md name it had, "md2"). A
// superblock without them, of an array the unit knows as stopped, takes them from that array.
struct _zelo_block_;

// The superblock of a partition as the md cache holds it: 1 with sb filled, 0 when it has none,
// -1 for bad parameters.
int RAIDSBCacheGet(const char* partition, _tag_raid_sb_* sb);

// The data partitions (number 3 and above) of the drives present now that no running array
// holds, in drive then partition order, into *partitions (a new list, which the caller frees
// with QLIBCSzListFree). The count, or -1 with the platform error set.
int SpaceCtrlParitionScan(QLIBSZLIST** partitions);

// Groups the listed partitions that carry a superblock into one assemble object per array UUID
// (first appearance first); *objects receives the list (null when none), freed with
// SpaceCtrlRAIDObjFree. A partition listed twice counts once. flags must be 0. The count of
// objects, or -1 (0x0D00 bad parameters).
int SpaceCtrlRAIDObjEnum(const QLIBSZLIST* partitions, _tag_RAID_ASSEMBLE_OBJ_** objects, int flags);

// Filter bits of SpaceCtrlRAIDObjFilterSilently.
enum : int {
  RAID_OBJ_FILTER_RUNNING = 1,  // arrays of a UUID that runs on this unit
  RAID_OBJ_FILTER_EMPTY = 4,    // objects without members
  RAID_OBJ_FILTER_SYSTEM = 8,   // the system arrays (md0, md1) of another unit
};
// Drops the objects the filter bits name from *objects, freeing them, without logging. flags
// must be 0. The count left, or -1 (0x0D00 for unknown bits or bad parameters).
int SpaceCtrlRAIDObjFilterSilently(int filter, int flags, _tag_RAID_ASSEMBLE_OBJ_** objects);

// Reads the pool metadata block of the object's array: the "zelo_block" of the first member's
// drive whose block lists the object's UUID. 1 when read, 0 when no member's drive has one
// (0x1400), -1 for bad parameters.
int SpaceCtrlRAIDObjZeloBlockGet(const _tag_RAID_ASSEMBLE_OBJ_* obj, _zelo_block_* block);

// The unit refuses to take in another pool: it holds as many as it can (world
// "unit"."max_pools", by default 128). Nothing on the drives is wrong; a later try may succeed.
constexpr int SPACE_ASSEMBLE_ERR_UNIT_FULL = 0x0400;

// Online assembly of the pools of another unit from their partitions. Rules of the stand-in:
// - every partition must be on a drive present now (else 0x1400), be listed once and held by no
//   running array (0x0D00), and carry a left superblock (0x0D00) whose array the unit does not
//   know, running or stopped (0x0D00: a local array is reassembled, not assembled);
// - every array must get enough members for its level (0x0500), and each pool metadata block
//   found on the members' drives must have every array it lists among them (0x1400: drives of
//   the pool are gone); an array of no block is refused (0x1400);
// - each block of a storage pool (ref_type 4) becomes a space: one more than the unit's maximum
//   of pools is refused with SPACE_ASSEMBLE_ERR_UNIT_FULL.
// The arrays start (named by their superblocks' "md" when free, else anew) and their partitions
// become their members; a pool keeps its space path unless a space of the unit has it, and gets
// a new reuse id. A refusal changes nothing. Records {"kind": "space_online_assemble",
// "partitions": [...], "arrays": [md names], "spaces": [space paths]}. The count of arrays
// started, or -1 with the platform error set.
int SpaceCtrlSpaceOnlineAssemble(const QLIBSZLIST* partitions);
