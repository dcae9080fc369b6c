/*
 * Turns web-API requests into the input structures of the space operations. The Space validators
 * look the members up, pass ids, drives, sizes and flags to StorageUtil's converters and store
 * what comes back; the local helpers hold the steps that several requests share. Drive lists and
 * drive groups are plain allocations handed to the caller, so a step that refuses after one was
 * made has to free it. Size estimates go through ValidInputEstimateSize and then EstimateSize. The
 * deletion check asks the package manager whether packages elsewhere still depend on those on the
 * volumes.
 */
#include "space_lib/space_lib.h"

// Requests come from outside: every member is looked up without jsoncpp's throwing
// accessors, and a refusal frees whatever the validator allocated before it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "util/log.h"
#include "util/request_value.h"
#include "zelo/package.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using DiskGroupHolder = std::unique_ptr<_space_multi_diskgroup_input_, decltype(&ZELOSpaceMultiDiskGroupInFree)>;
// Being a unique_ptr, the holder frees its head on an early return and does not call the
// platform's free function for a null one.
DiskGroupHolder HoldDiskGroups(_space_multi_diskgroup_input_* head) {
  return DiskGroupHolder(head, &ZELOSpaceMultiDiskGroupInFree);
}

// Gives a refused request's drive list back to the platform and clears the member.
void ReleaseList(QLIBSZLIST*& list) {
  // Clearing the pointer keeps a caller who still holds the refused input from freeing the same
  // list again.
  QLIBCSzListFree(list);
  list = nullptr;
}
// The counterpart for drive groups, needed where they already sit in the input when a later field
// is refused.
void ReleaseGroups(_space_multi_diskgroup_input_*& groups) {
  ZELOSpaceMultiDiskGroupInFree(groups);
  groups = nullptr;
}

// "diskGroups" may be left out, null or empty: the drive list then serves alone. Groups that are
// given must pass: refused groups (a drive named twice, a bad RAID path) must not let the request
// go on as a plain operation on "disk_id".
enum class DiskGroups { kAbsent, kGiven, kRefused };
DiskGroups OptionalDiskGroups(Json::Value& request, _space_multi_diskgroup_input_** groups, _space_building_task_ task) {
  const Json::Value* given = RequestMember(request, "diskGroups");
  // A value of another kind, such as a text or an object, does not count as absent: it goes on to
  // ValidInputMultiRAID, which refuses whatever is not a non-empty array.
  if (!given || given->isNull() || (given->isArray() && given->empty())) return DiskGroups::kAbsent;
  if (Space::ValidInputMultiRAID(request, groups, task)) return DiskGroups::kGiven;
  ZLOG(LOG_ERR, "Illegal disk groups");
  return DiskGroups::kRefused;
}

bool SpaceIdPath(Json::Value& request, std::string& path, _space_reference_type_& type) {
  Json::Value* id = RequestMember(request, "space_id");
  return id && StorageUtil::ValidSpacePath(*id, path, type);
}

bool SpaceIdPath(Json::Value& request, std::string& path) {
  Json::Value* id = RequestMember(request, "space_id");
  return id && StorageUtil::ValidSpacePath(*id, path);
}

// As SpaceIdPath, logging a refusal as an illegal space id.
bool RequiredSpaceId(Json::Value& request, std::string& path, _space_reference_type_& type) {
  if (SpaceIdPath(request, path, type)) return true;
  ZLOG(LOG_ERR, "Illegal space id");
  return false;
}

bool DiskIdList(Json::Value& request, QLIBSZLIST*& disks) {
  Json::Value* ids = RequestMember(request, "disk_id");
  return ids && StorageUtil::ValidDisk(*ids, &disks);
}

// A flag the request may carry: a boolean is stored, anything else is logged by ValidBool
// and leaves the member as it was.
void OptionalFlag(Json::Value& request, const char* key, bool& flag) {
  if (Json::Value* value = RequestMember(request, key)) (void)StorageUtil::ValidBool(*value, flag);
}

// Both flags keep the value the input came with when the request leaves them out, so defaults have
// to be set before the validator runs.
void ConversionFlags(Json::Value& request, bool& convertToPool, bool& expandChildVolume) {
  OptionalFlag(request, "convert_zqv_to_pool", convertToPool);
  OptionalFlag(request, "do_expand_child_volume", expandChildVolume);
}

