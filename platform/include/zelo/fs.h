#pragma once
// File-system types and their names.

// The platform's file-system type ids. 16 asks the platform for its default file system.
enum _tag_FSTYPE : int {
  FS_TYPE_UNKNOWN = 0,
  FS_TYPE_EXT3 = 1,
  FS_TYPE_EXT4 = 2,
  FS_TYPE_BTRFS = 3,
  FS_TYPE_XFS = 4,
  FS_TYPE_VFAT = 5,
  FS_TYPE_NTFS = 6,
  FS_TYPE_EXFAT = 7,
  FS_TYPE_HFSPLUS = 8,
  FS_TYPE_DEFAULT = 16,
};

// Writes the name of a type ("ext3", "ext4", "btrfs", "xfs", "vfat", "ntfs", "exfat",
// "hfsplus"), truncated to size - 1. 0, or -1 for a type without a name (0, 16, others).
int ZELOFSGetFSNameById(_tag_FSTYPE type, char* buf, int size);
// The id of a file-system name (the names above); FS_TYPE_UNKNOWN for any other text.
_tag_FSTYPE ZELOFSGetFSIdByName(const char* name);

// ---- the file-system type of a mounted volume ----
// The type of the file system mounted at path (world "volumes" entry "path", mounted unless
// its "mounted" is false); flags 0. -1 (0x1400) when nothing is mounted there, FS_TYPE_UNKNOWN
// for a file system without a type id.
int ZELOGetFSType(const char* path, int flags);
