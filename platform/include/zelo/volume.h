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
