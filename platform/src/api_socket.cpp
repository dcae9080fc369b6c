// Events to the management UI, recorded in events.jsonl.
#include "zelo/api_socket.h"

#include "raid/world.h"
#include "zelo/sim.h"

namespace ZELO::APISocket {

// Turns a UI notification into one "ui_event" record of the event log; an empty api, method or
// receiver is refused before anything is recorded, while version and payload go in unchecked, so a
// null payload is accepted.
int Emit(const std::string& api, int version, const std::string& method, const std::string& receiver,
         const Json::Value& payload) {
  SIM_ENTER_NAMED("APISocket::Emit", -1);
  if (api.empty() || method.empty() || receiver.empty()) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  Json::Value event;
  event["kind"] = "ui_event";
  event["api"] = api;
  event["version"] = version;
  event["method"] = method;
  event["receiver"] = receiver;
  event["data"] = payload;
  zelo::sim::RecordEvent(event);
  return 0;
}

}  // namespace ZELO::APISocket
