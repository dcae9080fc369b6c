#pragma once
// Btrfs volumes: the file system's own UUID and its subvolume lists.
//
// Choices of the stand-in:
// - A Btrfs volume is a world "volumes" entry mounted at the path with "fs": "btrfs"; its
//   Btrfs UUID is its "fs_uuid".
// - Deleted subvolumes that the volume's cleaner has not removed yet are the entry's
//   "deleted_subvolumes": an array of their paths inside the volume ("@snap/daily-1").
// - Only the query for deleted, not yet cleaned subvolumes is modelled; any other kind mask
//   is refused with 0xD900, so that nobody relies on an answer the stand-in cannot give.
#include "zelo/qlibc.h"

// Writes the Btrfs UUID of the volume mounted at volumePath into buf. 0, or -1: 0x1400 no
// volume mounted there or none with a known UUID, 0x0D00 a volume of another file system,
// bad arguments, or a UUID that does not fit in size - 1 characters.
int ZELOFSGetBTRFSUuid(const char* volumePath, char* buf, int size);

// Kinds of subvolume for ZELOBtrfsListSubvolEx.
enum : int {
  BTRFS_SUBVOL_DELETED = 8,     // deleted by the user
  BTRFS_SUBVOL_UNCLEANED = 16,  // still holding space: the cleaner has not removed it
};
// Appends to *list (which may move) the subvolumes of the Btrfs volume mounted at volumePath
// of the kinds given, below the subvolume parentId (0 the whole volume). The count appended,
// or -1: 0x1400 no volume mounted there, 0x0D00 not Btrfs or bad arguments, 0xD900 a kind mask
// other than BTRFS_SUBVOL_DELETED | BTRFS_SUBVOL_UNCLEANED or a parent other than 0.
int ZELOBtrfsListSubvolEx(const char* volumePath, int parentId, int kinds, QLIBSZLIST** list);
