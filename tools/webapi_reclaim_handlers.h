#pragma once
// The space-reclamation requests zelowebapi serves:
//   ZELO.Storage.CGI.SpaceReclaim get, set, schedule
#include <json/json.h>

#include <string>

#include "webapi_reply.h"

namespace zelo::webapi {

// The handler of "API/method", or null when these requests do not include it.
Handler FindReclaimHandler(const std::string& key);

}  // namespace zelo::webapi
