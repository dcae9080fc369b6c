#pragma once
// Space library stand-in: the direct space operations, each one blocking call that does the
// RAID, LVM and file-system work of an existing space and reports through the input's
// progress callback: expansion by drives (ZELOSpaceExpand, space.h), growth into unallocated
// room, completion of an unfinished hybrid-RAID expansion, repair, migration and the
// replacement of one member drive.
//
// Choices of the stand-in:
// - The space is the world record whose "path" is input->space->space_path (0x1400 when none).
//   It must be its own pool (space path = pool path) with at least one array, idle ("task"
//   0: another build runs on it otherwise), not crashed (space_health.h), and its arrays must
//   be idle; any of these refused is 0x0D00.
// - New drives (input->disks) are whole drives ("sde" or "/dev/sde") the unit has (0x1400),
//   each named once, with "state" "normal", no partition in use ("md" or "cache": a drive of
//   this or another space) and not configured as a hot spare (hotspare.h: the configuration
//   must let it go first); a new drive's room (its size less the 8 GiB of system and swap
//   partitions) must hold a member of each array it joins. Any of these refused is 0x0D00.
// - A new drive gets partition 1 "system", 2 "swap" and, from 5, one data partition per array
//   it joins, in the space's array order, each of that array's member size (the smallest
//   partition of its active members). A hybrid-RAID space (device type 1) spreads each new
//   drive over its arrays; any other space gives one drive one array.
// - An array holds at most the space's "limited_disk_num" members when that is above 0, else
//   world "unit"."max_raid_disks" (default 24); a space grows to at most world
//   "unit"."max_pool_size" bytes (default 1 PiB). Beyond either is refused with 0x0D00 before
//   anything changes.
// - What an operation starts takes virtual steps: while it runs the space reads "task" (its
//   building task), "step" 14 and "pid" (the caller); every step is one RAIDSyncStatusGet of
//   each array at work (a fault there fails the operation, or ends the process, mid-way) and
//   one progress report {step 14, the md devices at work}. At the end the space's "size" is
//   what its arrays offer (never less than before), "task", "step" and "pid" are cleared, and
//   the event {"kind": the call's name, "space": path, "drives": [new drives], ...} is
//   recorded. A failed step clears them too and leaves the arrays as they are; nothing done
//   before is undone.
// All return 0, or -1 with the platform error set.
#include "zelo/space.h"
#include "zelo/space_raid.h"

// Growth of the space's arrays into the unallocated room of their members' drives: every
// array whose members' drives hold more room than its member size grows its members' data
// partitions to the room all of them have (a "resize"). No such array is 0x0D00.
int ZELOSpaceExpandUnalloc(const _space_add_disk_input_* input);

// Completion of an interrupted expansion of a hybrid-RAID space (device type 1, else 0x0D00).
// Action 1 (add drives): the space takes the room its arrays already hold ("unfinished_size",
// which is then dropped) and the new drives, when given, join its arrays as in ZELOSpaceExpand;
// nothing to finish and no drive is 0x0D00. Action 2: as ZELOSpaceMigrate to the second
// hybrid-RAID level. Any other action is 0x0D00.
int ZELOSpaceExpandUnfinishedZQV(const _space_add_disk_input_* input, _tag_enum_space_zqv_action_ action);

// Repair with new drives: the failed members of the degraded arrays leave them (their
// partitions turn "free") and the new drives' partitions rebuild in their place (state 8,
// "recover"). A space with no degraded array, or more new drives than its most degraded array
// misses, is 0x0D00. The new drives are those of input->disks (at least one); drive groups
// are not read. input->fast_repair is recorded in the event as "fast_repair".
int ZELOSpaceRepair(const _space_add_disk_input_* input);

// Migration to another RAID layout with the new drives (at least one):
//   8  a single-drive RAID 1 (basic) space gains a mirror; it becomes a RAID space (exactly one drive)
//   9  RAID 1 to RAID 5 (a reshape), at least three active members afterwards
//   10 RAID 5 to RAID 6 (a reshape)
//   11 RAID 1 gains mirrors
//   12 RAID 1 or RAID 5 to RAID 5 with the last new drive as the array's spare (state 16), at
//      least three active members afterwards
//   27 a hybrid-RAID space moves to two-drive protection: its RAID 5 arrays become RAID 6,
//      its RAID 1 arrays gain a mirror; "zqv_level" becomes 2
// Migrations 8 to 12 take a space of one array that is not hybrid RAID, 27 a hybrid-RAID
// space; any other pairing, or another migration, is 0x0D00. input->raid_group_limit, when
// above 0, is the most members an array may hold.
int ZELOSpaceMigrate(const _space_add_disk_input_* input, _space_building_task_ migration);

// md replace of one drive: input->replaced_disk names a drive with a normal member in the
// space's arrays (0x0D00 otherwise: a drive of another space, or a failed member, which a
// repair takes); input->disks holds exactly one new drive. The new drive's partitions copy the
// replaced drive's members (state 8, "replaces"), which leave their arrays at the end with
// their partitions "free".
int ZELOSpaceDiskReplace(const _space_add_disk_input_* input);
