#pragma once
// The requests zelowebapi serves that create, delete and cancel spaces and run their data
// scrubbing:
//   ZELO.Storage.CGI.Pool          create, delete
//   ZELO.Storage.CGI.SSDCache      create, delete
//   ZELO.Storage.CGI.Space         cancel
//   ZELO.Storage.CGI.DataScrubbing start, stop, get_schedule, set_schedule
#include <json/json.h>

#include <string>

#include "webapi_reply.h"

namespace zelo::webapi {

// The handler of "API/method", or null when these requests do not include it.
Handler FindSpaceHandler(const std::string& key);

}  // namespace zelo::webapi
