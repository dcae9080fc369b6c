// Space plug-in hooks: handles, their arguments and actions, recorded as events.
#include "zelo/plugin.h"

#include <string>

#include "plugin/handle.h"
#include "zelo/sim.h"
#include "zelo/space_build.h"

namespace {

// Used for the opening and closing of a handle; its arguments are not part of these events, but
// RunAction includes them.
void Record(const char* what, const QLIBPLUGIN& handle) {
  Json::Value event;
  event["kind"] = what;
  event["plugin"] = handle.kind;
  zelo::sim::RecordEvent(event);
}

// The handle is allocated here and belongs to the caller until QLIBPluginExit deletes it. Its args
// start as an empty object, so an action can run before any arguments are set.
int Open(QLIBPLUGIN** handle, const char* kind) {
  if (!handle) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  *handle = new QLIBPLUGIN{kind, Json::Value(Json::objectValue)};
  Record("plugin_init", **handle);
  return 0;
}

// A null space is recorded as an empty path, and "disks" is an array even when no disk is listed,
// so readers of the event find both members.
Json::Value ArgsOf(const _space_add_disk_input_& input) {
  Json::Value args(Json::objectValue);
  args["space"] = input.space ? input.space->space_path : "";
  Json::Value disks(Json::arrayValue);
  for (int i = 0; i < QLIBCSzListCount(input.disks); ++i) disks.append(QLIBCSzListGet(input.disks, i));
  args["disks"] = disks;
  return args;
}

// Replaces all earlier arguments of the handle, including those a previous call added through
// extra. The extra members are applied last and win over a space or disks member of the same name.
int SetArgs(QLIBPLUGIN* handle, const _space_add_disk_input_* input, const Json::Value& extra) {
  if (!handle || !input) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  handle->args = ArgsOf(*input);
  for (const std::string& key : extra.getMemberNames()) handle->args[key] = extra[key];
  return 0;
}

// Runs no plug-in: it records the action and takes the result from the world under "plugins", the
// handle's kind and the action number. With {"repair": {"2": -1}} there, action 2 on a repair
// handle returns -1; an absent or non-integer answer counts as 0.
int RunAction(int action, QLIBPLUGIN* handle, int value, int flag) {
  if (!handle) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  // The event begins as a copy, so the handle's args stay unchanged for the next action. The
  // members set afterwards replace arguments of the same name.
  Json::Value event = handle->args;
  event["kind"] = "plugin_action";
  event["plugin"] = handle->kind;
  event["action"] = action;
  event["value"] = value;
  event["flag"] = flag;
  zelo::sim::RecordEvent(event);
  // The action is turned into text because it is a member name here; an integer index would
  // address a JSON array.
  const Json::Value& answer = zelo::sim::World()["plugins"][handle->kind][std::to_string(action)];
  return answer.isInt() ? answer.asInt() : 0;
}

}  // namespace

// This and the next three calls differ only in the kind they store, which later selects the
// answers RunAction finds in the world.
int SpacePluginRepairInit(QLIBPLUGIN** handle) {
  SIM_ENTER(-1);
  return Open(handle, "repair");
}

int SpacePluginDiskReplaceInit(QLIBPLUGIN** handle) {
  SIM_ENTER(-1);
  return Open(handle, "disk_replace");
}

int SpacePluginExpandInit(QLIBPLUGIN** handle) {
  SIM_ENTER(-1);
  return Open(handle, "expand");
}

int SpacePluginMigrateInit(QLIBPLUGIN** handle) {
  SIM_ENTER(-1);
  return Open(handle, "migrate");
}

// Accepts null. The event has to be recorded before the delete because it reads the handle's kind.
void QLIBPluginExit(QLIBPLUGIN* handle) {
  SIM_ENTER_VOID();
  if (!handle) return;
  Record("plugin_exit", *handle);
  delete handle;
}

int SpacePluginSetAddDiskArgs(QLIBPLUGIN* handle, const _space_add_disk_input_* input) {
  SIM_ENTER(-1);
  return SetArgs(handle, input, Json::Value(Json::objectValue));
}

int SpacePluginSetDiskReplaceArgs(QLIBPLUGIN* handle, const _space_add_disk_input_* input) {
  SIM_ENTER(-1);
  Json::Value extra(Json::objectValue);
  // The test is needed because input is read before SetArgs has checked it; a null input still
  // reaches SetArgs, which refuses it.
  if (input) extra["replaced"] = input->replaced_disk;
  return SetArgs(handle, input, extra);
}

int SpacePluginSetMigrateArgs(QLIBPLUGIN* handle, const _space_add_disk_input_* input, _space_building_task_ task) {
  SIM_ENTER(-1);
  Json::Value extra(Json::objectValue);
  extra["task"] = static_cast<int>(task);
  return SetArgs(handle, input, extra);
}

int SpacePluginAction(int action, QLIBPLUGIN* handle, int value, int flag) {
  SIM_ENTER(-1);
  return RunAction(action, handle, value, flag);
}

// space is checked before Open, so a refused call neither allocates a handle nor records an event.
int ZELOSpaceDeactivatePluginInit(const _space_info_* space, QLIBPLUGIN** handle) {
  SIM_ENTER(-1);
  if (!space) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  if (Open(handle, "deactivate") < 0) return -1;
  (*handle)->args["space"] = space->space_path;
  return 0;
}

// The stage plays the part of the action and the result travels as its value: result -1 at stage 1
// is recorded as action 1, value -1, and answered from entry "1" of "deactivate".
int ZELOSpaceDeactivatePluginAction(QLIBPLUGIN* handle, int result, int stage) {
  SIM_ENTER(-1);
  return RunAction(stage, handle, result, 0);
}

// Needs no handle; its whole effect is the recorded event.
int ZELOSpacePoolDiskCompatibleUpdateAll() {
  SIM_ENTER(-1);
  Json::Value event;
  event["kind"] = "pool_disk_compatible_update";
  zelo::sim::RecordEvent(event);
  return 0;
}
