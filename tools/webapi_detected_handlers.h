#pragma once
// The detected-pool requests zelowebapi serves: pools found on drives that no space of this unit
// uses (the drives of another unit).
//   ZELO.Storage.CGI.DetectedPool list               the pools of the last scan, with their status
//   ZELO.Storage.CGI.DetectedPool scan               scans the free drives now, as a drive hot-plug
//                                                    does; answers with the pools found
//   ZELO.Storage.CGI.DetectedPool assemble [pool_id] assembles the pool into this unit
//   ZELO.Storage.CGI.DetectedPool remove [pool_id]   wipes the pool from its drives
// pool_id is the id a list gives ("detected_1").
#include <string>

#include "webapi_reply.h"

namespace zelo::webapi {

// The handler of "API/method", or null when these requests do not include it.
Handler FindDetectedHandler(const std::string& key);

}  // namespace zelo::webapi
