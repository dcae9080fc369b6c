/*
 * Turns the command line's values into a request, finds the function that serves it and wraps the
 * outcome in a success or error reply. ReadRequest must run first: it checks the API name, method
 * and version and gathers the rest as parameters. Dispatch then looks the method up, here first
 * and then in the other request families, and runs it. The file also answers two requests itself,
 * the listing of spaces and the resuming of journaled tasks. A handler uses one JSON object for
 * both its answer and its error, and its return value decides which of them Dispatch reports.
 */
#include "webapi_handlers.h"

#include <climits>
#include <map>
#include <set>

#include "space_lib/space_lib.h"
#include "space_status/space_status.h"
#include "space_status/status_priority.h"
#include "space_status/summary_suggestions.h"
#include "webapi_flashcache_handlers.h"
#include "webapi_listing_handlers.h"
#include "webapi_detected_handlers.h"
#include "webapi_disk_handlers.h"
#include "webapi_pool_handlers.h"
#include "webapi_reclaim_handlers.h"
#include "webapi_missing_ops_handlers.h"
#include "webapi_missing_handlers.h"
#include "webapi_reply.h"
#include "webapi_space_handlers.h"
#include "webapi_spare_handlers.h"
#include "webapi_volume_handlers.h"
#include "webapi_volume_ops_handlers.h"
#include "webapi_usage_handlers.h"
#include "task/task_caretaker.h"
#include "task/task_runner.h"
#include "util/request_value.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::RequestInteger;
using ZELO::QMX::STORAGE_MANAGER::RequestMember;
using ZELO::QMX::STORAGE_MANAGER::Space;

// Every method serves this version of its API.
constexpr int kServedVersion = 1;

// An empty name from the library becomes "unknown", so the reply always carries a readable type.
std::string ReferenceTypeText(_space_reference_type_ type) {
  const std::string text = Space::ToJsonSpaceType(type);
  return text.empty() ? "unknown" : text;
}

// SPACE_DEV_NONE also ends in the default branch. CurrentSpaceJson starts from that value, so a
// device type that was never filled in shows as "unknown".
const char* DevTypeText(_space_dev_type_ type) {
  switch (type) {
    case SPACE_DEV_ZQV: return "hybrid_raid";
    case SPACE_DEV_RAID: return "raid";
    case SPACE_DEV_BASIC: return "basic";
    case SPACE_DEV_MULTI_RAID: return "multi_raid";
    default: return "unknown";
  }
}

// The set gives the array a sorted order without duplicates, and an empty set gives [] rather than
// null.
Json::Value TextArray(const std::set<std::string>& texts) {
  Json::Value array(Json::arrayValue);
  for (const auto& text : texts) array.append(text);
  return array;
}

