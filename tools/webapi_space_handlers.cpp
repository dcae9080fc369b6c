/*
 * Creates and deletes storage pools and SSD caches, cancels builds, and runs and schedules data
 * scrubbing. Pool and cache requests share CreateSpace and DeleteSpace, which receive the kind as
 * an argument and refuse a request that does not fit it. Handlers first turn the request into a
 * checked input or space path, then act through Space or StorageUtil, and answer with the path or
 * state. A creation is wrapped in a progress record that must begin before the platform call and
 * end after it. The scrubbing schedule is checked completely before it is written, so a bad entry
 * changes nothing.
 */
#include "webapi_space_handlers.h"

#include "webapi_reply.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <set>

#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "util/request_value.h"
#include "zelo/flashcache.h"
#include "zelo/fs.h"
#include "zelo/space.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::CREATE_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::kMaxRequestSpaces;
using ZELO::QMX::STORAGE_MANAGER::RequestMember;
using ZELO::QMX::STORAGE_MANAGER::RequestText;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::SPACE_DATA_SCRUBBING_INPUT;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;

// A refused request leaves the unit as it was; an operation that ran and failed has its reason
// in the system log.
bool Refused(Json::Value& error) { return Invalid(error, "the request was refused; see the system log"); }

// For operations that were attempted, in contrast to Refused, which answers before anything has
// run.
bool Failed(Json::Value& error, const std::string& message) {
  return HandlerError(error, kErrorTaskFailed, message + "; see the system log");
}

// Has two outcomes only: whatever is not an SSD cache is called a storage pool, which fits the two
// kinds passed here.
const char* KindText(_space_reference_type_ type) { return type == SPACE_REF_SSD_CACHE ? "SSD cache" : "storage pool"; }

// A flag of the request that would make it create something else than it is for.
bool AsksFor(const Json::Value& params, const char* key) {
  // An absent flag or an explicit false gives false, so a client may send the flag as false
  // without being refused.
  const Json::Value* value = RequestMember(params, key);
  return value && value->isBool() && value->asBool();
}

// The drive list and drive groups of a validated creation input belong to its caller.
class CreateInputOwner {
 public:
  // Keeps a reference, not a copy, so the input must be declared before its owner and outlive it.
  // The pointers are read at destruction, which means the lists the input holds at that time are
  // the ones freed.
  explicit CreateInputOwner(CREATE_SPACE_INPUT& input) : input_(input) {}
  ~CreateInputOwner() {
    QLIBCSzListFree(input_.disks);
    ZELOSpaceMultiDiskGroupInFree(input_.diskGroups);
  }
  // A copy would free the same lists twice.
  CreateInputOwner(const CreateInputOwner&) = delete;
  CreateInputOwner& operator=(const CreateInputOwner&) = delete;

 private:
  CREATE_SPACE_INPUT& input_;
};

// ---- creation and deletion ----

