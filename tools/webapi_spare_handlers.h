#pragma once
// The hot-spare and system-RAID requests zelowebapi serves:
//   ZELO.Storage.CGI.HotSpare   list, list_potential, get_conf, set_conf, add, edit, delete
//   ZELO.Storage.CGI.SystemRaid list, check, set
#include <json/json.h>

#include <string>

#include "webapi_reply.h"

namespace zelo::webapi {

// The handler of "API/method", or null when these requests do not include it.
Handler FindSpareHandler(const std::string& key);

}  // namespace zelo::webapi