// Pairs a word of the request with the number of a building task; FindTask casts the number to the
// enum.
struct TaskName {
  const char* text;
  int task;
};
// These words have the same numbers in kEstimates, so an estimate and a migration asked for by one
// word mean the same task. Keep the two tables in step.
constexpr TaskName kMigrations[] = {
    {"migrate_to_raid1", 8},    {"migrate_to_raid5", 9},        {"migrate_to_raid6", 10},
    {"migrate_add_mirror", 11}, {"migrate_to_raid5+spare", 12}, {"migrate_to_zqv2", 27},
};
constexpr TaskName kEstimates[] = {
    {"create", 1},
    {"repair", 4},
    {"replace", 5},
    {"expand_by_disk", 6},
    {"expand_with_unalloc_size", 7},
    {"migrate_to_raid1", 8},
    {"migrate_to_raid5", 9},
    {"migrate_to_raid6", 10},
    {"migrate_add_mirror", 11},
    {"migrate_to_raid5+spare", 12},
    {"data_scrubbing", 22},
    {"expand_unfinished_zqv", 23},
    {"convert_zqv_to_pool", 26},
    {"migrate_to_zqv2", 27},
};

template <size_t N>
bool FindTask(const TaskName (&table)[N], const std::string& text, _space_building_task_& task) {
  // The whole text has to match, case included: "migrate_to_raid5" gives 9 and
  // "migrate_to_raid5+spare" gives 12, though one begins with the other. Without a match task
  // keeps its value.
  for (const TaskName& row : table) {
    if (text == row.text) {
      task = static_cast<_space_building_task_>(row.task);
      return true;
    }
  }
  return false;
}

// Used for a creation that names no limit and for migrations that do not take one.
constexpr unsigned int kDefaultRaidGroupLimit = 24;

// "/dev/md" and a number: the only RAID path a drive group may name, so a request cannot
// point the platform at another device or file.
bool IsMdPath(const std::string& path) {
  constexpr size_t kPrefix = 7;  // "/dev/md"
  // One to four digits may follow the prefix: "/dev/md12" has 9 characters and passes, while
  // "/dev/md" with 7 and "/dev/md12345" with 12 do not.
  if (path.size() <= kPrefix || path.size() > kPrefix + 4 || path.compare(0, kPrefix, "/dev/md") != 0) return false;
  for (size_t i = kPrefix; i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return false;
  }
  return true;
}

// The RAID part of a drive group outside creation; null when the request's raidPath is bad.
_space_multi_raid_add_disk_input_* GroupRaidPart(Json::Value& element, bool& newGroup) {
  Json::Value* isNew = RequestMember(element, "isNew");
  // The flag is shared by the groups of one request and is only ever raised: after a group with
  // isNew true, a later group that says false still counts as new.
  newGroup = newGroup || (isNew && isNew->isBool() && isNew->asBool());
  Json::Value* raidPath = RequestMember(element, "raidPath");
  // Leaving raidPath out is allowed whatever isNew says; only a path that is given has to pass
  // IsMdPath.
  if (!raidPath) return ZELOSpaceMultiRAIDAddDiskInAlloc(nullptr, newGroup);
  if (!raidPath->isString() || !IsMdPath(raidPath->asString())) {
    ZLOG(LOG_ERR, "bad raid path (%s)", RequestText(*raidPath).c_str());
    return nullptr;
  }
  return ZELOSpaceMultiRAIDAddDiskInAlloc(raidPath->asCString(), newGroup);
}

// Fills a group's drive list from its "disks"; false (logged) at the first bad name, or at a
// drive that this or an earlier group of the request (seen) already named.
bool FillGroupDisks(Json::Value& disks, _space_multi_diskgroup_input_* group, std::set<std::string>& seen) {
  // The count is checked before a name is converted. A list the caller could not allocate ends
  // here too, and is logged as a bad disk.
  if (disks.size() > kMaxRequestDrives || !group->disks) {
    ZLOG(LOG_ERR, "bad disk (%s)", RequestText(disks).c_str());
    return false;
  }
  for (const Json::Value& name : disks) {
    std::string path;
    if (!name.isString() || !StorageUtil::ValidOneDisk(name.asString(), path)) {
      ZLOG(LOG_ERR, "bad disk (%s)", RequestText(name).c_str());
      return false;
    }
    // The converted paths are compared, not the request's texts, so two spellings that lead to one
    // path count as the same drive.
    if (!seen.insert(path).second) {
      ZLOG(LOG_ERR, "bad disk (%s): named twice", RequestText(name).c_str());
      return false;
    }
    if (QLIBCSzListPush(&group->disks, path.c_str()) < 0) {
      ZLOG(LOG_ERR, "bad disk (%s)", RequestText(name).c_str());
      return false;
    }
  }
  return true;
}

