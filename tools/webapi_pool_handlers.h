#pragma once
// The storage-pool operations zelowebapi serves:
//   ZELO.Storage.CGI.Pool expand, repair, replace, migrate, expand_unallocated, expand_unfinished
// A hybrid-RAID pool's expansion, repair, replacement and migration run as journaled tasks of
// the task engine; any other pool's (RAID, several RAID groups, basic) run directly, as one
// platform call that reports into a progress record (its build file) while it lasts. A refused
// request answers code 101 with the validator's reason in the system log; an operation that ran
// and failed answers code 117.
#include <json/json.h>

#include <functional>
#include <string>

#include "action_log.h"
#include "space_input.h"
#include "webapi_reply.h"

namespace zelo::webapi {

// The handler of "API/method", or null when these requests do not include it.
Handler FindPoolHandler(const std::string& key);

// "force" (optional, a boolean when given): the caller has confirmed that the new drives may be
// overwritten. The repair overwrites only drives that no space and no process uses, so it does
// not change what runs; a value of another kind refuses the request.
[[nodiscard]] bool ValidForce(Json::Value& request, bool& force);

// Writes one event of an automatic repair at the stage given.
using AutoRepairLog = std::function<void(ZELO::QMX::STORAGE_MANAGER::ActionLog&,
                                         ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER&,
                                         const ZELO::QMX::STORAGE_MANAGER::REPAIR_SPACE_INPUT&)>;
// Runs the validated repair of a space that is its own pool (a pool or an SSD cache) and frees
// the input; an automatic repair ("auto_repair") is logged by logAuto when it starts and ends.
[[nodiscard]] bool RunRepair(ZELO::QMX::STORAGE_MANAGER::REPAIR_SPACE_INPUT& input, Json::Value& data,
                             const AutoRepairLog& logAuto);

}  // namespace zelo::webapi
