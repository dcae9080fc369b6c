#pragma once
// Making volumes: free mount paths, the file system on a space, the deployment of an unused
// RAID array as a volume space, the one-bay and virtual-edition spaces, a volume's attribute,
// description, configuration and access-time option, and the return of a read-only volume to
// read-write use.
//
// Choices of the stand-in:
// - A free mount path is the lowest "/volume<n>" that no volume, space or earlier reservation
//   (world "reserved_volume_paths") uses; ZELOStgCoreResourceAcquire reserves it (space_resource.h).
// - ZELOVolumeCreate makes the world "volumes" entry of the record's reference path on its
//   device path (else its space path): "fs" btrfs for type 3, the "defaultfs" of the unit for
//   type 16, else the type's name; "size" the space's; a new "fs_uuid"; the mount directory
//   under the root; an ext4 file system also gets its image. Event {"kind": "volume_create",
//   "path", "device", "fs"}.
// - The attribute of a volume is its "attribute" text: "" for 1, "cold_storage" for 2.
// - The access-time option applied is the volume's "atime_apply": true or false.
// - A read-only volume is "read_only": true; a member's error state is the member "state" 4.
#include "zelo/flashcache.h"
#include "zelo/fs.h"
#include "zelo/space.h"
#include "zelo/volume_facts.h"

enum _tag_VOL_ATTRIBUTE : int {
  VOL_ATTRIBUTE_NORMAL = 1,
  VOL_ATTRIBUTE_COLD_STORAGE = 2,
};

// The space of a one-bay unit's volume at mountPath: a basic space on its drive's data
// partition, added to the world. A new record (free with ZELOSpaceInfoFree), or null (0x0D00 a
// unit with RAID support or a space already there, 0x1400 no drive).
_space_info_* ZELOSpace1bayVolAlloc(const char* mountPath);
// The space of the virtual edition's volume on the virtual disk first, mounted at second. A new
// record, or null (0x0D00 not the virtual edition or bad paths).
_space_info_* ZELOSpaceVTMQVolAlloc(const char* first, const char* second);

// Makes the file system of the volume space. 0, or -1: 0x1400 a space the world does not have,
// 0x0D00 a null record, a reference path that is no "/volume<n>", a space that is no volume,
// or a file system already there.
int ZELOVolumeCreate(_space_info_* space, _tag_FSTYPE type);
// 0, or -1 (0x1400 no volume mounted there, 0x0D00 another attribute).
int QLIBVolumeAttributeSet(const char* mountPath, _tag_VOL_ATTRIBUTE attribute);

// A zeroed metadata record (free it with ZELOSpaceMetaFree of space.h).
_space_meta_* ZELOSpaceMetaAlloc();
// 0 and a new record of the space's metadata, or -1 (0x1400 a space the world does not have).
int ZELOSpaceMetaGet(const _space_info_* space, _space_meta_** meta);
// Stores the record's descriptions as the space's ("desc", "vol_desc"). 0, or -1 (0x1400).
int ZELOSpaceMetaSet(const _space_info_* space, const _space_meta_* meta);
int ZELOSpaceMetaVolumeDescriptionUpdate(const _space_info_* space, const char* description);

// Field mask of ZELOVolumeConfSet: 1 the access-time option, 2 its checked flag, 4 and 8 the
// transfer counter. 0, or -1 (0x1400 no volume mounted there, 0x0D00 an empty mask or other bits).
int ZELOVolumeConfSet(const char* mountPath, const ZELO_VOLUME_CONF* conf, int mask);
int ZELOVolumeAtimeOptApply(const char* mountPath, int relatime);  // 0, or -1 (0x1400)

// The deployment of an unused RAID array as a volume space mounted at mount_path: the space
// becomes a volume (reference type 1, reference path the mount path, device path the array).
// The device path into device. 0, or -1: 0x0D00 a space that is no unused array, a mount path
// in use or a bad request; 0x1400 a space the world does not have.
struct _space_unused_raid_deploy_ {
  _space_info_* space;
  const char* mount_path;
  unsigned long long reserved;
  int flags;
  _tag_FSTYPE fs_type;
};
int ZELOSpaceUnusedRAIDDeploy(const _space_unused_raid_deploy_* request, char* device, int size);

// ---- read-only to read-write ----
// Clears a member's state flag ("-error" clears the error state 4) of the array mdPath. 0, or
// -1 (0x1400 no such array or member, 0x0D00 another key or value).
int RAIDDevSysfsSet(const char* mdPath, const char* device, const char* key, const char* value);
// Writes the cache's write mode into the superblock of the space it serves. 0, or -1 (0x1400).
int ZELOSpaceSSDCacheUpdateTargetZeloBlock(const FlashCacheConfig* cache);
// Stores the cache's configuration (its mode). 0, or -1 (0x1400 a cache the world does not have).
int ZELOFlashCacheConfigSet(const FlashCacheConfig* cache);
// Remounts the volume read-write (rw 1) or read-only (0). 0, or -1 (0x1400 not mounted).
int ZELOVolRemount(const char* mountPath, int rw);