// The mount path of a pool's volume: its space's reference path (the logical volume's own
// path when the platform lists no space for it).
std::string VolumeMountPath(const _lvm_lv_info_* child) {
  _space_info_* space = nullptr;
  std::string path = child->path;
  // The reference path is copied into a string before the record that holds it is freed. A record
  // with an empty reference path also leaves the logical volume's own path in place.
  if (ZELOSpaceInfoGet(child->path, &space) > 0 && space->reference_path[0]) path = space->reference_path;
  ZELOSpaceInfoFree(space);
  return path;
}

// The estimate's target: a volume-group path is its own target; any other path names the
// space found by md device or by reference path.
bool EstimateTarget(const std::string& path, _space_estimate_size_params_& params) {
  int number = 0;
  // sscanf needs only the beginning to match, so both "/dev/vg1" and a path below it are copied
  // whole, without a query to the platform.
  if (std::sscanf(path.c_str(), "/dev/vg%d", &number) == 1) {
    std::snprintf(params.target_path, sizeof(params.target_path), "%s", path.c_str());
    return true;
  }
  _space_info_filter_ filter{};
  // One criterion is set: "/dev/md2" is looked up as a space path, "/volume1" as a reference path.
  // The filter borrows the characters of path, so path has to outlive the query.
  filter.criteria[path.rfind("/dev/md", 0) == 0 ? SPACE_FILTER_SPACE_PATH : SPACE_FILTER_REF_PATH] = path.c_str();
  _space_info_* found = nullptr;
  if (ZELOSpaceInfoFilter(&filter, &found) <= 0 || !found) {
    ZELOSpaceInfoFree(found);
    ZLOG(LOG_ERR, "Space not found: %s", RequestText(path).c_str());
    return false;
  }
  // The target is the space's own path, whichever criterion found it, and has to be copied before
  // the record is freed.
  std::snprintf(params.target_path, sizeof(params.target_path), "%s", found->space_path);
  ZELOSpaceInfoFree(found);
  return true;
}

// The drives, space and target of a size estimate for a change of an existing space.
bool EstimateExistingSpace(Json::Value& request, _space_estimate_size_params_& params) {
  // The drives may be left out. When a later step refuses, the list stays in params and
  // ValidInputEstimateSize frees it.
  Json::Value* ids = RequestMember(request, "disk_id");
  if (ids && !StorageUtil::ValidDisk(*ids, &params.drives)) {
    ZLOG(LOG_ERR, "bad parameters");
    return false;
  }
  std::string path;
  Json::Value* id = RequestMember(request, "space_id");
  if (id && !StorageUtil::ValidSpacePath(*id, path)) {
    ZLOG(LOG_ERR, "bad parameters");
    return false;
  }
  // space_path keeps the path converted from the request's id, while target_path, filled next, may
  // name the device found for it.
  std::snprintf(params.space_path, sizeof(params.space_path), "%s", path.c_str());
  return EstimateTarget(path, params);
}

// The drives and layout of a size estimate for a creation.
bool EstimateCreation(Json::Value& request, _space_estimate_size_params_& params) {
  // The drives are read before the layout because the layout's converter is given the list.
  Json::Value* ids = RequestMember(request, "disk_id");
  if (ids && !StorageUtil::ValidDisk(*ids, &params.drives)) {
    ZLOG(LOG_ERR, "bad parameters");
    return false;
  }
  Json::Value* layout = RequestMember(request, "device_type");
  // The converter works on an unsigned value while params holds an int, so the level passes
  // through a local. Without a device_type it comes back unchanged.
  unsigned int protection = static_cast<unsigned int>(params.zqv_protection);
  if (layout &&
      !StorageUtil::ValidSpaceDevType(*layout, params.dev_type, params.raid_type, protection, params.drives)) {
    ZLOG(LOG_ERR, "bad parameters");
    return false;
  }
  params.zqv_protection = static_cast<int>(protection);
  return true;
}

// Reached for repair and replacement estimates only. The drive may be left out, and replaced_disk
// then stays as it was.
bool EstimateReplacedDisk(Json::Value& request, _space_estimate_size_params_& params) {
  Json::Value* replaced = RequestMember(request, "replaced_disk_id");
  if (!replaced) return true;
  std::string path;
  if (!replaced->isString() || !StorageUtil::ValidOneDisk(replaced->asString(), path)) {
    ZLOG(LOG_ERR, "bad parameters");
    return false;
  }
  std::snprintf(params.replaced_disk, sizeof(params.replaced_disk), "%s", path.c_str());
  return true;
}