// [disk_id: [drive names], device_type, is_disk_check: bool, desc, diskGroups, limitNum]
bool CreateSpace(const Json::Value& params, _space_reference_type_ type, Json::Value& data) {
  // Checked on the raw request, before validation, so such a request is refused with a clear
  // message instead of building a different kind of space.
  if (AsksFor(params, "is_pool_child") || AsksFor(params, "is_unused"))
    return Invalid(data, std::string("this request creates a ") + KindText(type) + " only: no is_pool_child, no is_unused");
  // The validator takes a mutable request, so it gets a copy.
  Json::Value request = params;
  CREATE_SPACE_INPUT input{};
  Space validator;
  if (!validator.CreateSpaceInputValidate(type, request, input)) return Refused(data);
  // Set up right after validation has succeeded, so the refusals below and the final return free
  // the lists alike.
  CreateInputOwner owner(input);
  // Either a drive list or drive groups will do; the request is refused only when both are
  // missing.
  if (QLIBCSzListCount(input.disks) < 1 && !input.diskGroups)
    return Invalid(data, "disk_id must name the drives of the new space");
  // Asked before the progress record begins, so a drive in use is refused without a trace of a
  // build.
  if (input.disks && !StorageUtil::IsDiskUnused(input.disks, getpid()))
    return Invalid(data, "a drive of disk_id is in use by a space or another operation");
  StorageUtil util;
  // The path is empty because the space does not exist yet; Create fills it in. The record borrows
  // the drive list and groups, which the owner above frees only after util is gone.
  util.ProgressBegin(SPACE_TASK_CREATE, SPACE_STEP_WAITING, type, "", input.disks, 0, "", "", nullptr,
                     input.diskGroups);
  input.progress = util.GetProgressRecord();
  std::string path;
  const bool created = Space::Create(input, "", FS_TYPE_DEFAULT, path);
  // Ended before the result is tested, so that a failed creation does not leave its record open
  // either.
  util.ProgressEnd(-1);
  if (!created) return Failed(data, std::string("the ") + KindText(type) + " could not be created");
  data["space_path"] = path;
  // The id is derived from the new path, so the client can use it as space_id in later requests.
  data["space_id"] = StorageUtil::ToUISpaceID(type, path.c_str());
  return true;
}

// Why the space may not be deleted by this request; "" when it may.
std::string DeleteRefusal(Space& space, _space_reference_type_ type) {
  // The caller must have checked that the current information could be read: the cache branch uses
  // it without another test.
  const _space_info_* info = space.GetCurrent();
  // An interrupted build or deletion does not block, so a space left half made or half deleted can
  // still be removed.
  if (space.IsActing() && !space.IsBuildInterrupted() && !space.IsDeletionInterrupted())
    return "a build or task runs on it";
  if (type == SPACE_REF_STORAGE_POOL && space.GetPoolChild()) return "it still holds volumes or LUNs; delete them first";
  // A pool is done here; only a cache needs the search through the cache settings.
  if (type != SPACE_REF_SSD_CACHE) return "";
  FlashCacheConfig* configs = nullptr;
  // Unreadable settings refuse the deletion, since it cannot then be ruled out that the cache is
  // in use.
  if (ZELOFlashCacheConfigGet(nullptr, &configs) < 0) return "its cache settings could not be read";
  std::string cached;
  // Looks for the setting whose cache path is this space and stops at the first match. The path
  // found is copied into a string because the list is freed before the message is built.
  for (const FlashCacheConfig* c = configs; c && cached.empty(); c = c->next) {
    if (std::strcmp(c->cache_path, info->space_path) == 0) cached = c->reference_path;
  }
  ZELOFlashCacheConfigFree(configs);
  return cached.empty() ? "" : "it still caches " + cached + "; take it off first";
}

// [space_id]
bool DeleteSpace(const Json::Value& params, _space_reference_type_ type, Json::Value& data) {
  Json::Value request = params;
  std::string path;
  _space_reference_type_ found = SPACE_REF_NONE;
  // Also compares the kind found, so the id of a pool sent to the cache request is refused, and
  // the reverse.
  if (!Space::ValidInputDelete(request, path, found) || found != type)
    return Invalid(data, std::string("space_id must name a ") + KindText(type));
  Space space(type, path);
  // Has to precede DeleteRefusal, which relies on the space having been read.
  if (!space.GetCurrent()) return HandlerError(data, kErrorPlatform, "the space could not be read; see the system log");
  const std::string refusal = DeleteRefusal(space, type);
  if (!refusal.empty()) return Invalid(data, std::string("the ") + KindText(type) + " may not be deleted: " + refusal);
  if (!space.Delete()) return Failed(data, std::string("the ") + KindText(type) + " could not be deleted");
  data["space_path"] = path;
  return true;
}