// The current space of the iterator as the listing shows it.
Json::Value CurrentSpaceJson(Space& space) {
  // The pointer is used unchecked, so the iterator must stand on a space; SpaceList ensures this
  // by testing GoCur before each call.
  const _space_info_* info = space.GetCurrent();
  Json::Value out;
  std::string spacePath;  // both queries fail only without a current space, which the caller has
  (void)space.GetSpacePath(spacePath);
  out["space_path"] = spacePath;
  out["reference_path"] = info->reference_path;
  out["pool_path"] = info->pool_path;
  out["uuid"] = info->uuid;
  out["reference_type"] = ReferenceTypeText(info->ref_type);
  _space_dev_type_ devType = SPACE_DEV_NONE;
  (void)space.GetDevType(devType);
  out["device_type"] = DevTypeText(devType);
  unsigned long long total = 0, used = 0;
  // Without a readable size the "size" key is left out, which lets a caller tell an unknown size
  // from a size of 0. The casts name jsoncpp's own 64-bit type so that the choice of constructor
  // is not ambiguous.
  if (space.GetSize(total, used)) {
    out["size"]["total"] = static_cast<Json::UInt64>(total);
    out["size"]["used"] = static_cast<Json::UInt64>(used);
  }
  _space_building_task_ task = SPACE_TASK_NONE;
  // IsActing also fills task, so it must run before the test of task below. The "building_task"
  // key is absent when there is no task.
  out["is_acting"] = space.IsActing(task);
  if (task != SPACE_TASK_NONE) out["building_task"] = static_cast<int>(task);
  out["is_crashed"] = space.IsCrashed();
  out["disks"] = TextArray(space.GetSpaceDiskSet());
  // Volumes and LUNs inside a pool are judged as volumes, with their pool and cache.
  const bool child = (info->ref_type & (SPACE_REF_VOLUME | SPACE_REF_ISCSI)) != 0 &&
                     std::string(info->space_path) != info->pool_path;
  // This has to precede the level, which is derived from the summary status inside out["status"].
  // The child flag needs both a volume or LUN type and a space path that differs from the pool
  // path: a pool never gets it, nor does a volume whose two paths are equal.
  ZELO::QMX::STORAGE_MANAGER::SpaceStatus::DumpSpaceStatus(info, child, out);
  out["level"] =
      ZELO::QMX::STORAGE_MANAGER::StatusPriority::GetStatusPriorityLevelStr(out["status"]["summary_status"].asString());
  // A top-level space carries the advice about itself and its children; any other none.
  ZELO::QMX::STORAGE_MANAGER::SpaceCondition::GetSummarySuggestions(info, out["suggestions"]);
  return out;
}

// ZELO.Storage.CGI.Space list [type: reference-type mask, 1..31, default 31]
bool SpaceList(const Json::Value& params, Json::Value& data) {
  // Without a type the full mask stays in place. A type of 0 or 32 falls outside the range and is
  // refused instead of giving an empty listing.
  long long mask = SPACE_REF_ALL;
  const Json::Value* type = RequestMember(params, "type");
  if (type && !RequestInteger(*type, 1, SPACE_REF_ALL, mask))
    return Invalid(data, "type must be a reference-type mask from 1 to 31");
  Space space(static_cast<unsigned int>(mask));
  // An empty list would tell the caller the unit has no spaces.
  if (space.IsEnumFailed())
    return HandlerError(data, kErrorPlatform, "the spaces could not be listed; see the system log");
  data["spaces"] = Json::Value(Json::arrayValue);
  // CurrentSpaceJson reads whatever the iterator stands on, so GoNext may only follow once the
  // entry is built. When nothing matches, the array stays [] and the total is 0.
  for (space.GoBegin(static_cast<_space_reference_type_>(mask)); space.GoCur(); space.GoNext())
    data["spaces"].append(CurrentSpaceJson(space));
  space.GoEnd();
  data["total"] = data["spaces"].size();
  return true;
}

// ZELO.Storage.CGI.Task resume: finishes every journaled task, as after a restart.
bool TaskResume(const Json::Value&, Json::Value& data) {
  data["tasks"] = Json::Value(Json::arrayValue);
  bool all = true;
  // A task that cannot be loaded or resumed is recorded and the loop goes on, so one bad journal
  // entry does not hold back the others.
  for (const std::string& name : SpaceTaskCaretaker::EnumCommmitedTasks()) {
    Json::Value task;
    task["uuid"] = name;
    std::shared_ptr<SpaceTaskRunner> runner = SpaceTaskCaretaker::Load(name);
    task["loaded"] = static_cast<bool>(runner);
    if (runner) task["type"] = TypeNameOf(taskTypeNameMap, runner->GetTaskType());
    // The null test comes first, so Resume is never called on a task that failed to load; such a
    // task is reported as not resumed.
    task["resumed"] = runner && runner->Resume();
    all = all && task["resumed"].asBool();
    data["tasks"].append(task);
  }
  data["total"] = data["tasks"].size();
  // The request itself succeeds even when a task did not resume, so callers must read this flag.
  // With no journaled task it is true and the total is 0.
  data["all_resumed"] = all;
  return true;
}

