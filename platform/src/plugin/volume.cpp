// Volume-delete plug-ins (see volume_delete.h): handles of kind "volume_delete".
#include <string>

#include "plugin/handle.h"
#include "zelo/sim.h"
#include "zelo/volume_delete.h"

namespace {

// Handles store their kind as std::string, so comparing it with this pointer compares the text.
// The check keeps handles of other kinds out of the volume calls.
constexpr const char* kKind = "volume_delete";

int Refuse() {
  QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
  return -1;
}

}  // namespace

// Carries the volume from QLIBVolumePluginPrepareArgs to QLIBVolumePluginSetArgs, separately from
// the handle.
struct QLIBVOLUME_PLUGIN_ARGS {
  std::string volume;
};

int QLIBVolumeDeletePluginInit(QLIBPLUGIN_IMP** handle) {
  SIM_ENTER(-1);
  if (!handle) return Refuse();
  *handle = new QLIBPLUGIN{kKind, Json::Value(Json::objectValue)};
  Json::Value event;
  event["kind"] = "plugin_init";
  event["plugin"] = kKind;
  zelo::sim::RecordEvent(event);
  return 0;
}

// The new object holds its own copy of the path and belongs to the caller, who releases it with
// QLIBVolumePluginArgsFree.
int QLIBVolumePluginPrepareArgs(const char* volumePath, QLIBVOLUME_PLUGIN_ARGS** args) {
  SIM_ENTER_ARGS(-1, {"volume", volumePath});
  if (!volumePath || !volumePath[0] || !args) return Refuse();
  *args = new QLIBVOLUME_PLUGIN_ARGS{volumePath};
  return 0;
}

// Copies the volume into the handle, so args may be freed before the action runs.
int QLIBVolumePluginSetArgs(QLIBPLUGIN_IMP* handle, const QLIBVOLUME_PLUGIN_ARGS* args) {
  SIM_ENTER(-1);
  if (!handle || !args || handle->kind != kKind) return Refuse();
  handle->args["volume"] = args->volume;
  return 0;
}

void QLIBVolumePluginArgsFree(QLIBVOLUME_PLUGIN_ARGS* args) { delete args; }

int QLIBVolumePluginAction(int action, QLIBPLUGIN_IMP* handle, int value) {
  // The null test is made inside the argument because this line comes before the check that
  // refuses a null handle.
  SIM_ENTER_ARGS(-1, {"volume", handle ? handle->args["volume"].asString() : std::string()}, {"action", action});
  if (!handle || handle->kind != kKind) return Refuse();
  Json::Value event = handle->args;
  event["kind"] = "plugin_action";
  event["plugin"] = kKind;
  event["action"] = action;
  event["value"] = value;
  zelo::sim::RecordEvent(event);
  // The world's answer for this action number becomes the result; without an integer there, the
  // action counts as successful with 0.
  const Json::Value& answer = zelo::sim::World()["plugins"][kKind][std::to_string(action)];
  return answer.isInt() ? answer.asInt() : 0;
}
