#pragma once
// Taking volumes out of service: the volume-delete plug-ins, the unmount wrapper and its
// callbacks, a volume's package-service settings and shares, what the platform keeps per
// volume (remap file, id mapping, scrubbing section), the system services and the database
// store.
//
// Choices of the stand-in:
// - Volume-delete plug-ins: handles of kind "volume_delete". QLIBVolumePluginAction records
//   {"kind": "plugin_action", "plugin": "volume_delete", "action": N, "value": N, "volume":
//   the arguments' volume path} and answers world "plugins"."volume_delete"."<action>" when
//   that is an integer, else 0.
// - A mounted volume whose world "volumes" entry has "busy": true cannot be unmounted (0x0D00).
// - The unmount wrapper records {"kind": "volume_unmount_wrapper", "paths": [...]} and calls
//   every action's callback once, in order, on the caller's thread; the callbacks unmount.
// - Package services: world "packages": [{"name", "volume"}]; shares: world "shares" (volume.h).
// - The remap file of a device is "/.remap.<the device path after "/dev/", "/" as "-">".
// - The volume-id mapping is world "fs_uuid_mapping" (mount path -> file-system UUID).
// - System units: world "services"."<unit>"."active" (bool); an absent unit is unknown.
// - The database store: the directory "<volume>/@database/pgsql" under the system root; the
//   service link "pgsql" is the symbolic link "/var/services/pgsql" under the root, pointing to
//   the store directory. A volume takes the store only while mounted and not read-only.
#include "zelo/plugin.h"
#include "zelo/qlibc.h"
#include "zelo/space.h"

// The platform error of ZELOServiceThirdPartyRemovebyVolume when no package uses the volume.
enum : int { ZELO_ERR_NO_THIRD_PARTY = 0x0700 };

// ---- volume-delete plug-ins ----
struct QLIBVOLUME_PLUGIN_ARGS;  // opaque
int QLIBVolumeDeletePluginInit(QLIBPLUGIN_IMP** handle);
// The arguments of a volume's actions into *args: 0, or -1 (0x0D00 a null or empty path).
int QLIBVolumePluginPrepareArgs(const char* volumePath, QLIBVOLUME_PLUGIN_ARGS** args);
int QLIBVolumePluginSetArgs(QLIBPLUGIN_IMP* handle, const QLIBVOLUME_PLUGIN_ARGS* args);
void QLIBVolumePluginArgsFree(QLIBVOLUME_PLUGIN_ARGS* args);  // null is fine
// Runs the plug-ins' action (4 pre, 5 post with 0 success, -1 failure): 0 when every plug-in
// agreed, else the refusal; -1 for a null handle.
int QLIBVolumePluginAction(int action, QLIBPLUGIN_IMP* handle, int value);

// ---- unmounting through the wrapper ----
struct _volume_unmount_action_ {
  const char* path;
  bool (*callback)(const char* path, void* arg);
  void* arg;
};
// 0 once every callback ran; -1 (0x0D00) for a null array, a negative count or an action
// without path or callback (no callback runs then).
int VolumeUnmountActionWrapper(_volume_unmount_action_* actions, int count);
// Unmounts the volume at path without running plug-ins. 0, or -1: 0xF500 nothing mounted
// there, 0x0D00 a null or empty path or a busy volume.
int VolumeUnmountNoPlugin(const char* path);

// ---- settings and shares of a volume ----
struct _volume_path_parsed_ {
  char path[128];
  int kind;  // _volume_path_kind_ of volume.h: 1 a volume's mount path
};
int VolumePathParse(const char* path, _volume_path_parsed_* parsed);  // 0, or -1 (0x0D00)
// Drops the package-service settings on the volume: 0, or -1 (0x0700 when no package uses it).
int ZELOServiceThirdPartyRemovebyVolume(const char* volumePath);
struct QLIBCMRESULT;  // opaque
QLIBCMRESULT* QLIBCMResultAlloc();
void QLIBCMResultFree(QLIBCMRESULT* result);  // null is fine
// Deletes the named shared folders, all or none: 0, or -1 (0x1400 a name the unit does not
// have, 0x0D00 bad parameters).
int ZELOShareDelete(const QLIBSZLIST* names, int flags, QLIBCMRESULT* result);

// ---- what the platform keeps per volume ----
// Deletes the file system on the device while nothing is mounted from it. 0, also when there is
// none; -1 (0x0D00 mounted or bad parameters).
int ZELOFSDelete(const char* device);
int ZELOSpacePoolDiskCompatibleRemove(const _space_info_* space);  // 0, or -1 (0x0D00)
// Drops the volume description of a volume that is its whole space. 0, or -1 (0x1400).
int ZELOSpaceMetaSingleVolumeClear(const _space_info_* space);
// The system path of the device's remap file into buf: 0, or -1 (0x0D00 an empty device).
int ZELOFsGetRemapFilePath(const char* device, char* buf, int size);
int ZELOSpaceDataScrubbingRemoveSection(const char* name);  // 0, or -1
int ZELOSpaceDataScrubbingScheduleSyncAfterRemoveVolume();  // 0, or -1
int ZELORAIDStripeCacheTune();                              // 0, or -1
int ZELOVolumeFsUuidMappingDelete(const char* volumePath);  // 0 (also when absent), or -1

// ---- mounted volumes and free space ----
struct ZELO_MOUNT_VOL_INFO {
  int kind;        // 1 an ordinary volume, 4 the volume of a pocket unit
  char path[128];  // mount path
  int flag;        // 0: the volume must not take the database store (read-only)
  ZELO_MOUNT_VOL_INFO* next;
};
// The mounted volumes in world order into *list: their count, or -1 (0x0D00 a null list).
int ZELOMountVolInfoEnum(int flags, int kinds, ZELO_MOUNT_VOL_INFO** list);
void ZELOMountVolInfoFree(ZELO_MOUNT_VOL_INFO* list);  // null is fine
// The free bytes of the volume mounted at path (0 when none).
unsigned long long QLIBGetFsAvailSize(const char* path);
// The bytes of the files below the directory (0 when it does not exist).
unsigned long long QLIBGetFullDirSize(const char* path);
int QLIBCIsPocketUnit();  // 1 when world "unit"."pocket" is true
// The UI name of the volume ("Volume 3") into buf. 0, or -1 (0x0D00 not a volume path).
int ZELOSpaceL10nVolumeNameGetByPath(const char* path, char* buf, int size);

// ---- system units and the database store ----
int ZELOSystemdStop(const char* unit);               // 0, or -1 (0x1400 unknown unit)
bool ZELOSystemdStart(const char* unit);             // false for an unknown unit
int ZELOCSystemdActiveStatusGet(const char* unit);   // 1 active, 0 not, -1 unknown unit
// The mount path of the volume the service link points to into buf. 0, or -1 (0x1400 no link).
int ZELOShareServiceVolumeGetbyLink(const char* link, char* buf, int size);
int ZELOShareServiceLinkRemove(const char* link);    // 0, or -1 (0x1400 no link)
// Re-creates the store on the volume (its files copied from the current store) and points the
// link there: 0, or -1 (0x0D00 a volume not mounted or read-only).
int ZELODatabaseStoreCreateByVolume(const char* volumePath);
// The same on the first mounted volume that obeys the service policy: 0, or -1 when none.
int ZELODatabaseStoreCreate();
