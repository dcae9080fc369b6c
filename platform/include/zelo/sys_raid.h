#pragma once
// The system RAID arrays: the root array md0, made of partition 1 of every member drive, and the
// swap array md1, made of partition 2 (raid.h reads them, RAIDSystemGet); drives join and leave.
//
// Choices of the stand-in:
// - md0 and md1 name their members by whole drive ("/dev/sda", see raid.h); the member's
//   partition in md0 is the drive's partition 1, in md1 its partition 2.
// - A drive has the system partition layout when it has partition 1 ("use" "system") and
//   partition 2 ("swap").
// - Joining goes through ZELOSpaceDiskSysPartitionJoin (disk_init.h): the drive becomes a
//   rebuilding member of each system array it is not in, the array grows by one device and
//   recovers; RAIDRebuildingWait runs the recovery to its end. A fault set on
//   ZELOSpaceDiskSysPartitionJoin fails the joining calls below too.
// - Leaving: the system array loses the member and shrinks by one device, so it does not show
//   as degraded.
#include "zelo/qlibc.h"

// 1 when the drive (device path or name) has the system partition layout, 0 when not, -1 when
// the unit has no such drive (0x1400). supportRaid and flags are taken as the platform takes
// them and change nothing here.
int BlZELOCheckPartitionLayout(const char* drive, int supportRaid, int flags);

// Joins a drive that has the system partition layout into the system arrays it is not in yet.
// 0, or -1: 0x1400 no such drive, 0x0D00 no system layout or a member of both arrays already.
int RAIDSystemAdd(const char* drive);

// Lays out partitions 1 and 2 on each drive of the list that lacks them, then joins every drive
// into the system arrays. A drive without the layout that has a partition in use ("md" or
// "cache") is refused (0x0D00), as is a list that names a drive twice or none; a drive the
// unit does not have, 0x1400. Nothing changes when a drive is refused. layoutVersion is the
// partition-layout version the platform takes (8). 0, or -1.
int ZELOSpaceDiskSysPartitionCreateAndJoin(const QLIBSZLIST* drives, int layoutVersion);

// Removes member dev from the md array on mdPath (a system array takes the drive's partition of
// that array, "/dev/sda1" from md0). failFirst 1 fails an active member before removing it;
// with 0 only a failed or spare member may go. A data array keeps its designed count (it runs
// degraded) and the partition becomes free; a system array shrinks. 0, or -1: 0x1400 no such
// array or member, 0x0D00 an active member without failFirst, or the array's last active
// member.
int RAIDRemoveDisk(const char* mdPath, const char* dev, int failFirst);

// The same test, also giving the drive's partition-layout version in *version: the drive's
// world "layout_version" (1 to 9), by default 3 for a drive with the system layout and 0
// (unknown) for one without; -1 (0x0D00) for a null version.
int BlZELOCheckPartitionLayout(const char* drive, int supportRaid, int* version);
