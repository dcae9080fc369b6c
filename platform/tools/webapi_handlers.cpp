/*
 * Answers web-API requests by finding a handler under the joined API and method names and wrapping
 * its result in a response with a success flag. A handler gets one JSON value to fill: it returns
 * true with its data there, or false with an error object there, and Dispatch files it under
 * "data" or "error" accordingly. The space listing steps the storage library's iterator through
 * the chosen reference types and turns each space into JSON.
 */
#include "webapi_handlers.h"

#include <map>
#include <set>

#include "space_lib.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::Space;
using Handler = bool (*)(const Json::Value& params, Json::Value& data);

// Returns false so that a handler can refuse in one return statement. Call it before adding
// results, since the same value becomes the response's error object.
bool Invalid(Json::Value& error, const std::string& message) {
  error["code"] = 101;  // bad parameter
  error["message"] = message;
  return false;
}

const char* ReferenceTypeText(_space_reference_type_ type) {
  switch (type) {
    case SPACE_REF_VOLUME: return "volume";
    case SPACE_REF_ISCSI: return "iscsi";
    case SPACE_REF_STORAGE_POOL: return "storage_pool";
    case SPACE_REF_SSD_CACHE: return "ssd_cache";
    case SPACE_REF_UNUSED: return "unused";
    default: return "unknown";
  }
}

const char* DevTypeText(_space_dev_type_ type) {
  switch (type) {
    case SPACE_DEV_ZQV: return "hybrid_raid";
    case SPACE_DEV_RAID: return "raid";
    case SPACE_DEV_BASIC: return "basic";
    case SPACE_DEV_MULTI_RAID: return "multi_raid";
    default: return "unknown";
  }
}

Json::Value TextArray(const std::set<std::string>& texts) {
  // The explicit array type makes an empty set come out as [] instead of null.
  Json::Value array(Json::arrayValue);
  for (const auto& text : texts) array.append(text);
  return array;
}

// The current space of the iterator as the listing shows it.
Json::Value CurrentSpaceJson(Space& space) {
  // Call this only while the iterator stands on a space, as info is dereferenced unchecked.
  const _space_info_* info = space.GetCurrent();
  Json::Value out;
  std::string spacePath;
  space.GetSpacePath(spacePath);
  out["space_path"] = spacePath;
  out["reference_path"] = info->reference_path;
  out["pool_path"] = info->pool_path;
  out["uuid"] = info->uuid;
  out["reference_type"] = ReferenceTypeText(info->ref_type);
  _space_dev_type_ devType = SPACE_DEV_NONE;
  space.GetDevType(devType);
  out["device_type"] = DevTypeText(devType);
  unsigned long long total = 0, used = 0;
  // "size" is left out when the call fails, so clients must treat it as optional.
  if (space.GetSize(total, used)) {
    out["size"]["total"] = static_cast<Json::UInt64>(total);
    out["size"]["used"] = static_cast<Json::UInt64>(used);
  }
  _space_building_task_ task = SPACE_TASK_NONE;
  // IsActing also fills task, so it has to run before the test below.
  out["is_acting"] = space.IsActing(task);
  if (task != SPACE_TASK_NONE) out["building_task"] = static_cast<int>(task);
  out["is_crashed"] = space.IsCrashed();
  out["disks"] = TextArray(space.GetSpaceDiskSet());
  return out;
}

// ZELO.Storage.CGI.Space list [type: reference-type mask, 1..31, default 31]
bool SpaceList(const Json::Value& params, Json::Value& data) {
  unsigned int mask = SPACE_REF_ALL;
  if (params.isMember("type")) {
    const Json::Value& type = params["type"];
    // Testing isIntegral() first keeps asInt64() from throwing on a string: "3" is refused, 3
    // passes, 0 and 32 are refused.
    if (!type.isIntegral() || type.asInt64() < 1 || type.asInt64() > SPACE_REF_ALL)
      return Invalid(data, "type must be a reference-type mask from 1 to 31");
    mask = static_cast<unsigned int>(type.asInt64());
  }
  Space space(mask);
  // Set before the loop so that no matching spaces still gives an empty array and a total of 0.
  data["spaces"] = Json::Value(Json::arrayValue);
  for (space.GoBegin(static_cast<_space_reference_type_>(mask)); space.GoCur(); space.GoNext())
    data["spaces"].append(CurrentSpaceJson(space));
  space.GoEnd();
  data["total"] = data["spaces"].size();
  return true;
}

// Keyed "API/method".
const std::map<std::string, Handler>& Handlers() {
  // Built once, on the first call; Dispatch compares iterators from two calls, which needs the
  // same map each time.
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.Space/list", SpaceList},
  };
  return handlers;
}

bool Fail(Json::Value& response, int code, const std::string& message) {
  response["success"] = false;
  response["error"]["code"] = code;
  response["error"]["message"] = message;
  return false;
}

}  // namespace

bool Dispatch(const Request& request, Json::Value& response) {
  auto it = Handlers().find(request.api + "/" + request.method);
  if (it == Handlers().end()) return Fail(response, 103, "no such method: " + request.api + " " + request.method);
  Json::Value data(Json::objectValue);
  if (!it->second(request.params, data)) {
    response["success"] = false;
    response["error"] = data;
    return false;
  }
  response["success"] = true;
  response["data"] = data;
  return true;
}

}  // namespace zelo::webapi
