#pragma once
// The storage-pool operations zelowebapi serves:
//   ZELO.Storage.CGI.Pool expand, repair, replace, migrate, expand_unallocated, expand_unfinished
// A hybrid-RAID pool's expansion, repair, replacement and migration run as journaled tasks of
// the task engine; any other pool's (RAID, several RAID groups, basic) run directly, as one
// platform call that reports into a progress record (its build file) while it lasts. A refused
// request answers code 101 with the validator's reason in the system log; an operation that ran
// and failed answers code 117.
#include <json/json.h>

#include <string>

#include "webapi_reply.h"

namespace zelo::webapi {

// The handler of "API/method", or null when these requests do not include it.
Handler FindPoolHandler(const std::string& key);

}  // namespace zelo::webapi