// Creation steps 4 to 7: the flags and the allocation size; false after logging.
bool CreationFlags(Json::Value& request, bool& diskCheck, bool& poolChild, bool& unused,
                   unsigned long long& allocateSize) {
  // This flag is the only member here that must be present; the three after it may be missing.
  Json::Value* check = RequestMember(request, "is_disk_check");
  if (!check || !check->isBool()) {
    ZLOG(LOG_ERR, "Illegal is_disk_check");
    return false;
  }
  diskCheck = check->asBool();
  Json::Value* child = RequestMember(request, "is_pool_child");
  if (child && !child->isBool()) {
    ZLOG(LOG_ERR, "Illegal is_pool_child");
    return false;
  }
  poolChild = child && child->asBool();
  Json::Value* size = RequestMember(request, "allocate_size");
  if (size && !StorageUtil::ValidSize(*size, allocateSize)) {
    ZLOG(LOG_ERR, "allocate_size");
    return false;
  }
  // CreateSpaceInputValidate passes allocateSize in as 0, so a pool child whose request has no
  // allocate_size is refused here, while another creation goes on with 0.
  if (poolChild && allocateSize == 0) {
    ZLOG(LOG_ERR, "bad parameters, size can NOT be 0 for pool child");
    return false;
  }
  Json::Value* isUnused = RequestMember(request, "is_unused");
  if (isUnused && !isUnused->isBool()) {
    ZLOG(LOG_ERR, "Illegal is_unused");
    return false;
  }
  unused = isUnused && isUnused->asBool();
  return true;
}

// N is taken from the array itself, so the text is cut to N - 1 characters and always terminated:
// a field of 8 keeps "storage" of "storage1". A missing member, or one that is not a text, leaves
// the field alone and is no reason to refuse.
template <size_t N>
void CopyRequestText(Json::Value& request, const char* key, char (&field)[N]) {
  Json::Value* text = RequestMember(request, key);
  if (text && text->isString()) std::snprintf(field, N, "%s", text->asCString());
}

}  // namespace

bool Space::ValidInputExpand(Json::Value& request, EXPAND_SPACE_INPUT& input) {
  if (!RequiredSpaceId(request, input.spacePath, input.refType)) return false;
  if (!DiskIdList(request, input.disks)) {
    ZLOG(LOG_ERR, "Illegal disk id");
    return false;
  }
  const DiskGroups groups = OptionalDiskGroups(request, &input.diskGroups, SPACE_TASK_EXPAND_BY_DISK);
  // The drive list is already in the input by now, so it has to go before the request is refused.
  if (groups == DiskGroups::kRefused) {
    ReleaseList(input.disks);
    return false;
  }
  // Accepted groups switch the input to the multi-RAID device type; without them devType stays as
  // the caller set it.
  input.hasDiskGroups = groups == DiskGroups::kGiven;
  if (input.hasDiskGroups) input.devType = SPACE_DEV_MULTI_RAID;
  ConversionFlags(request, input.convertToPool, input.expandChildVolume);
  return true;
}

bool Space::ValidInputRepair(Json::Value& request, REPAIR_SPACE_INPUT& input) {
  if (!RequiredSpaceId(request, input.spacePath, input.refType)) return false;
  if (!DiskIdList(request, input.disks)) {
    ZLOG(LOG_ERR, "Illegal disk id");
    return false;
  }
  // Reset first, so that a flag left out or malformed reads as false whatever the input held
  // before. convertToPool and expandChildVolume get no such reset and keep the caller's value.
  input.fastRepair = false;
  input.autoRepair = false;
  OptionalFlag(request, "convert_zqv_to_pool", input.convertToPool);
  OptionalFlag(request, "do_fast_repair", input.fastRepair);
  OptionalFlag(request, "auto_repair", input.autoRepair);
  OptionalFlag(request, "do_expand_child_volume", input.expandChildVolume);
  if (OptionalDiskGroups(request, &input.diskGroups, SPACE_TASK_REPAIR) == DiskGroups::kRefused) {
    ReleaseList(input.disks);
    return false;
  }
  return true;
}