bool PoolCreate(const Json::Value& params, Json::Value& data) {
  return CreateSpace(params, SPACE_REF_STORAGE_POOL, data);
}
bool PoolDelete(const Json::Value& params, Json::Value& data) {
  return DeleteSpace(params, SPACE_REF_STORAGE_POOL, data);
}
bool CacheCreate(const Json::Value& params, Json::Value& data) { return CreateSpace(params, SPACE_REF_SSD_CACHE, data); }
bool CacheDelete(const Json::Value& params, Json::Value& data) { return DeleteSpace(params, SPACE_REF_SSD_CACHE, data); }

// [space_id]: stops the creation of the space.
bool SpaceCancel(const Json::Value& params, Json::Value& data) {
  Json::Value request = params;
  std::string path;
  // Uses the form of the validator that does not report the kind, so the build of a pool or of a
  // cache can be named alike.
  if (!Space::ValidInputDelete(request, path)) return Invalid(data, "space_id must name an existing space");
  Space space(path);
  if (!space.GetCurrent()) return HandlerError(data, kErrorPlatform, "the space could not be read; see the system log");
  if (!space.Cancel()) return Failed(data, "the build of " + path + " was not cancelled");
  data["space_path"] = path;
  return true;
}

// ---- data scrubbing ----

bool ScrubbingTarget(const Json::Value& params, std::string& path) {
  Json::Value request = params;
  SPACE_DATA_SCRUBBING_INPUT input;
  if (!Space::ValidInputDataScrubbing(request, input)) return false;
  path = input.spacePath;
  return true;
}

// Called after the start or stop has succeeded, so the answer shows the status as it stands
// afterwards, not the one that was asked for.
void ScrubbingState(const std::string& path, Json::Value& data) {
  char status[8] = "";
  ZELOSpaceDataScrubbingGetSectionValue(path.c_str(), "scrubbingstatus", status, sizeof(status));
  data["space_path"] = path;
  data["scrubbing_status"] = status;
}

// [space_id]: starts the scrubbing, or resumes a paused one.
bool ScrubbingStart(const Json::Value& params, Json::Value& data) {
  std::string path;
  if (!ScrubbingTarget(params, path)) return Invalid(data, "space_id must name an existing space");
  Space space(path);
  if (!space.DoDataScrubbing()) return Failed(data, "the data scrubbing of " + path + " did not start");
  ScrubbingState(path, data);
  return true;
}

// [space_id, pause: bool (default false: stop)]
bool ScrubbingStop(const Json::Value& params, Json::Value& data) {
  std::string path;
  if (!ScrubbingTarget(params, path)) return Invalid(data, "space_id must name an existing space");
  const Json::Value* pause = RequestMember(params, "pause");
  // Checked before the space is touched: a pause of the wrong kind must not turn into a full stop.
  if (pause && !pause->isBool()) return Invalid(data, "pause must be true or false");
  Space space(path);
  // An absent pause counts as false and stops the scrubbing; only true pauses it.
  if (!space.CancelDataScrubbing(pause && pause->asBool()))
    return Failed(data, "the data scrubbing of " + path + " was not stopped");
  ScrubbingState(path, data);
  return true;
}

bool ScrubbingGetSchedule(const Json::Value&, Json::Value& data) {
  StorageUtil util;
  return util.GetDataScrubbingSchedulePlan(data) || Failed(data, "the data-scrubbing schedule could not be read");
}

// One space id of the request as its space path, named at most once. Scrubbing runs on storage
// pools only, so only a pool belongs in the schedule.
bool SchedulePath(const Json::Value& id, std::set<std::string>& seen, std::string& path, std::string& why) {
  // The path check takes a mutable value, so it works on a copy and the messages below still show
  // the id as it was sent.
  Json::Value value = id;
  _space_reference_type_ type = SPACE_REF_NONE;
  if (!value.isString() || !StorageUtil::ValidSpacePath(value, path, type)) {
    why = "no space has the id " + RequestText(id);
    return false;
  }
  if (type != SPACE_REF_STORAGE_POOL) {
    why = "the space " + RequestText(id) + " is no storage pool; only pools are scrubbed";
    return false;
  }
  // Compares the resolved path, not the text of the id. It comes last, so only accepted pools
  // enter the set.
  if (!seen.insert(path).second) {
    why = "the space " + RequestText(id) + " is named twice";
    return false;
  }
  return true;
}

