#pragma once
// What the status engine asks about a space: whether its drives are on the unit's
// compatibility list, and the devices a space's data goes through.
//
// Choices of the stand-in: a world drive's "compatibility" is "compatible" (the default),
// "unverified" (not on the list) or "incompatible" (listed as unfit); while the unit still
// collects the compatibility of its drives (world "unit"."compatibility_collecting": true, as
// at the first boot after an upgrade) it cannot tell. The drives counted are those present that
// hold a member of the space's arrays.
#include "zelo/space.h"

// 2 when a drive of the space is incompatible, else 1 when one is unverified, else 0; -1 while
// the unit cannot tell yet or for a null or unknown space (0x0D00, 0x1400).
int ZELOSpaceDiskCompatibleGet(const _space_info_* space);
// The same answer for a storage pool.
int ZELOSpacePoolDiskCompatibleGet(const _space_info_* space);

// The devices of a space (flags 1): into top its device (its device path, else its space path)
// and into under the device its data lies on beneath any SSD cache (its space path), each cut
// to its size - 1. 0, or -1 (0x0D00 bad parameters or flags, 0x1400 no such space).
int ZELOVSpacePathInfoGet(const _space_info_* space, int flags, char* top, int topSize, char* under, int underSize);

// A fresh status record of the space (see _space_status_ in space.h), read from the world now
// rather than from the record's copy. 0, or -1 (0x0D00 bad parameters, 0x1400 a space the
// world does not have).
int ZELOSpaceInfoRawStatusGet(const _space_info_* space, _space_status_* status);
// Why the space is crashed: 1 an array lost more members than its level tolerates, 2 md
// recorded an array error; 0 when no array is crashed for either reason (the first such array
// in the space's order decides). -1 (0x0D00 null, 0x1400 a space the world does not have).
int ZELOSpaceRAIDCrashedReasonGet(const _space_info_* space);
