#pragma once
// Volume paths, shared folders and volume records.
//
// Choices of the stand-in:
// - VolumePathParseEx kinds: 1 a volume's mount path ("/volume1"), 2 a path inside a volume
//   ("/volume1/dir"), 4 a shared folder ("/share/NAME"), 8 a path inside a shared folder
//   ("/share/NAME/dir"), 0 any other absolute path. "volume_path" is the mount path of the
//   volume ("/volume1") for kinds 1 and 2; "share_path" is "/share/NAME" for kinds 4 and 8.
// - Shared folders, world key "shares": [{"name": "Public", "path": "/share/Public",
//   "volume": "/volume1"}].
// - Volume records, world key "volumes": [{"path": "/volume1", "device": lv path, "fs": "btrfs",
//   "size": bytes, "used": bytes, "service_policy": bool}]. A volume obeys the service
//   policy (may hold the system's services) unless its "service_policy" is false; a volume
//   the world does not have does not obey it.

enum _volume_path_kind_ : int {
  VOLUME_PATH_OTHER = 0,
  VOLUME_PATH_VOLUME = 1,
  VOLUME_PATH_IN_VOLUME = 2,
  VOLUME_PATH_SHARE = 4,
  VOLUME_PATH_IN_SHARE = 8,
};

struct _volume_path_info_ {
  int kind;               // _volume_path_kind_
  char path[257];         // the path as given (truncated)
  char volume_path[128];  // "/volume1"
  char share_path[257];   // "/share/NAME"
};

// Parses an absolute path. 0, or -1 for a null, empty or relative path.
int VolumePathParseEx(const char* path, _volume_path_info_* record);

// The name of the shared folder of a parsed share path (truncated to nameSize - 1) and, in
// info, the share's volume mount path. 0, or -1 (0x1400) when no shared folder has that path.
int ZELOShareNamePathGet(const _volume_path_info_* record, char* name, int nameSize, char* info, int infoSize);

struct tag_ZELOVOLINFOLIST {
  char path[128];  // mount path
  char device[128];
  tag_ZELOVOLINFOLIST* next;
};

// Nonzero when the volume obeys the service policy; 0 for a null record or one that does not.
int ZELOVolumeServicePolicy(const tag_ZELOVOLINFOLIST* volume);

// The volume number of a mount path ("/volume3" gives 3); -1 for a path of another form.
int ZELOVolIDParse(const char* path);

// ---- file-system size and growth ----
// Stand-in rules, over the world "volumes" entry whose "device" is the device path:
// - The largest size its file system may reach is its "max_size" (bytes) when set, else
//   16 TiB for ext3/ext4 and 1 PiB for any other file system.
// - Its file system can grow while its "size" is below the size of the space on that device
//   (the world space whose "dev_path", else "path", is the device) and below its largest size.
struct _space_info_;

// *size = the file system's largest size. 0, or -1 (0x1400 no volume on that device).
int ZELOVolMaxSizeGet(const char* device, unsigned long long* size, int flags);
// 0 when the file system on the device can grow, -1 when it cannot (0x0D00: it already fills
// its device or has its largest size) or the device holds no volume (0x1400).
int ZELOVolExpansible(const char* device);
// Grows the file system of the volume mounted at the record's reference path to the size of
// its device: the volume entry's "size" becomes the space's. 0, or -1 (0x1400; 0x0D00 when
// the device is larger than the file system's largest size, which leaves it as it was).
int ZELOVolumeExpand(const _space_info_* space);
// Rewrites the platform's cached file-system facts from the volumes as they are now: the file
// "/run/zelostorage/fs_cache.json", a JSON object keyed by each volume's device path, of
// {"mount", "fs", "size", "max_size" (the largest size above), "can_expand": 1 when the
// file system can grow (the ZELOVolExpansible rule), else 0}. The facts stay as written until
// the next dump. 0, or -1 (0x0500) when the file cannot be written.
int ZELOVolFSCacheDump();

// ---- unmounting and file-system removal ----
// A world "volumes" entry is mounted unless its "mounted" is false.
// Unmounts the volume mounted at path ("/volume1"): its entry reads "mounted": false; event
// {"kind": "volume_unmount", "path"}. 0, or -1: 0xF500 when nothing is mounted there, 0x0D00
// for a null or empty path.
int VolumeUnmount(const char* path);
// Deletes the file system of the space (the "volumes" entry at its reference path, or on its
// device path or space path); event {"kind": "fs_delete", "path"}. 0, also when the space has
// none; -1: 0x0D00 while it is mounted or for a null space, 0x1400 for a space the world does
// not have.
int ZELOFSDelete(const _space_info_* space);
