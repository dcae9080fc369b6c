/*
 * Reports from the space table which pools and caches are missing, and gives the full facts of any
 * single entry. Both handlers read the whole table afresh into a local set, treat an unreadable
 * table as an error, and turn entries into JSON through the same function, so a space looks alike
 * in both replies. They differ in scope: the list keeps only missing spaces, while the lookup by
 * uuid or id returns whatever entry matches.
 */
#include "webapi_missing_handlers.h"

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

// An entry as the UI shows it: its facts and every view of it.
Json::Value EntryJson(const MissingSpace& entry) {
  Json::Value out(Json::objectValue);
  out["uuid"] = entry.GetUUID();
  out["id"] = entry.GetID();
  out["space_path"] = entry.GetSpacePath();
  out["is_cache"] = entry.IsCacheSpace();
  out["missing"] = entry.IsMissing();
  out["can_assemble"] = entry.CanOnlineAssemble();
  out["space_status"] = entry.ToJsonSpaceStatus();
  // A cache gets no "suggestion" key at all, so readers must test for the key rather than expect
  // an empty value.
  if (!entry.IsCacheSpace()) out["suggestion"] = entry.ToJsonSuggestion();
  out["show_assemble_btn"] = entry.CanShowAssembleBtn();
  out["can_cache_assemble"] = entry.CanCacheAssemble();
  out["missing_drives"] = entry.ToJsonMissingDrives();
  out["raid_groups"] = entry.ToJsonRaidGroupDrives();
  out["connected_drives"] = entry.ToJsonConntectedPoolDrives();
  out["connected_cache_drives"] = entry.ToJsonConntectedCacheDrives();
  out["volumes"] = entry.ToJsonVolumes();
  out["missing_drive_count"] = entry.GetMissingDriveCount();
  out["in_use_drive_count"] = entry.GetInUseDriveCount();
  out["can_assemble_drive_count"] = entry.GetCanAssembleDriveCount();
  return out;
}

bool TableUnreadable(Json::Value& error) {
  return HandlerError(error, kErrorPlatform, "the space table could not be read; see the system log");
}

// ZELO.Storage.CGI.MissingPool list [type]
bool MissingList(const Json::Value& params, Json::Value& data) {
  std::string type = "all";
  if (const Json::Value* value = RequestMember(params, "type")) {
    // A value that is not a text becomes an empty string, which matches none of the three words,
    // so a number is refused in the same way as a wrong word.
    type = value->isString() ? value->asString() : std::string();
    if (type != "all" && type != "pool" && type != "cache")
      return Invalid(data, "type must be \"pool\", \"cache\" or \"all\": " + RequestText(*value));
  }
  std::set<MissingSpace> table;
  // An empty list would tell the caller no pool is missing.
  if (!MissingSpace::EnumReadable(table)) return TableUnreadable(data);
  data["spaces"] = Json::Value(Json::arrayValue);
  for (const MissingSpace& entry : table) {
    // The table also holds spaces that are present, hence the first test. With "cache" the pools
    // are skipped, with "pool" the caches, and with "all" neither.
    if (!entry.IsMissing() || (type == "pool" && entry.IsCacheSpace()) || (type == "cache" && !entry.IsCacheSpace()))
      continue;
    data["spaces"].append(EntryJson(entry));
  }
  data["total"] = data["spaces"].size();
  return true;
}

// ZELO.Storage.CGI.MissingPool get [uuid | id]
bool MissingGet(const Json::Value& params, Json::Value& data) {
  std::string uuid;
  std::string id;
  if (!OptionalName(params, "uuid", uuid, data) || !OptionalName(params, "id", id, data)) return false;
  // Comparing the two empty states refuses both wrong cases at once: neither name given is true ==
  // true, both given is false == false. Just one name makes them differ and passes.
  if (uuid.empty() == id.empty()) return Invalid(data, "name the space by exactly one of uuid and id");
  std::set<MissingSpace> table;
  if (!MissingSpace::EnumReadable(table)) return TableUnreadable(data);
  for (const MissingSpace& entry : table) {
    // The conditional picks the whole comparison: by id when no uuid was given, otherwise by uuid.
    if (uuid.empty() ? entry.GetID() != id : entry.GetUUID() != uuid) continue;
    data["space"] = EntryJson(entry);
    return true;
  }
  // The table was read, so an unmatched name is reported as a bad parameter and not as a platform
  // error.
  return Invalid(data, "the space table holds no such space: " + RequestText(uuid.empty() ? id : uuid));
}

}  // namespace

Handler FindMissingHandler(const std::string& key) {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.MissingPool/list", MissingList},
      {"ZELO.Storage.CGI.MissingPool/get", MissingGet},
  };
  auto it = handlers.find(key);
  return it == handlers.end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