// [spaces: [{"space_id", "scheduled": bool}], order: [space ids]]: which spaces the schedule
// scrubs, and in which order. Every value is checked before anything is written.
bool ScheduleValues(const Json::Value& params, Json::Value& spaces, std::string& order, std::string& why) {
  const Json::Value* entries = RequestMember(params, "spaces");
  const Json::Value* ids = RequestMember(params, "order");
  // The size limits are tested before the loops, so an oversized request is refused without
  // looking up a single space. Empty arrays pass and give an empty list and an empty order.
  if (!entries || !entries->isArray() || entries->size() > kMaxRequestSpaces || !ids || !ids->isArray() ||
      ids->size() > kMaxRequestSpaces) {
    why = "spaces and order must be arrays";
    return false;
  }
  // Two sets, one per array: a pool may stand once in spaces and once in order, but not twice in
  // either.
  std::set<std::string> scheduled, ordered;
  for (const Json::Value& entry : *entries) {
    const Json::Value* id = RequestMember(entry, "space_id");
    const Json::Value* flag = RequestMember(entry, "scheduled");
    std::string path;
    if (!id || !flag || !flag->isBool()) {
      why = "each of spaces must be {\"space_id\", \"scheduled\": true or false}";
      return false;
    }
    if (!SchedulePath(*id, scheduled, path, why)) return false;
    Json::Value space;
    space["space_path"] = path;
    // The schedule takes the flag as the words yes and no, so the boolean of the request is
    // translated here.
    space["scheduled"] = flag->asBool() ? "yes" : "no";
    spaces.append(space);
  }
  for (const Json::Value& id : *ids) {
    std::string path;
    if (!SchedulePath(id, ordered, path, why)) return false;
    // Joins the paths with single spaces and none in front: for paths P and Q, order becomes first
    // \"P\" and then \"P Q\".
    order += (order.empty() ? "" : " ") + path;
  }
  return true;
}

bool ScrubbingSetSchedule(const Json::Value& params, Json::Value& data) {
  Json::Value spaces(Json::arrayValue);
  std::string order, why;
  // On a refusal the two values may be partly filled; they are dropped here and reach neither the
  // schedule nor the answer.
  if (!ScheduleValues(params, spaces, order, why)) return Invalid(data, why);
  StorageUtil util;
  if (!util.SetDataScrubbingSchedule(spaces, order)) return Failed(data, "the data-scrubbing schedule was not set");
  // The answer holds the resolved values that were set, space paths with yes or no, rather than
  // the ids of the request.
  data["spaces"] = spaces;
  data["order"] = order;
  return true;
}

}  // namespace

Handler FindSpaceHandler(const std::string& key) {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.Pool/create", PoolCreate},
      {"ZELO.Storage.CGI.Pool/delete", PoolDelete},
      {"ZELO.Storage.CGI.SSDCache/create", CacheCreate},
      {"ZELO.Storage.CGI.SSDCache/delete", CacheDelete},
      {"ZELO.Storage.CGI.Space/cancel", SpaceCancel},
      {"ZELO.Storage.CGI.DataScrubbing/start", ScrubbingStart},
      {"ZELO.Storage.CGI.DataScrubbing/stop", ScrubbingStop},
      {"ZELO.Storage.CGI.DataScrubbing/get_schedule", ScrubbingGetSchedule},
      {"ZELO.Storage.CGI.DataScrubbing/set_schedule", ScrubbingSetSchedule},
  };
  // The map is built on the first call and then reused. A key it does not hold gives null instead
  // of an error.
  auto it = handlers.find(key);
  return it == handlers.end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
