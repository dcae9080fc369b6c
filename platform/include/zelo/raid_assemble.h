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
};

// A new object with an empty member list, or null.
_tag_RAID_ASSEMBLE_OBJ_* SpaceCtrlRAIDObjAlloc();
void SpaceCtrlRAIDObjFree(_tag_RAID_ASSEMBLE_OBJ_* obj);  // null is fine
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