bool Space::ValidInputMigrate(Json::Value& request, MIGRATE_SPACE_INPUT& input) {
  if (!RequiredSpaceId(request, input.spacePath, input.refType)) return false;
  Json::Value* type = RequestMember(request, "migrate_type");
  if (!type) return false;
  if (!type->isString() || !FindTask(kMigrations, type->asString(), input.migration)) {
    ZLOG(LOG_ERR, "bad parameters type: add disk action: %s", RequestText(*type).c_str());
    return false;
  }
  ConversionFlags(request, input.convertToPool, input.expandChildVolume);
  // The list is converted after the migration type has passed, so only the limit check below has
  // to free it.
  Json::Value* ids = RequestMember(request, "disk_id");
  if (!ids) {
    ZLOG(LOG_ERR, "bad parameters type: no disk id");
    return false;
  }
  if (!StorageUtil::ValidDisk(*ids, &input.disks)) {
    ZLOG(LOG_ERR, "bad parameters type: illegal disk id");
    return false;
  }
  input.raidGroupLimit = kDefaultRaidGroupLimit;
  // 9 is "migrate_to_raid5" in the table. Other migrations, and units where QLIBCSupportRAIDGroup
  // gives 0, take the default of 24 and ignore limit_num. Otherwise limit_num is required and must
  // be unsigned: 12 is stored as 12, while -1 or a missing value refuses the request.
  if (input.migration != 9 || QLIBCSupportRAIDGroup() == 0) return true;
  Json::Value* limit = RequestMember(request, "limit_num");
  if (limit && limit->isUInt()) {
    input.raidGroupLimit = limit->asUInt();
    return true;
  }
  if (limit) ZLOG(LOG_ERR, "bad parameters type: illegal limit number");
  ReleaseList(input.disks);
  return false;
}

bool Space::ValidInputReplace(Json::Value& request, REPLACE_SPACE_INPUT& input) {
  if (!RequiredSpaceId(request, input.spacePath, input.refType)) return false;
  Json::Value* infos = RequestMember(request, "replace_info");
  if (!infos || !infos->isArray() || infos->size() > kMaxRequestDrives) {
    ZLOG(LOG_ERR, "Illegal replacement info");
    return false;
  }
  for (Json::Value& info : *infos) {
    Json::Value* src = RequestMember(info, "src");
    Json::Value* dst = RequestMember(info, "dst");
    // Entries without both ends are passed over, so an accepted request may carry no replacement
    // at all; ReplaceByTaskQueue turns an empty list away itself.
    if (!src || !dst) continue;
    REPLACE_DISK_INFO replacement;
    // isString is tested before each asString because jsoncpp throws when asked for the text of an
    // array or object. The two ends are compared as converted paths, so a drive cannot replace
    // itself under another spelling.
    if (!src->isString() || !StorageUtil::ValidOneDisk(src->asString(), replacement.src) || !dst->isString() ||
        !StorageUtil::ValidOneDisk(dst->asString(), replacement.dst) || replacement.src == replacement.dst) {
      ZLOG(LOG_ERR, "Bad replace info (%s) ", RequestText(info).c_str());
      return false;
    }
    // A task replaces one drive; a second pair would be dropped without a word.
    if (!input.replacements.empty()) {
      ZLOG(LOG_ERR, "Illegal replacement info: more than one replacement");
      return false;
    }
    input.replacements.push_back(replacement);
  }
  ConversionFlags(request, input.convertToPool, input.expandChildVolume);
  return true;
}

// Takes no drives, since this expansion uses room the space's drives already have.
bool Space::ValidInputExpandUnalloc(Json::Value& request, EXPAND_UNALLOC_SPACE_INPUT& input) {
  if (!SpaceIdPath(request, input.spacePath, input.refType)) return false;
  ConversionFlags(request, input.convertToPool, input.expandChildVolume);
  return true;
}

bool Space::ValidInputExpandPoolChild(Json::Value& request, EXPAND_POOL_CHILD_INPUT& input) {
  if (!SpaceIdPath(request, input.spacePath)) {
    Json::Value* id = RequestMember(request, "space_id");
    ZLOG(LOG_ERR, "illegal parameters: space id: %s", id ? RequestText(*id).c_str() : "");
    return false;
  }
  Json::Value* size = RequestMember(request, "new_size");
  // The size is checked on its own, without regard to the space's present size.
  if (!size || !StorageUtil::ValidSize(*size, input.newSize)) {
    ZLOG(LOG_ERR, "illegal parameters: new size: %s", size ? RequestText(*size).c_str() : "");
    return false;
  }
  return true;
}

