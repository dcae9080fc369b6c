#pragma once
// The space-table views zelowebapi serves:
//   ZELO.Storage.CGI.MissingPool list [type: "pool" | "cache" | "all", default "all"]
//       the missing entries of the space table, each with its views
//   ZELO.Storage.CGI.MissingPool get  [uuid | id]
//       one entry of the space table, missing or not, with its views
#include <json/json.h>

#include <string>

#include "webapi_reply.h"

namespace zelo::webapi {

// The handler of "API/method", or null when these requests do not include it.
Handler FindMissingHandler(const std::string& key);

}  // namespace zelo::webapi
