#pragma once
// The missing-pool requests zelowebapi serves that change the unit or the space table:
//   ZELO.Storage.CGI.MissingPool assemble [space_id]  reassembles a missing pool whose drives
//                                                      are back, with the SSD caches it uses
//   ZELO.Storage.CGI.MissingPool remove [space_id]    drops a missing pool or SSD cache from the
//                                                      space table and releases what it held
//   ZELO.Storage.CGI.MissingPool refresh              brings the space table in line with the
//                                                      drives present, as a drive hot-plug does
// space_id is the id of a space-table entry ("reuse_2", "cache_1").
#include <json/json.h>

#include <string>

#include "webapi_reply.h"

namespace zelo::webapi {

// The handler of "API/method", or null when these requests do not include it.
Handler FindMissingOpsHandler(const std::string& key);

}  // namespace zelo::webapi