// The converted path goes into one member alone: spacePath for a volume, poolPath for another
// reference type. The member not chosen is left as it was.
bool Space::ValidInputExpandUnfinished(Json::Value& request, EXPAND_UNFINISHED_ZQV_INPUT& input,
                                       _space_reference_type_ referenceType) {
  Json::Value* id = RequestMember(request, "space_id");
  std::string path;
  if (!id || !id->isString() || !StorageUtil::ValidSpacePath(*id, path)) {
    ZLOG(LOG_ERR, "Invalid space id");
    return false;
  }
  (referenceType == SPACE_REF_VOLUME ? input.spacePath : input.poolPath) = path;
  Json::Value* poolId = RequestMember(request, "pool_id");
  if (poolId && !poolId->isString()) {
    ZLOG(LOG_ERR, "Invalid pool id: %s", RequestText(*poolId).c_str());
    return false;
  }
  if (!ValidInputZQVAction(request, input.action)) {
    ZLOG(LOG_ERR, "Invalid ZQV action");
    return false;
  }
  // The drives come last among the steps that can refuse, so no return in this method has to free
  // them.
  if (!DiskIdList(request, input.disks)) {
    ZLOG(LOG_ERR, "Illegal disk id");
    return false;
  }
  OptionalFlag(request, "convert_zqv_to_pool", input.convertToPool);
  // The ids are also kept as the request's own text, beside the converted path; pool_id is checked
  // for being a text and not converted here.
  input.spaceId = id->asString();
  if (poolId) input.poolId = poolId->asString();
  return true;
}

bool Space::ValidInputZQVAction(Json::Value& request, _tag_enum_space_zqv_action_& action) {
  Json::Value* value = RequestMember(request, "zqv_action");
  if (!value || !value->isString()) return false;
  const std::string& text = value->asString();
  // Both words lead to one action, so the input no longer tells a hot-spare repair from an added
  // drive. An unknown word leaves action untouched.
  if (text == "add_disk" || text == "hotspare_repair") {
    action = SPACE_ZQV_ACTION_ADD_DISK;
  } else if (text == "migrate_to_zqv2") {
    action = SPACE_ZQV_ACTION_MIGRATE_ZQV2;
  } else {
    return false;
  }
  return true;
}

bool Space::ValidInputDataScrubbing(Json::Value& request, SPACE_DATA_SCRUBBING_INPUT& input) {
  return RequiredSpaceId(request, input.spacePath, input.refType);
}

// Reads the space alone; the settings themselves are not filled in here.
bool Space::ValidInputSetSetting(Json::Value& request, VOLUME_SET_SETTING_INPUT& input) {
  if (SpaceIdPath(request, input.spacePath)) return true;
  ZLOG(LOG_ERR, "Illegal space id");
  return false;
}

bool Space::ValidInputDelete(WebMan& web, std::string& path) {
  // Null is passed as the default, which leaves refusing a missing parameter to the converter.
  return StorageUtil::ValidSpacePath(web.In("space_id", nullptr), path);
}

// The JSON forms convert "space_id" as it is: a missing one is refused by the converter.
bool Space::ValidInputDelete(Json::Value& request, std::string& path) {
  Json::Value missing;
  Json::Value* id = RequestMember(request, "space_id");
  return StorageUtil::ValidSpacePath(id ? *id : missing, path);
}

bool Space::ValidInputDelete(Json::Value& request, std::string& path, _space_reference_type_& type) {
  Json::Value missing;
  Json::Value* id = RequestMember(request, "space_id");
  return StorageUtil::ValidSpacePath(id ? *id : missing, path, type);
}

bool Space::ValidInputDelete(Json::Value& request, std::set<std::string>& paths) {
  // This form takes an array of ids, where the other JSON forms take a single one.
  return ValidInputSpaceID(request, paths);
}

bool Space::ValidInputSpaceID(Json::Value& request, std::set<std::string>& paths) {
  Json::Value* ids = RequestMember(request, "space_id");
  // An empty array passes and adds no path.
  if (!ids || !ids->isArray() || ids->size() > kMaxRequestSpaces) {
    ZLOG(LOG_ERR, "Illegal space id");
    return false;
  }
  for (Json::Value& id : *ids) {
    if (!id.isString()) {
      ZLOG(LOG_ERR, "Illegal space id");
      return false;
    }
    std::string path;
    // A refusal in the middle leaves the earlier paths in the set, so it must not be used after
    // false. A space named twice is held once, because the set drops the repeat.
    if (!StorageUtil::ValidSpacePath(id, path)) return false;
    paths.insert(path);
  }
  return true;
}

