#pragma once
// Events to the management UI through the web-API socket.
//
// Choice of the stand-in: every event is recorded in events.jsonl as
//   {"kind": "ui_event", "api": API, "version": N, "method": M, "receiver": R, "data": payload}
#include <json/json.h>

#include <string>

namespace ZELO::APISocket {

// Sends payload as the answer of api (version) method to receiver ("_@client": the UI
// clients). 0, or -1 (0x0D00 for an empty api, method or receiver).
int Emit(const std::string& api, int version, const std::string& method, const std::string& receiver,
         const Json::Value& payload);

}  // namespace ZELO::APISocket
