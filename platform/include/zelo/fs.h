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

// ---- file-system type of a mount path and directory creation ----
// The type of the file system mounted at path (the world "volumes" entry whose "path" it is;
// "fs" names the type): a _tag_FSTYPE, 0 for a name without an id; -1 with 0x1400 when
// nothing is mounted there, 0x0D00 for a null or empty path or flags other than 0.
int ZELOGetFSType(const char* path, int flags);

#include <string>
// Makes the directory path (a system path, resolved through the root); with parents 1 also
// every missing parent, with 0 only the last component. uid and gid -1 keep the owner; mode
// is applied to every directory made. created = the first directory the call made ("" when it
// made none). 0, also when it existed; -1 with 0x0D00 for a null, empty or relative path,
// 0x0500 when a directory cannot be made (a file in the way, errno kept).
int ZELOFSMkdirP(const char* path, std::string& created, int parents, int uid, int gid, unsigned int mode);