// Keyed "API/method".
const std::map<std::string, Handler>& Handlers() {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.Space/list", SpaceList},
      {"ZELO.Storage.CGI.Task/resume", TaskResume},
  };
  return handlers;
}

// A non-empty text under key.
bool ReadName(const Json::Value& arguments, const char* key, std::string& name) {
  // Leaves name untouched on failure and writes no message; the caller knows which key was wrong
  // and words the error.
  const Json::Value* value = RequestMember(arguments, key);
  if (!value || !value->isString() || value->asString().empty()) return false;
  name = value->asString();
  return true;
}

// The request families served beside this file's own, each answering for its methods.
using Finder = Handler (*)(const std::string& key);
// Searched in this order, and the first finder with an answer wins. A new request family can be
// reached only once its finder stands here.
constexpr Finder kFinders[] = {FindSpareHandler, FindSpaceHandler, FindPoolHandler, FindMissingOpsHandler,
                               FindMissingHandler, FindVolumeHandler, FindFlashcacheHandler, FindReclaimHandler,
                               FindDetectedHandler, FindVolumeOpsHandler, FindUsageHandler, FindDiskHandler,
                               // the space dump, the pools with their children, the storage overview
                               FindListingHandler};

// This file's own table is asked before the finders, so a key in both would be served from here.
// Null means that nobody serves the key.
Handler FindHandler(const std::string& key) {
  auto it = Handlers().find(key);
  if (it != Handlers().end()) return it->second;
  for (Finder find : kFinders) {
    if (Handler handler = find(key)) return handler;
  }
  return nullptr;
}

bool Fail(Json::Value& response, int code, const std::string& message) {
  response["success"] = false;
  return HandlerError(response["error"], code, message);
}

}  // namespace

// Fills request as it goes, so after false it may hold the API name or method already and must not
// be dispatched.
bool ReadRequest(const Json::Value& arguments, Request& request, Json::Value& response) {
  if (!ReadName(arguments, "api", request.api))
    return Fail(response, kErrorBadParameter, "api must be a non-empty text");
  if (!ReadName(arguments, "method", request.method))
    return Fail(response, kErrorBadParameter, "method must be a non-empty text");
  // Starting from the request's own version keeps the default of 1 when none is given. The INT_MAX
  // bound makes the narrowing back to int lossless.
  long long version = request.version;
  const Json::Value* versionValue = RequestMember(arguments, "version");
  if (versionValue && !RequestInteger(*versionValue, 1, INT_MAX, version))
    return Fail(response, kErrorBadParameter, "version must be a whole number from 1");
  request.version = static_cast<int>(version);
  // The three reserved names never reach a handler. From api, method and type=4 the parameters
  // become just type=4, which matters to handlers that refuse unknown keys.
  for (const std::string& key : arguments.getMemberNames()) {
    if (key != "api" && key != "method" && key != "version") request.params[key] = arguments[key];
  }
  return true;
}

// The method is looked up before the version is judged, so version 2 of an unknown method is
// reported as a missing method, and version 2 of a known one as a missing version.
bool Dispatch(const Request& request, Json::Value& response) {
  Handler handler = FindHandler(request.api + "/" + request.method);
  if (!handler) return Fail(response, kErrorNoSuchMethod, "no such method: " + request.api + " " + request.method);
  if (request.version > kServedVersion)
    return Fail(response, kErrorNoSuchVersion,
                "no version " + std::to_string(request.version) + " of " + request.api + " " + request.method);
  // The same object is taken as the error when the handler returns false, so a handler must leave
  // its error in it before failing.
  Json::Value data(Json::objectValue);
  if (!handler(request.params, data)) {
    response["success"] = false;
    response["error"] = data;
    return false;
  }
  response["success"] = true;
  response["data"] = data;
  return true;
}

}  // namespace zelo::webapi
