#pragma once
// The usage-accounting requests of a volume zelowebapi serves:
//   ZELO.Storage.CGI.Volume  get_space_usage, enable_space_usage, disable_space_usage
// each with [space_id: the UI id of a volume ("volume_1")].
#include <string>

#include "webapi_reply.h"

namespace zelo::webapi {

// The handler of "API/method", or null when these requests do not include it.
Handler FindUsageHandler(const std::string& key);

}  // namespace zelo::webapi
