/*
 * Answers the read-only listings: the dump of spaces, the pools, what lives on one pool, the
 * fast-repair check and the overview of the unit. FindListingHandler picks the handler by its key.
 * Each handler first refuses parameters it does not know, then, where it needs one, resolves the
 * space_id to a path, and only after that asks Space or Pool to fill the reply. The small helpers
 * write the error into the reply themselves, so a handler just returns false when one of them
 * fails.
 */
#include "webapi_listing_handlers.h"

#include <map>
#include <string>

#include "pool_lib/pool_lib.h"
#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "util/request_value.h"
#include "webapi_reply.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::Pool;
using ZELO::QMX::STORAGE_MANAGER::RequestInteger;
using ZELO::QMX::STORAGE_MANAGER::RequestMember;
using ZELO::QMX::STORAGE_MANAGER::RequestText;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;

// An empty list would tell the caller the unit has no spaces.
bool Unlisted(Json::Value& error) {
  return HandlerError(error, kErrorPlatform, "the spaces could not be listed; see the system log");
}

// Invalid runs only when OnlyKeys refuses, and its result then becomes the failure returned here,
// with the reason already in error.
bool NoKeys(const Json::Value& params, const std::set<std::string>& known, Json::Value& error) {
  std::string why;
  return OnlyKeys(params, known, why) || Invalid(error, why);
}

// The space path of the request's "space_id", a UI id of a space of one of the types of mask.
bool SpaceOfRequest(const Json::Value& params, unsigned int mask, std::string& path, Json::Value& error) {
  const Json::Value* id = RequestMember(params, "space_id");
  if (!id) return Invalid(error, "space_id is required");
  // ValidSpacePath takes a mutable value, so it gets a copy and the message below can still quote
  // the id as it was sent.
  Json::Value value = *id;
  _space_reference_type_ type = SPACE_REF_NONE;
  // The type is filled by ValidSpacePath, so the mask can be tested only after it. A volume's id
  // is valid in itself, yet for get_resources the volume bit and the pool mask share nothing and
  // it is refused; fast_repair_check accepts the same id.
  if (!value.isString() || !StorageUtil::ValidSpacePath(value, path, type) || !(type & mask))
    return Invalid(error, "space_id names no such space: " + RequestText(*id));
  return true;
}

// ZELO.Storage.CGI.Space dump [type]
bool SpaceDump(const Json::Value& params, Json::Value& data) {
  if (!NoKeys(params, {"type"}, data)) return false;
  long long mask = SPACE_REF_ALL;
  const Json::Value* type = RequestMember(params, "type");
  if (type && !RequestInteger(*type, 1, SPACE_REF_ALL, mask))
    return Invalid(data, "type must be a reference-type mask from 1 to 31");
  Space space(static_cast<unsigned int>(mask));
  if (space.IsEnumFailed()) return Unlisted(data);
  data["spaces"] = Json::Value(Json::arrayValue);
  // As a web-API module dumps: space by space, with no listing scope of its own.
  for (space.GoBegin(static_cast<_space_reference_type_>(mask)); space.GoCur(); space.GoNext()) {
    const _space_info_* current = space.GetCurrent();
    Json::Value entry(Json::objectValue);
    // A volume or LUN inside a pool is judged as one: the pool form has no status for it.
    entry["dumpVol"] = std::string(current->space_path) != current->pool_path;
    // The entry goes in with dumpVol already set. A space that DumpSpace returns false for is left
    // out, so the total counts the entries dumped and not the spaces visited.
    if (space.DumpSpace(current, entry)) data["spaces"].append(entry);
  }
  space.GoEnd();
  data["total"] = data["spaces"].size();
  return true;
}

// ZELO.Storage.CGI.Pool list
bool PoolList(const Json::Value& params, Json::Value& data) {
  if (!NoKeys(params, {}, data)) return false;
  Space space(static_cast<unsigned int>(SPACE_REF_ALL));
  if (space.IsEnumFailed()) return Unlisted(data);
  Pool pool;
  data["pools"] = Json::Value(Json::arrayValue);
  // Two calls below work on this one array. Creating both arrays beforehand makes an empty group
  // show as [] rather than go missing.
  data["undeployed"] = Json::Value(Json::arrayValue);
  (void)pool.DumpPools(space, data["pools"]);
  (void)pool.DumpUnDeployed(space, data["undeployed"]);
  (void)pool.DumpDeployed(space, static_cast<_space_reference_type_>(SPACE_REF_VOLUME | SPACE_REF_ISCSI),
                          data["undeployed"]);
  return true;
}

// ZELO.Storage.CGI.Pool get_resources [space_id]
bool PoolResources(const Json::Value& params, Json::Value& data) {
  std::string path;
  // The key check comes first, so a misspelt space_id is named as an unknown key instead of being
  // reported as a missing one.
  if (!NoKeys(params, {"space_id"}, data) || !SpaceOfRequest(params, SPACE_REF_STORAGE_POOL, path, data)) return false;
  Pool pool;
  // The dump is built apart from data, so a failure leaves no partial result beside the error.
  Json::Value out(Json::objectValue);
  if (!pool.DumpResources(path, out))
    return HandlerError(data, kErrorPlatform, "the pool's objections could not be checked; see the system log");
  data = out;
  return true;
}

// ZELO.Storage.CGI.Pool fast_repair_check [space_id]
bool FastRepairCheck(const Json::Value& params, Json::Value& data) {
  std::string path;
  // A LUN's id is refused here although it names a space, because its type is not in this mask.
  constexpr unsigned int kRepairable = SPACE_REF_STORAGE_POOL | SPACE_REF_VOLUME;
  if (!NoKeys(params, {"space_id"}, data) || !SpaceOfRequest(params, kRepairable, path, data)) return false;
  Space space(path);
  // The id has already resolved to a path by now, so this catches a path whose space cannot be
  // loaded, and the message quotes the path rather than the id.
  if (!space.GetAll()) return Invalid(data, "space_id names no such space: " + path);
  space.CheckFastRepair(data);
  return true;
}

// ZELO.Storage.CGI.Storage overview
bool StorageOverview(const Json::Value& params, Json::Value& data) {
  if (!NoKeys(params, {}, data)) return false;
  Space::DumpOverview(data);
  return true;
}

}  // namespace

// Null tells the caller that the key is not among these, so that it can ask the next family.
Handler FindListingHandler(const std::string& key) {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.Space/dump", SpaceDump},
      {"ZELO.Storage.CGI.Pool/list", PoolList},
      {"ZELO.Storage.CGI.Pool/get_resources", PoolResources},
      {"ZELO.Storage.CGI.Pool/fast_repair_check", FastRepairCheck},
      {"ZELO.Storage.CGI.Storage/overview", StorageOverview},
  };
  auto it = handlers.find(key);
  return it == handlers.end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