bool Space::ValidInputMultiRAID(Json::Value& request, _space_multi_diskgroup_input_** groups,
                                _space_building_task_ task) {
  if (!groups) return false;
  Json::Value* elements = RequestMember(request, "diskGroups");
  if (!elements || !elements->isArray() || elements->empty() || elements->size() > kMaxRequestSpaces) {
    *groups = nullptr;
    return false;
  }
  bool newGroup = false;  // once one group is new, every later group is passed as new
  std::set<std::string> seen;  // a drive belongs to one group only
  // Owns the groups built so far. The caller's pointer is written only after the last element has
  // passed, so a refusal inside the loop frees them and leaves that pointer as it was.
  DiskGroupHolder head = HoldDiskGroups(nullptr);
  for (Json::Value& element : *elements) {
    Json::Value* disks = RequestMember(element, "disks");
    // An element without drives is passed over before its isNew is read, so it cannot mark later
    // groups as new.
    if (!disks || !disks->isArray() || disks->empty()) continue;
    _space_multi_diskgroup_input_* group = ZELOSpaceMultiDiskGroupInAlloc();
    if (!group) return false;
    // release() runs before reset(), so the old chain is not freed while it is being linked.
    // Chaining the group before it is filled lets the returns below free it as well.
    head.reset(ZELOSpaceMultiDiskGroupInPush(group, head.release()));  // the chain owns it from here
    // The groups of a creation get no RAID part, so their isNew and raidPath are not looked at.
    if (task != SPACE_TASK_CREATE && !(group->raid = GroupRaidPart(element, newGroup))) return false;
    group->disks = QLIBCSzListAlloc(128);
    if (!FillGroupDisks(*disks, group, seen)) return false;
  }
  *groups = head.release();
  return true;
}

// Returns how many outside packages stand in the way of deleting the volumes, 0 for none, or -1
// when the package manager cannot start. It stops at the first package that has such dependents.
// Say A and B lie on the volumes, and B and C depend on A: B is skipped because it goes too, and
// the result is 1, with A's name in package and C in dependents.
int Space::ValidCanBeDelete(std::set<std::string>& volumePaths, const char* arg, std::string& package,
                            std::string& dependents) {
  package.clear();
  dependents.clear();
  ZELOPackageTool::PackageManager manager;
  if (!manager.init()) {
    ZLOG(LOG_ERR, "PackageManager fails to init");
    return -1;
  }
  const std::vector<std::string> ids = manager.enumPackages(volumePaths, ~0ULL);
  int count = 0;
  for (const std::string& id : ids) {
    ZELOPackageTool::PackageInfo info;
    // A package whose record cannot be read is passed over and does not block the deletion.
    if (!manager.getPackageInfo(id, info, nullptr, ~0ULL)) continue;
    std::vector<std::string> users;
    // True means there is nothing to collect for this package; users is read only after false.
    if (ZELOPackageTool::PackageManager::arePackagesDepended(info.id, arg, users)) continue;
    for (const std::string& user : users) {
      if (std::find(ids.begin(), ids.end(), user) != ids.end()) continue;  // goes away with the volumes
      dependents += (dependents.empty() ? "" : ", ") + user;
      ++count;
    }
    if (!dependents.empty()) {
      package = info.name;
      break;
    }
  }
  return count;
}

// Gathers the mount paths of the pool's volumes and leaves the decision to the form above. LUNs
// are passed over silently and other reference types with a log line; neither ends the check.
int Space::ValidCanBeDelete(const std::string& poolPath, const char* arg, std::string& package,
                            std::string& dependents) {
  Space pool(poolPath);
  std::set<std::string> volumes;
  for (const _lvm_lv_info_* child = pool.GetPoolChild(); child; child = child->next) {
    if (child->ref_type == LVM_LV_VOLUME) {
      volumes.insert(VolumeMountPath(child));
    } else if (child->ref_type != LVM_LV_ISCSI) {
      ZLOG(LOG_ERR, "bad reference type for pool child: (%s, %d)", child->path, static_cast<int>(child->ref_type));
    }
  }
  return ValidCanBeDelete(volumes, arg, package, dependents);
}

bool Space::IsAllRAID1Align64K(_space_info_* space) {
  if (!space) {
    ZLOG(LOG_ERR, "Bad parameters");
    return false;
  }
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    // Only RAID 1 arrays count. A single misaligned one gives false, while a misaligned array of
    // another level, or a space without arrays, still gives true.
    if (raid->level == RAID_TYPE_1 && raid->misaligned_64k != 0) return false;
  }
  return true;
}

