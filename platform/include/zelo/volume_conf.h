#pragma once
// A volume's configuration, its file system's UUID on disk and the facts of a mounted file
// system.
//
// Choices of the stand-in:
// - The file-system UUID of a volume is its world "volumes" entry's "fs_uuid" (by "device").
// - A volume's configuration is world "volume_confs": [{"device": ..., "fs_uuid": ...}]; its
//   removal is refused (0x0D00) while a volume is mounted from that device, and is recorded as
//   the event {"kind": "volume_conf_remove", "device": ..., "fs_uuid": ...}.
// - File-system facts come from the "volumes" entry mounted at the path: "size" and "used"
//   bytes, "read_only", "inodes" and "free_inodes" (defaults 1048576 and 1048576 less one
//   per MiB used, never below 0).
#include <cstddef>

// Writes the UUID of the file system on a device ("/dev/vg1/volume_1") into buf. 0, or -1
// (0x1400 no file system known there, 0x0D00 bad parameters).
int ZELOStgCoreFSUuidGetFromDisk(const char* device, char* buf, int size);
// Removes the configuration of the volume on device (fsUuid may be null: any). 0, or -1.
int ZELOVolumeConfRemove(const char* device, const char* fsUuid);

struct FS_INFO {
  unsigned long long free_bytes;
  unsigned long long total_bytes;
  int writable;  // 1 writable, 2 read-only
  int fs_type;   // _tag_FSTYPE
  unsigned long long free_inodes;
  unsigned long long total_inodes;
  char mount_path[128];  // where the facts were read; the stand-in's questions about them go there
};
// 1 and a new record of the file system mounted at path (free it with FSInfoFree), or -1
// (0x1400 nothing mounted there).
int FSInfoGet(const char* path, FS_INFO** info);
void FSInfoFree(FS_INFO* info);  // null is fine
