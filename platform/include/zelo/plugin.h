#pragma once
// Space plug-ins: the hooks other packages hang on a space operation of the add-disk runners
// (repair, replacement, expansion, migration), and the refresh of the pools' drive
// compatibility that follows such an operation.
//
// Choices of the stand-in:
// - A handle remembers its kind ("repair", "disk_replace", "expand", "migrate", and "deactivate"
//   of space_build.h) and the last arguments given to it. Opening and closing a handle record the events {"kind":
//   "plugin_init"|"plugin_exit", "plugin": kind}.
// - SpacePluginAction records {"kind": "plugin_action", "plugin": kind, "action": N, "value":
//   N, "flag": N, "space": the arguments' space path, "disks": [device paths], "replaced":
//   path (replacement only), "task": N (migration only)}. Its result is world
//   "plugins"."<kind>"."<action>" when that is an integer, else 0; a null handle gives -1 and
//   records nothing.
// - The compatibility refresh records {"kind": "pool_disk_compatible_update"}.
// - The plug-in SDK (QLIBPluginSDKInit ...) opens a handle of a plug-in point ("space/...") of a
//   group; its kind is the point. QLIBPluginSetArg and QLIBPluginSetArgByInt set named
//   arguments; QLIBPluginActionEx and QLIBPluginAction record {"kind": "plugin_action",
//   "plugin": point, "action": N, "call": the function's name, and every argument by its name}
//   and answer world "plugins"."<point>"."<action>" when that is an integer, else 0.
#include "zelo/buildfile.h"
#include "zelo/space_raid.h"

struct QLIBPLUGIN;  // opaque
// The plug-in SDK's name of the same handle.
typedef struct QLIBPLUGIN QLIBPLUGIN_IMP;

// Pre-action and post-action of SpacePluginAction.
enum : int {
  SPACE_PLUGIN_ACTION_PRE = 4,
  SPACE_PLUGIN_ACTION_POST = 5,
};

// Open a space plug-in handle into *handle: 0, or -1 with the platform error set (*handle stays
// null).
int SpacePluginRepairInit(QLIBPLUGIN** handle);
int SpacePluginDiskReplaceInit(QLIBPLUGIN** handle);
int SpacePluginExpandInit(QLIBPLUGIN** handle);
int SpacePluginMigrateInit(QLIBPLUGIN** handle);
// Closes a handle; null is left alone.
void QLIBPluginExit(QLIBPLUGIN* handle);

// The arguments of the next action: 0, or -1 for a null handle or input.
int SpacePluginSetAddDiskArgs(QLIBPLUGIN* handle, const _space_add_disk_input_* input);
int SpacePluginSetDiskReplaceArgs(QLIBPLUGIN* handle, const _space_add_disk_input_* input);
int SpacePluginSetMigrateArgs(QLIBPLUGIN* handle, const _space_add_disk_input_* input, _space_building_task_ task);
// Runs the plug-ins' action (4 pre, 5 post) with value (the post-action's 0 success, -1
// failure) and flag. 0 when every plug-in agreed, else the first refusal's result.
int SpacePluginAction(int action, QLIBPLUGIN* handle, int value, int flag);

// Refreshes the drive compatibility of every pool. 0, or -1.
int ZELOSpacePoolDiskCompatibleUpdateAll();

// ---- plug-in SDK: hooks of a named plug-in point ----
// Opens the point's handle into *handle: 0, or -1 with the platform error set (*handle stays
// untouched) for a null or empty group, point or handle.
int QLIBPluginSDKInit(const char* group, const char* point, QLIBPLUGIN_IMP** handle);
// Sets a text or integer argument of the handle's actions: 0, or -1 for a null handle or key
// (or value).
int QLIBPluginSetArg(QLIBPLUGIN_IMP* handle, const char* key, const char* value);
int QLIBPluginSetArgByInt(QLIBPLUGIN_IMP* handle, const char* key, int value);
// Runs the plug-ins' action (4 pre, 5 post) with the arguments set. The plug-ins' answer (a
// pre-action's 1 vetoes the operation), or -1 for a null handle.
int QLIBPluginActionEx(int action, QLIBPLUGIN_IMP* handle);
int QLIBPluginAction(int action, QLIBPLUGIN_IMP* handle);
// 1 when the handle is an open one, else 0.
int QLIBPluginHasInit(const QLIBPLUGIN_IMP* handle);
