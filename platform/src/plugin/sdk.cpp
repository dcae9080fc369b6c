// The plug-in SDK: handles of named plug-in points, their arguments and actions, recorded as
// events (see plugin.h).
#include <string>

#include "plugin/handle.h"
#include "zelo/plugin.h"
#include "zelo/sim.h"

namespace {

// Treats null and empty text alike, so a handle cannot be opened without a group and a point, nor
// an argument stored under an empty key.
bool Named(const char* text) { return text && text[0] != '\0'; }

int BadParameters() {
  QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
  return -1;
}

// Both action calls end here and are answered alike from the world; the call name in the event is
// what tells them apart. An answer that is missing or not an integer gives 0.
int RunAction(const char* call, int action, const QLIBPLUGIN_IMP* handle) {
  if (!handle) return BadParameters();
  Json::Value event = handle->args;
  // Set after the arguments are copied, so an argument named "kind", "plugin", "action" or "call"
  // is replaced in the event, though not in the handle.
  event["kind"] = "plugin_action";
  event["plugin"] = handle->kind;
  event["action"] = action;
  event["call"] = call;
  zelo::sim::RecordEvent(event);
  const Json::Value& answer = zelo::sim::World()["plugins"][handle->kind][std::to_string(action)];
  return answer.isInt() ? answer.asInt() : 0;
}

}  // namespace

// The handle keeps only the point; the group goes into the event and is then forgotten. The same
// point opened under two groups therefore draws on the same answers.
int QLIBPluginSDKInit(const char* group, const char* point, QLIBPLUGIN_IMP** handle) {
  SIM_ENTER(-1);
  if (!Named(group) || !Named(point) || !handle) return BadParameters();
  *handle = new QLIBPLUGIN{point, Json::Value(Json::objectValue)};
  Json::Value event;
  event["kind"] = "plugin_init";
  event["plugin"] = point;
  event["group"] = group;
  zelo::sim::RecordEvent(event);
  return 0;
}

// Setting a key again replaces its value. An empty value is accepted, a null one is not.
int QLIBPluginSetArg(QLIBPLUGIN_IMP* handle, const char* key, const char* value) {
  SIM_ENTER(-1);
  if (!handle || !Named(key) || !value) return BadParameters();
  handle->args[key] = value;
  return 0;
}

// Stores a JSON number, so 5 set here appears as 5 in the event and not as "5".
int QLIBPluginSetArgByInt(QLIBPLUGIN_IMP* handle, const char* key, int value) {
  SIM_ENTER(-1);
  if (!handle || !Named(key)) return BadParameters();
  handle->args[key] = value;
  return 0;
}

int QLIBPluginActionEx(int action, QLIBPLUGIN_IMP* handle) {
  SIM_ENTER(-1);
  // __func__ has to be taken here, since inside RunAction it would name RunAction itself.
  return RunAction(__func__, action, handle);
}

int QLIBPluginAction(int action, QLIBPLUGIN_IMP* handle) {
  SIM_ENTER(-1);
  return RunAction(__func__, action, handle);
}

// Looks at the pointer alone, so the answer means something only if the caller keeps the pointer
// null until QLIBPluginSDKInit has filled it.
int QLIBPluginHasInit(const QLIBPLUGIN_IMP* handle) {
  SIM_ENTER(0);
  return handle ? 1 : 0;
}
