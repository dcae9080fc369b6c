#pragma once
// What the volume listing reads of a mounted volume besides FSInfoGet: cached file-system
// facts, the volume's configuration and attribute text, file-system limits, the inode state,
// the metadata-cache support, the cache advisor and the shared folders on a volume.
//
// Choices of the stand-in (world "volumes" entries, by "path" = mount path or "device"):
// - Cached facts are those ZELOVolFSCacheDump last wrote to "/run/zelostorage/fs_cache.json".
// - "attribute": the volume's attribute text (default ""); "metadata_cache": false turns the
//   metadata-cache support of a Btrfs volume off (only Btrfs volumes have it).
// - The configuration is the world "volume_confs" entry of the volume's device:
//   {"device", "atime_opt" (default "relatime"), "atime_checked" (bool), "transfer" (int)}.
// - The cache advisor analyses the volume whose UUID is world "unit"."cache_advisor_volume".
// - The largest file system the unit creates is world "unit"."fs_size_limit" (bytes), else
//   1 PiB.
#include "zelo/qlibc.h"

struct FS_INFO;

// ---- cached file-system facts ----
struct ZELO_VOL_FS_CACHE {
  char device[128];
  int can_expand;               // 1 when the file system can grow
  unsigned long long max_size;  // the largest size it may grow to, bytes
};
// 1 and a new record when the platform holds cached facts for the device (free it with
// ZELOVolFSCacheFree), 0 and null when it holds none, -1 (0x0D00) for bad parameters.
int ZELOVolFSCacheEnum(const char* device, ZELO_VOL_FS_CACHE** record);
void ZELOVolFSCacheFree(ZELO_VOL_FS_CACHE* record);  // null is fine

// The device path of the volume mounted at volumePath ("/volume1") into buf (truncated to
// size - 1). 0, or -1 (0x1400 nothing mounted there, 0x0D00 bad parameters).
int ZELOVolPathToDevPath(const char* volumePath, char* buf, int size, int flags);

// ---- configuration and attribute ----
struct ZELO_VOLUME_CONF {
  char atime_opt[16];  // "relatime", "noatime", ...
  int atime_checked;
  int transfer;  // times the volume was switched from read-only to read-write
  int pin_metadata;  // its SSD cache holds the Btrfs metadata (world "pin_metadata": bool)
};
// Fills conf from the configuration of the volume mounted at mountPath. 0, or -1 (0x1400 no
// such volume or no configuration of its device, 0x0D00 bad parameters).
int ZELOVolumeConfGet(const char* mountPath, ZELO_VOLUME_CONF* conf);
// The attribute text of the volume mounted at mountPath into buf. 0, or -1 (0x1400 no such
// volume, 0x0D00 bad parameters or a text longer than size - 1).
int QLIBVolumeAttributeToStr(const char* mountPath, char* buf, int size);

// ---- cache advisor and metadata cache ----
// 1 with the UUID of the volume the advisor analyses in buf, 0 when it analyses none, -1
// (0x0D00) for bad parameters.
int ZELOCacheAdvisorGetRunningVolumeUUID(char* buf, int size);
// 1 when the volume mounted at path supports a metadata cache, 0 when it does not (*reason 1:
// not Btrfs, 2: turned off), -1 (0x1400 no such volume, 0x0D00 bad parameters).
int ZELOBtrfsMetadataCacheSupportCheckForVolume(const char* path, int* reason);
// The same for the SSD cache the volume already has: also 0 with *reason 3 when it has none.
int ZELOBtrfsMetadataCacheSupportCheckForCache(const char* path, int* reason);
// *bytes = the total Btrfs metadata of the volume mounted at path (its "metadata_size", else
// 1/50 of its "used", at least 256 MiB). 0, or -1 (0x0D00 bad parameters or not Btrfs, 0x1400
// no volume mounted there).
int ZELOBtrfsMetadataCacheTotalMetadataSizeGet(const char* path, unsigned long long* bytes);

// ---- file-system limits and inodes ----
// *limit = the largest size the file system on the device may grow to. 0, or -1 (0x1400 no
// volume on the device, 0x0D00 bad parameters).
int ZELOFSGetExpansibleSizeLimit(const char* device, unsigned long long* limit);
// *limit = the largest file system the unit creates. 0, or -1 (0x0D00 null limit).
int ZELOFSGetFSSizeLimit(unsigned long long* limit);
// How short of inodes the file system is: 2 when fewer than minFree inodes are free (or none
// at all), 1 when the free inodes are fewer than threshold (a fraction) of the total, 0 when
// neither; -1 (0x0D00) for a null record or a threshold outside (0, 1).
int QLIBFSCheckInodeStatus(const FS_INFO* fs, unsigned long long minFree, float threshold);

// ---- shared folders ----
// Pushes onto *list the names of the shared folders on the volume mounted at path, in world
// order. Their count, or -1 (0x1400 no such volume, 0x0D00 bad parameters).
int ZELOShareEnumByMntPath(QLIBSZLIST** list, const char* path);

// ---- devices and online resizing ----
// Choices of the stand-in: a device's size is that of the world space on it ("dev_path", else
// "path") or of the drive ("/dev/sda"); a volume entry's "online_resize": false turns online
// resizing off (ext3 has none); "fs_64bit": false says its ext file system lacks the 64-bit
// feature (ext4 has it by default); "resize_reserve" (bytes, default 1/1024 of its "size") is
// what growing it online needs; the kernel's version is world "unit"."kernel" ("4.4.302").

// *sectors = the device's size in 512-byte sectors. 1, or -1 (0x1400 no such device, 0x0D00
// bad parameters).
int DiskSizeGet(const char* device, unsigned long long* sectors);
// 0 when the file system on the device can grow while mounted, -1 when it cannot (0x0D00) or
// no volume is on the device (0x1400).
int FSOnlineResizable(const char* device);
// The file-system type id (_tag_FSTYPE) on the device; 0 when none is known there.
int ZELOFSTypeGetFromDisk(const char* device);
// 1 when the running kernel is at least major.minor.patch, 0 when older.
int ZELOKernelVersionCheck(int major, int minor, int patch);
// 0 when the ext file system on the device has the 64-bit feature, -1 when not (0x0D00: not
// an ext file system or without it; 0x1400 no volume on the device).
int FSCheck64bitFeature(const char* device);
// *size = the room growing the file system on the device online needs. 0, or -1 (0x1400 no
// volume on the device, 0x0D00 bad parameters).
int ZELOFSReserveSpaceForOnlineResizeGet(const char* device, unsigned long long* size);
