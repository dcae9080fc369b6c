#include "webapi_missing_ops_handlers.h"

#include <map>
#include <set>

#include "missing_space/missing_space.h"
#include "util/request_value.h"
#include "webapi_reply.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::RequestMember;
using ZELO::QMX::STORAGE_MANAGER::RequestText;

// Longer than any id of the table ("reuse_<n>", "cache_<n>").
constexpr size_t kMaxSpaceId = 64;

// The one entry of the space table whose id is the request's "space_id".
bool FindEntry(const Json::Value& params, MissingSpace& entry, Json::Value& data) {
  const Json::Value* id = RequestMember(params, "space_id");
  if (!id || !id->isString() || id->asString().empty() || id->asString().size() > kMaxSpaceId)
    return Invalid(data,
                   "space_id must be the id of a space of the space table: " + (id ? RequestText(*id) : "missing"));
  std::set<MissingSpace> table;
  if (!MissingSpace::EnumReadable(table))
    return HandlerError(data, kErrorPlatform, "the space table could not be read; see the system log");
  int found = 0;
  for (const MissingSpace& candidate : table) {
    if (candidate.GetID() != id->asString()) continue;
    entry = candidate;
    ++found;
  }
  if (found == 0) return Invalid(data, "the space table has no space " + RequestText(*id));
  if (found > 1) return Invalid(data, "the space table has more than one space " + RequestText(*id));
  return true;
}

void Describe(const MissingSpace& entry, Json::Value& data) {
  data["space_id"] = entry.GetID();
  data["space_path"] = entry.GetSpacePath();
}

// [space_id]: a missing pool whose drives are back.
bool MissingPoolAssemble(const Json::Value& params, Json::Value& data) {
  MissingSpace entry;
  if (!FindEntry(params, entry, data)) return false;
  if (entry.IsCacheSpace()) return Invalid(data, entry.GetID() + " is an SSD cache: it is reassembled with its pool");
  if (!entry.CanOnlineAssemble())
    return Invalid(data, entry.GetID() + " cannot be reassembled: its drives are not back, or a reassembly failed");
  if (!entry.Assemble())
    return HandlerError(data, kErrorTaskFailed, entry.GetID() + " was not reassembled; see the system log");
  Describe(entry, data);
  return true;
}

// [space_id]: a pool or SSD cache that is missing.
bool MissingPoolRemove(const Json::Value& params, Json::Value& data) {
  MissingSpace entry;
  if (!FindEntry(params, entry, data)) return false;
  if (!entry.IsMissing()) return Invalid(data, entry.GetID() + " is present: only a missing space is removed this way");
  if (!entry.Remove())
    return HandlerError(data, kErrorTaskFailed,
                        entry.GetID() + " was not removed from the space table; see the system log");
  Describe(entry, data);
  return true;
}

// The list after a cycle of the space table; a cycle that did not run is said so, never
// answered with the list as it was.
bool MissingPoolRefresh(const Json::Value&, Json::Value& data) {
  if (!MissingSpace::TryUpdateAll())
    return HandlerError(data, kErrorTaskFailed,
                        "the space table was not refreshed: another refresh held it, or the unit is still "
                        "starting; ask again");
  data["missing_pool_ids"] = Json::Value(Json::arrayValue);
  for (const std::string& id : MissingSpace::GetAllMissingPoolID()) data["missing_pool_ids"].append(id);
  return true;
}

}  // namespace

Handler FindMissingOpsHandler(const std::string& key) {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.MissingPool/assemble", MissingPoolAssemble},
      {"ZELO.Storage.CGI.MissingPool/remove", MissingPoolRemove},
      {"ZELO.Storage.CGI.MissingPool/refresh", MissingPoolRefresh},
  };
  auto it = handlers.find(key);
  return it == handlers.end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