bool Space::CreateSpaceInputValidate(_space_reference_type_ type, Json::Value& request, CREATE_SPACE_INPUT& input) {
  // Wipes what an earlier use left. Pointers are overwritten and not freed, so the input must not
  // own a drive list or groups at this point.
  input = CREATE_SPACE_INPUT{};
  _space_dev_type_ devType = SPACE_DEV_RAID;
  _tag_raid_type_ raidType = RAID_TYPE_5;
  unsigned int protection = 0;
  unsigned long long allocateSize = 0;
  bool diskCheck = false, poolChild = false, unused = false;
  QLIBSZLIST* rawDisks = nullptr;
  if (!DiskIdList(request, rawDisks)) {
    ZLOG(LOG_ERR, "Illegal disk id");
    return false;
  }
  // The holder owns the list through the checks that follow, so they can simply return; release()
  // near the end hands it to the input.
  SzListHolder disks = HoldSzList(rawDisks);
  Json::Value* layout = RequestMember(request, "device_type");
  if (!layout || !StorageUtil::ValidSpaceDevType(*layout, devType, raidType, protection, disks.get())) {
    ZLOG(LOG_ERR, "Illegal device type");
    return false;
  }
  if (!CreationFlags(request, diskCheck, poolChild, unused, allocateSize)) return false;
  // is_unused overrides the requested type here, but the volume description below still goes by
  // the type the caller asked for.
  input.refType = unused ? SPACE_REF_UNUSED : type;
  CopyRequestText(request, "desc", input.desc);
  if (type == SPACE_REF_VOLUME) CopyRequestText(request, "vol_desc", input.volDesc);
  // Accepted groups replace the device type that device_type gave, while the RAID type and
  // protection level stay as converted. This has to be settled before devType is stored.
  switch (OptionalDiskGroups(request, &input.diskGroups, SPACE_TASK_CREATE)) {
    case DiskGroups::kRefused: return false;
    case DiskGroups::kGiven: devType = SPACE_DEV_MULTI_RAID; break;
    case DiskGroups::kAbsent: break;
  }
  unsigned int limit = kDefaultRaidGroupLimit;
  Json::Value* limitNum = RequestMember(request, "limitNum");
  if (limitNum && !StorageUtil::ValidCounts(*limitNum, limit)) {
    ZLOG(LOG_ERR, "Illegal limited");
    // The groups sit in the input and not in a holder, so this refusal, the only one after they
    // were accepted, frees them by hand.
    ReleaseGroups(input.diskGroups);
    return false;
  }
  input.devType = devType;
  input.raidType = raidType;
  input.zqvLevel = protection;
  input.diskCheck = diskCheck;
  input.disks = disks.release();
  input.allocateSize = allocateSize;
  input.poolChild = poolChild;
  input.unused = unused;
  input.limitNum = limit;
  return true;
}

bool Space::EstimateFor(Json::Value& value, _space_building_task_& task) {
  if (!value.isString()) {
    ZLOG(LOG_ERR, "bad parameters type: space type");
    return false;
  }
  if (FindTask(kEstimates, value.asString(), task)) return true;
  ZLOG(LOG_ERR, "bad parameters type: estimate size for %s", RequestText(value).c_str());
  return false;
}

bool Space::ValidInputEstimateSize(Json::Value& request, _space_estimate_size_params_& params) {
  Json::Value* estimateFor = RequestMember(request, "estimate_for");
  if (!estimateFor) {
    ZLOG(LOG_ERR, "bad parameters");
    return false;
  }
  if (!EstimateFor(*estimateFor, params.building_task)) return false;
  _space_building_task_ task = params.building_task;
  // A creation reads its drives and layout. Repair and replacement first read the drive to be
  // replaced and then, like the remaining tasks, the drives and the existing space; an expansion
  // starts at that second step.
  bool accepted = task == SPACE_TASK_CREATE
                      ? EstimateCreation(request, params)
                      : (task != SPACE_TASK_REPAIR && task != SPACE_TASK_REPLACE) || EstimateReplacedDisk(request, params);
  if (accepted && task != SPACE_TASK_CREATE) accepted = EstimateExistingSpace(request, params);
  if (!accepted) {
    // The helpers return with params partly filled, so the drive list is freed here for all of
    // them.
    ReleaseList(params.drives);
    return false;
  }
  // The task is passed on because it decides whether each group gets a RAID part. Refused groups
  // still have to free the drives read above.
  switch (OptionalDiskGroups(request, &params.disk_groups, task)) {
    case DiskGroups::kRefused: ReleaseList(params.drives); return false;
    case DiskGroups::kGiven: params.dev_type = SPACE_DEV_MULTI_RAID; break;
    case DiskGroups::kAbsent: break;
  }
  return true;
}

bool Space::EstimateSize(_space_estimate_size_params_& params, unsigned long long& size, int& result) {
  // result is handed on without being judged: true means only that the platform's call did not
  // return a negative number. The drives and groups in params remain the caller's to free.
  if (ZELOSpaceSizeEstimate(&params, &size, &result) < 0) {
    ZLOG(LOG_ERR, "failed to estimate size of %s", params.target_path);
    return false;
  }
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
