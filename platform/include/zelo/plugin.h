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
#include "zelo/buildfile.h"
#include "zelo/space_raid.h"

struct QLIBPLUGIN;  // opaque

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
