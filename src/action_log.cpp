/*
 * Turns one stage of a storage action into a system log event and, for some stages, a user
 * notification. A caller uses the same operation at the start and at the end of an action; the
 * stage and result in its LOG_PARAMETER select the event id and the tag. Each operation builds
 * English texts for the event and localised or placeholder texts for the notification, then hands
 * both to Record, which writes the event first. The naming helpers supply those texts and mostly
 * give "" when a lookup fails, so the event is still written. No state is kept between calls.
 */
#include "action_log.h"

#include <array>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "util/log.h"
#include "util/space_info_holder.h"
#include "zelo/disk.h"
#include "zelo/notify.h"
#include "zelo/qlibc.h"
#include "zelo/volume.h"
#include "zelo/webutils.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// These sizes include the terminating null, so a text holds one character less than its constant
// says.
constexpr int kListTextSize = 10240;
constexpr int kDriveNameSize = 128;
constexpr int kScrubPoolNameSize = 256;
constexpr int kDriveIdSize = 32;
constexpr int kPoolNumberSize = 8;
constexpr int kVolumeNumberSize = 16;
constexpr size_t kMaxPools = 256;
// A bit mask of the reference kinds that PoolNameListText enumerates; a space of a kind left out
// here cannot be found by its path there.
constexpr unsigned int kNamedSpaceKinds = SPACE_REF_VOLUME | SPACE_REF_ISCSI | SPACE_REF_STORAGE_POOL | SPACE_REF_UNUSED;

constexpr int kLevelInfo = 1;
constexpr int kLevelError = 3;

// The three events of an action; 0 where the action has none.
struct EventIds {
  // WriteEvent reads failed only for an ended action whose result is false. A 0 writes nothing for
  // that stage, which is how start-only actions are described.
  unsigned long start, done, failed;
};

// The notification tags of an action at each stage; null where none is sent.
struct Tags {
  const char* start = nullptr;
  const char* done = nullptr;
  const char* failed = nullptr;
  // Applies to the failed tag alone; start and done notifications go out without a hyperlink
  // whatever this says.
  bool failedWithHyperlink = false;
};

using Texts = std::vector<std::string>;  // event texts in order; missing ones are ""
using Values = std::vector<std::pair<const char*, std::string>>;

// Stage 1 is the start and stage 2 the end. With any other stage neither test holds, so Record
// writes no event and sends nothing.
bool Started(const LOG_PARAMETER& p) { return p.stage == 1; }
bool Ended(const LOG_PARAMETER& p) { return p.stage == 2; }

// The result counts only at the end: a start is logged at info level even if p.result is false. A
// failed end is the one case that uses the error level.
void WriteEvent(const LOG_PARAMETER& p, const EventIds& ids, const Texts& texts) {
  unsigned long id = 0;
  int level = kLevelInfo;
  if (Started(p)) {
    id = ids.start;
  } else if (Ended(p)) {
    id = p.result ? ids.done : ids.failed;
    level = p.result ? kLevelInfo : kLevelError;
  }
  if (id == 0) return;
  std::array<std::string, 4> t;
  // The log call takes exactly four texts. Shorter lists are padded with "" and entries after the
  // fourth are dropped.
  for (size_t i = 0; i < t.size() && i < texts.size(); ++i) t[i] = texts[i];
  ActionLog::LogSet(level, id, t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str());
}

// The pairs travel through C varargs, so they must be plain C strings and not std::string objects.
// The nullptr added here marks the end of the list for the callee.
template <typename... Args>
int Send(bool hyperlink, const char* tag, Args... pairs) {
  return hyperlink ? ZELOSpaceL10nSendNotificationWithHyperLink(tag, pairs..., nullptr)
                   : ZELOSpaceL10nSendNotification(tag, pairs..., nullptr);
}

// Sends tag with its placeholders; the variadic call takes them as literal pairs.
int SendNotification(bool hyperlink, const char* tag, const Values& v) {
  // A vector cannot be spread into varargs at run time, so each supported count has its own case.
  // One to three pairs are passed on; any other count sends the tag with no placeholders. The
  // c_str() pointers stay valid because v outlives the call.
  switch (v.size()) {
    case 1: return Send(hyperlink, tag, v[0].first, v[0].second.c_str());
    case 2: return Send(hyperlink, tag, v[0].first, v[0].second.c_str(), v[1].first, v[1].second.c_str());
    case 3:
      return Send(hyperlink, tag, v[0].first, v[0].second.c_str(), v[1].first, v[1].second.c_str(), v[2].first,
                  v[2].second.c_str());
    default: return Send(hyperlink, tag);
  }
}

// The notification of the stage, when the action has one: its result, else 0.
int Notify(const LOG_PARAMETER& p, const Tags& tags, const Values& values) {
  // A stage without a tag counts as success and returns 0, so a negative result always comes from
  // a notification call that was really made.
  const char* tag = nullptr;
  if (Started(p)) tag = tags.start;
  if (Ended(p)) tag = p.result ? tags.done : tags.failed;
  if (!tag) return 0;
  return SendNotification(Ended(p) && !p.result && tags.failedWithHyperlink, tag, values);
}

// Only the notification's result is returned; the event write reports nothing. Callers compute all
// texts before this call, so name lookups, and their error messages, happen even at a stage that
// has no event.
int Record(const LOG_PARAMETER& p, const EventIds& ids, const Texts& texts, const Tags& tags = Tags(),
           const Values& values = Values()) {
  WriteEvent(p, ids, texts);
  return Notify(p, tags, values);
}

// Goes by way of the pool's UI id, so a path that merely refers to a space in the pool also works.
// An id "reuse_2" becomes "Storage Pool 2". If the lookup fails the id is "", which ReferenceName
// returns as "" without trying to convert it as a path.
std::string PoolName(const std::string& path) {
  return ActionLog::ReferenceName(ActionLog::GetPoolID(path), SPACE_REF_STORAGE_POOL);
}

// The name a UI id gives; false when the text is no UI id (but a path).
bool NameOfUIId(const std::string& text, std::string& name) {
  // Each prefix is replaced by its word and the rest is kept: "volume_3" gives "Volume 3", while
  // "iscsilun_abc" gives just "abc".
  static const std::pair<const char*, const char*> kPrefixes[] = {
      {"volume_", "Volume "}, {"iscsilun_", ""}, {"reuse_", "Storage Pool "}, {"ssd_", "SSD Cache "}};
  name.clear();
  // Empty text and "pool_" ids are accepted but have no name, so the result is true with an empty
  // name. Returning false would make ReferenceName treat them as paths.
  if (text.empty() || text.rfind("pool_", 0) == 0) return true;
  for (const auto& [prefix, word] : kPrefixes) {
    if (text.rfind(prefix, 0) == 0) {
      name = word + text.substr(std::string(prefix).size());
      return true;
    }
  }
  return false;
}

// The filter holds a pointer into value and not a copy, so value must be a named string that
// outlives the filter's use. Criteria not set here stay zero from the initialiser.
_space_info_filter_ FilterBy(int criterion, const std::string& value) {
  _space_info_filter_ filter{};
  filter.criteria[criterion] = value.c_str();
  return filter;
}

// The English or localised names of the listed pools; "" unless every one is found.
std::string PoolNameListText(QLIBSZLIST* pools, bool english) {
  // All spaces are enumerated once and each path is then searched in that result. The holder keeps
  // the enumeration alive until return, past the name call that reads the table, and frees it on
  // every early exit.
  _space_info_* raw = nullptr;
  int count = ZELOSpaceInfoEnum(kNamedSpaceKinds, &raw);
  SpaceInfoHolder spaces(raw, ZELOSpaceInfoFree);
  if (count <= 0) {
    ZLOG(LOG_ERR, "Can't enum space");
    return "";
  }
  std::vector<_space_info_*> table;
  for (int i = 0; i < QLIBCSzListCount(pools); ++i) {
    const std::string path = QLIBCSzListGet(pools, i);
    _space_info_filter_ filter = FilterBy(SPACE_FILTER_SPACE_PATH, path);
    _space_info_* found = nullptr;
    // One unknown path discards the whole list, so a partial list of pools is never reported as if
    // it were complete.
    if (ZELOSpaceInfoSearch(spaces.get(), &filter, &found) <= 0 || !found) {
      ZLOG(LOG_ERR, "Can't find space for [%s]", path.c_str());
      return "";
    }
    // Paths beyond the limit are still searched: with 300 pools the names cover the first 256, but
    // an unknown 290th path still makes the result "".
    if (table.size() < kMaxPools) table.push_back(found);  // the platform names at most 256
  }
  char text[kListTextSize] = {0};
  const int n = static_cast<int>(table.size());
  // The short-circuit on english means only one of the two name calls runs, so text is filled
  // once.
  if (english && ZELOSpaceEnPoolNameListGet(table.data(), n, text, sizeof(text)) < 0) {
    ZLOG(LOG_ERR, "Can't get space English name");
    return "";
  }
  if (!english && ZELOSpaceL10nPoolNameListGet(table.data(), n, text, sizeof(text)) < 0) {
    ZLOG(LOG_ERR, "Can't get space unicode name");
    return "";
  }
  return text;
}

// The platform's id text of a drive; "" when the path does not parse.
std::string DriveIdText(const std::string& path) {
  // The path is split into a disk id first and that id is then formatted, unlike DiskID, which
  // asks the platform for a drive name. ReplaceOneDrive uses this form for its event texts.
  _tag_disk_id_ id{};
  char text[kDriveIdSize] = {0};
  if (DiskPathParse(path.c_str(), &id) != 0) return "";
  DiskIdToString(&id, text, sizeof(text));
  return text;
}

// size counts the terminating null and must be at least 1. Digits that do not fit are cut off:
// with size 8, 12 gives "12" but 12345678 gives "1234567".
std::string Decimal(int number, size_t size) {
  std::vector<char> text(size, '\0');
  std::snprintf(text.data(), size, "%d", number);
  return text.data();
}

// Must list the same tasks as both MigrateType overloads. A level missing here is rejected by
// Migrate before anything is recorded.
bool IsRaidLevelMigration(_space_building_task_ task) {
  return task == SPACE_TASK_MIGRATE_RAID1 || task == SPACE_TASK_MIGRATE_RAID5 || task == SPACE_TASK_MIGRATE_RAID6 ||
         task == SPACE_TASK_MIGRATE_ZQV2;
}

}  // namespace

// ---- naming helpers ----

void ActionLog::LogSet(int level, unsigned long eventId, const char* a1, const char* a2, const char* a3,
                       const char* a4) {
  // Expects four texts; WriteEvent passes "" and not null for those an action lacks. The first
  // argument is 1 for every event.
  ZELOLogSet1(1, level, eventId, a1, a2, a3, a4);
}

// The path is tried first as a space path and then as a reference path, so callers may pass
// either. The id is built from the space path of the first match, always as a storage pool,
// whichever lookup succeeded. When both fail the result is "".
std::string ActionLog::GetPoolID(const std::string& path) {
  _space_info_* raw = nullptr;
  _space_info_filter_ bySpacePath = FilterBy(SPACE_FILTER_SPACE_PATH, path);
  int count = ZELOSpaceInfoFilter(&bySpacePath, &raw);
  SpaceInfoHolder found(raw, ZELOSpaceInfoFree);
  if (count <= 0 || !found) {
    // The holder already owns what raw pointed to. Clearing raw keeps a second call that leaves it
    // untouched from handing the holder the same pointer again, which would free it twice.
    raw = nullptr;
    _space_info_filter_ byReferencePath = FilterBy(SPACE_FILTER_REF_PATH, path);
    count = ZELOSpaceInfoFilter(&byReferencePath, &raw);
    // Frees whatever the first lookup returned before taking over the second result.
    found.reset(raw);
  }
  if (count <= 0 || !found) {
    ZLOG(LOG_ERR, "Failed to get space info: [%s]", path.c_str());
    return "";
  }
  return STORAGE_WEBUTILS::Volume::ToUISpaceID(SPACE_REF_STORAGE_POOL, found->space_path);
}

// English drive names for event texts; the L10n variants below serve notifications. The platform
// call's result is not checked: the buffer starts zeroed, so a call that writes nothing yields "".
// A null list also gives "".
std::string ActionLog::DiskID(QLIBSZLIST* const& drives) {
  if (!drives) return "";
  char text[kListTextSize] = {0};
  ZELOSpaceEnDriveNameListGet(drives, text, sizeof(text));
  return text;
}

// The same for a single drive path, with the smaller buffer.
std::string ActionLog::DiskID(const char* drive) {
  if (!drive) return "";
  char text[kDriveNameSize] = {0};
  ZELOSpaceEnDriveNameGet(drive, text, sizeof(text));
  return text;
}

std::string ActionLog::L10nDiskID(QLIBSZLIST* const& drives) {
  if (!drives) return "";
  char text[kListTextSize] = {0};
  ZELOSpaceL10nDriveNameListGet(drives, text, sizeof(text));
  return text;
}

std::string ActionLog::L10nDiskID(const char* drive) {
  if (!drive) return "";
  char text[kDriveNameSize] = {0};
  ZELOSpaceL10nDriveNameGet(drive, text, sizeof(text));
  return text;
}

// Accepts a UI id or a path. An id is named directly and kind is ignored; a path is first
// converted to an id using kind. If the conversion yields no known id, name is still "" because
// NameOfUIId clears it before matching.
std::string ActionLog::ReferenceName(const std::string& pathOrId, _space_reference_type_ kind) {
  std::string name;
  if (NameOfUIId(pathOrId, name)) return name;
  NameOfUIId(STORAGE_WEBUTILS::Volume::ToUISpaceID(kind, pathOrId.c_str()), name);
  return name;
}

// Swaps the leading English word for a placeholder and keeps the rest: "Storage Pool 2" becomes
// "%_POOL% 2". Names without a known word, such as those of LUNs, and "" come back unchanged. The
// words must match those in NameOfUIId, trailing space included.
std::string ActionLog::L10nReferenceName(const std::string& name) {
  static const std::pair<const char*, const char*> kWords[] = {
      {"Volume ", "%_VOLUME% "}, {"Storage Pool ", "%_POOL% "}, {"SSD Cache ", "%_SSDCACHE% "}};
  for (const auto& [word, placeholder] : kWords) {
    if (name.rfind(word, 0) == 0) return placeholder + name.substr(std::string(word).size());
  }
  return name;
}

std::string ActionLog::PoolNameList(QLIBSZLIST* const& pools) { return PoolNameListText(pools, true); }

std::string ActionLog::L10nPoolNameList(QLIBSZLIST* const& pools) { return PoolNameListText(pools, false); }

// The inverse of the overload below, found by comparing text with the name of each task, so "RAID
// 5" gives SPACE_TASK_MIGRATE_RAID5. The match is exact; other text, including "", gives
// SPACE_TASK_NONE.
_space_building_task_ ActionLog::MigrateType(const std::string& text) {
  for (_space_building_task_ task :
       {SPACE_TASK_MIGRATE_RAID1, SPACE_TASK_MIGRATE_RAID5, SPACE_TASK_MIGRATE_RAID6, SPACE_TASK_MIGRATE_ZQV2}) {
    if (text == MigrateType(task)) return task;
  }
  return SPACE_TASK_NONE;
}

std::string ActionLog::MigrateType(const _space_building_task_& task) {
  switch (task) {
    case SPACE_TASK_MIGRATE_RAID1: return "RAID 1";
    case SPACE_TASK_MIGRATE_RAID5: return "RAID 5";
    case SPACE_TASK_MIGRATE_RAID6: return "RAID 6";
    case SPACE_TASK_MIGRATE_ZQV2: return "ZQV-2";
    default: ZLOG(LOG_ERR, "Bad Migrate Type %d", static_cast<int>(task)); return "";
  }
}

std::string ActionLog::DeviceType(const CREATE_SPACE_INPUT& input) {
  return DeviceType(input.devType, input.raidType, input.disks);
}

// devType is decided before raidType, so a ZQV or basic device ignores its RAID level. The drive
// list must not be null even then, though its count matters only for RAID 1.
std::string ActionLog::DeviceType(_space_dev_type_ devType, _tag_raid_type_ raidType, QLIBSZLIST* drives) {
  if (!drives) {
    ZLOG(LOG_ERR, "No disks to decide device type");
    return "";
  }
  if (devType == SPACE_DEV_ZQV) return "ZQV";
  if (devType == SPACE_DEV_BASIC) return "Basic";
  switch (raidType) {
    case RAID_TYPE_0: return "RAID 0";
    // A RAID 1 with one drive has no mirror, so it is reported as "Basic"; with two drives it is
    // "RAID 1".
    case RAID_TYPE_1: return QLIBCSzListCount(drives) == 1 ? "Basic" : "RAID 1";
    case RAID_TYPE_5: return "RAID 5";
    case RAID_TYPE_6: return "RAID 6";
    case RAID_TYPE_10: return "RAID 10";
    case RAID_TYPE_LINEAR: return "JBOD";
    case RAID_TYPE_K6: return "RAID K6";
    default: break;
  }
  // Reached only for a RAID type the switch does not name; where this platform check is nonzero,
  // such a type counts as "Basic" and is no error.
  if (QLIBCIsVTMQ() != 0) return "Basic";
  ZLOG(LOG_ERR, "Bad Device Type %d", static_cast<int>(raidType));
  return "";
}

// ---- action operations ----

void ActionLog::DoDataScrubbing(const LOG_PARAMETER& param, const _space_info_* space) {
  // The name comes straight from the platform and not through ReferenceName. On failure the buffer
  // is emptied so that no partial text is logged, and the event still goes out with an empty name.
  char name[kScrubPoolNameSize] = {0};
  if (ZELOSpaceEnPoolNameGet(space, name, sizeof(name)) < 0) {
    ZLOG(LOG_ERR, "Failed to get storage pool ID: [%s]", space ? space->space_path : "");
    name[0] = '\0';
  }
  // Only the start has an event; calls at the end write nothing.
  Record(param, {0x13000119, 0, 0}, {name});
}

// The hot spare operations write events only: Record gets no tags, so no stage sends a
// notification.
void ActionLog::DeleteHotSpare(LOG_PARAMETER& param, const char* drive) {
  Record(param, {0x13000085, 0x13000086, 0x13000087}, {DiskID(drive)});
}

void ActionLog::AddHotSpare(LOG_PARAMETER& param, QLIBSZLIST* drives, QLIBSZLIST* pools) {
  // If any pool in the list cannot be found, the second text is "" and the event is still written.
  Record(param, {0x13000055, 0x13000056, 0x13000057}, {DiskID(drives), PoolNameList(pools)});
}

void ActionLog::EditHotSpare(LOG_PARAMETER& param, const char* drive, QLIBSZLIST* pools) {
  Record(param, {0x13000104, 0x13000105, 0x13000106}, {DiskID(drive), PoolNameList(pools)});
}

void ActionLog::MissingPoolAssemble(LOG_PARAMETER& param, int poolNumber, _space_dev_type_ devType,
                                    _tag_raid_type_ raidType, QLIBSZLIST* drives) {
  const std::string number = Decimal(poolNumber, kPoolNumberSize);
  Tags tags;
  tags.failed = "StgMgrMissingPoolAssembleFail";
  // Only the failed tag is set, so Record can return a negative value only after a failed assembly
  // whose notification could not be sent. That is why the message below can speak of a failure
  // without checking the stage.
  if (Record(param, {0x13000112, 0x13000113, 0x13000114}, {number, DeviceType(devType, raidType, drives)}, tags,
             {{"%POOL_ID%", number}}) < 0) {
    ZLOG(LOG_ERR, "Failed to send notification of assembled failed: storage pool %s", number.c_str());
  }
}

void ActionLog::OnlineAssemble(LOG_PARAMETER& param, int poolNumber, const CREATE_SPACE_INPUT& input) {
  const std::string number = Decimal(poolNumber, kPoolNumberSize);
  Tags tags;
  tags.failed = "StgMgrAssembePoolFail";
  // As in MissingPoolAssemble, a negative result implies the failed stage. The event also lists
  // the drives, which the notification leaves out.
  if (Record(param, {0x13000091, 0x13000092, 0x13000093}, {number, DeviceType(input), DiskID(input.disks)}, tags,
             {{"%POOL_ID%", number}}) < 0) {
    ZLOG(LOG_ERR, "Failed to send notification of assembled failed: detected pool %s", number.c_str());
  }
}

void ActionLog::OptimizePool(const LOG_PARAMETER& param, const std::string& path) {
  Record(param, {0x13000116, 0, 0}, {ReferenceName(path, SPACE_REF_STORAGE_POOL)});
}

void ActionLog::Create(const LOG_PARAMETER& param, const std::string& path, const CREATE_SPACE_INPUT& input) {
  // The reference type in the input decides how a path is named, so the name is not necessarily
  // that of a pool.
  const std::string name = ReferenceName(path, input.refType);
  QLIBSZLIST* drives = input.disks;
  Tags tags;
  tags.failed = "StgMgrCreatePoolFail";
  Record(param, {0x13000027, 0x13000001, 0x13000002}, {name, DeviceType(input), DiskID(drives)}, tags,
         {{"%POOL_NAME%", L10nReferenceName(name)}, {"%DISK_LIST%", L10nDiskID(drives)}});
}

void ActionLog::CreateOnPool(const LOG_PARAMETER& param, const std::string& path, const _space_reference_type_& kind,
                             const std::string& poolPath) {
  const std::string name = ReferenceName(path, kind);
  // The pool path is converted directly, without the space lookup PoolName does, so it must be the
  // pool's own path or its UI id.
  const std::string pool = ReferenceName(poolPath, SPACE_REF_STORAGE_POOL);
  Tags tags;
  tags.failed = "StgMgrCreateVolumeFail";
  Record(param, {0x13000039, 0x13000043, 0x13000044}, {name, pool}, tags,
         {{"%POOL_NAME%", L10nReferenceName(pool)}, {"%VOLUME_NAME%", L10nReferenceName(name)}});
}

void ActionLog::CreateSingleDiskVolume(const LOG_PARAMETER& param, const std::string& path, QLIBSZLIST* drives) {
  const std::string name = ReferenceName(path, SPACE_REF_VOLUME);
  Tags tags;
  tags.failed = "StgMgrCreateVolumeFail";
  // The failed tag is shared with CreateOnPool and gets the same two placeholders. There is no
  // pool here, so the localised drive list stands in for the pool's name.
  Record(param, {0x1300003A, 0x1300003B, 0x1300003C}, {name}, tags,
         {{"%POOL_NAME%", L10nDiskID(drives)}, {"%VOLUME_NAME%", L10nReferenceName(name)}});
}

void ActionLog::ExpandPoolChild(const LOG_PARAMETER& param, const std::string& path, _space_reference_type_ kind) {
  const std::string name = ReferenceName(path, kind);
  Tags tags;
  tags.done = "StgMgrExpandVolumeDone";
  tags.failed = "StgMgrExpandVolumeFail";
  // This is the one action whose failure notification is sent with a hyperlink.
  tags.failedWithHyperlink = true;
  Record(param, {0x13000018, 0x13000010, 0x13000011}, {name}, tags, {{"%VOLUME_NAME%", L10nReferenceName(name)}});
}

void ActionLog::Delete(LOG_PARAMETER& param, const std::string& path, const _space_reference_type_& kind) {
  const std::string name = ReferenceName(path, kind);
  Tags tags;
  tags.failed = "StgMgrDeleteSpaceFail";
  Record(param, {0x13000017, 0x13000006, 0x13000007}, {name}, tags, {{"%SPACE_NAME%", L10nReferenceName(name)}});
}

void ActionLog::Deactivate(LOG_PARAMETER& param, const std::string& path) {
  const std::string name = ReferenceName(path, SPACE_REF_STORAGE_POOL);
  Tags tags;
  tags.done = "StrMgrPoolDeactivateDone";
  tags.failed = "StrMgrPoolDeactivateFail";
  Record(param, {0x13000108, 0x13000109, 0x13000110}, {name}, tags, {{"%POOL_NAME%", L10nReferenceName(name)}});
}

void ActionLog::Repair(LOG_PARAMETER& param, const REPAIR_SPACE_INPUT& input) {
  Repair(param, input.spacePath, input.disks, input.fastRepair);
}

void ActionLog::Repair(LOG_PARAMETER& param, const std::string& path, QLIBSZLIST* drives, bool fastRepair) {
  const std::string pool = PoolName(path);
  Tags tags;
  tags.done = "StgMgrRepairPoolDone";
  tags.failed = "StgMgrRepairPoolFail";
  // A fast repair differs only in its start event; done and failed are shared. The UL suffixes are
  // needed because brace initialisation does not allow narrowing a run-time choice between int
  // values to unsigned long.
  Record(param, {fastRepair ? 0x1300000AUL : 0x13000008UL, 0x13000032, 0x13000009}, {pool, DiskID(drives)}, tags,
         {{"%POOL_NAME%", L10nReferenceName(pool)}});
}

void ActionLog::AutoRepair(LOG_PARAMETER& param, const REPAIR_SPACE_INPUT& input) {
  const std::string pool = PoolName(input.spacePath);
  QLIBSZLIST* drives = input.disks;
  Tags tags;
  // Automatic repairs also notify at the start, unlike the repairs requested through Repair.
  tags.start = "StgMgrAutoRepairStart";
  tags.done = "StgMgrAutoRepairDone";
  tags.failed = "StgMgrAutoRepairFail";
  Record(param, {0x13000124, 0x13000125, 0x13000126}, {pool, DiskID(drives)}, tags,
         {{"%POOL_NAME%", L10nReferenceName(pool)}, {"%DISK_NAME%", L10nDiskID(drives)}});
}

void ActionLog::ReplaceOneDrive(LOG_PARAMETER& param, const std::string& path, const REPLACE_DISK_INFO& drives) {
  const std::string& replaced = drives.src;
  const std::string& added = drives.dst;
  const std::string pool = PoolName(path);
  // The order is the added drive, the replaced drive, then the pool; swapping the first two would
  // reverse the meaning of the event.
  const Texts texts = {DriveIdText(added), DriveIdText(replaced), pool};
  const Values values = {{"%POOL_NAME%", L10nReferenceName(pool)},
                         {"%DISK_NAME%", L10nDiskID(added.c_str())},
                         {"%REPLACED_DISK_NAME%", L10nDiskID(replaced.c_str())}};
  // Record would ignore such a stage silently; this check adds the error message.
  if (!Started(param) && !Ended(param)) {
    ZLOG(LOG_ERR, "Error step: %d", param.stage);
    return;
  }
  Tags tags;
  tags.done = "StgMgrReplacePoolDone";
  tags.failed = "StgMgrReplacePoolFail";
  Record(param, {0x13000097, 0x13000098, 0x13000099}, texts, tags, values);
}

void ActionLog::Replace(LOG_PARAMETER& param, const REPLACE_SPACE_INPUT& input) {
  // Each pair gets its own event and notification, so two replacements that end well give two done
  // events. An empty list records nothing.
  for (const REPLACE_DISK_INFO& drives : input.replacements) ReplaceOneDrive(param, input.spacePath, drives);
}

void ActionLog::ExpandByAddDisk(const LOG_PARAMETER& param, const EXPAND_SPACE_INPUT& input) {
  ExpandByAddDisk(param, input.spacePath, input.disks);
}

void ActionLog::ExpandByAddDisk(const LOG_PARAMETER& param, const std::string& path, QLIBSZLIST* drives) {
  const std::string pool = PoolName(path);
  Tags tags;
  tags.done = "StgMgrExpandPoolDone";
  tags.failed = "StgMgrExpandPoolFail";
  Record(param, {0x13000033, 0x13000028, 0x13000029}, {pool, DiskID(drives)}, tags,
         {{"%POOL_NAME%", L10nReferenceName(pool)}});
}

void ActionLog::ExpandUnfinishedZQV(LOG_PARAMETER& param, EXPAND_UNFINISHED_ZQV_INPUT& input) {
  // The pool path wins when it is given; otherwise the pool is looked up from the space path.
  const std::string pool = PoolName(input.poolPath.empty() ? input.spacePath : input.poolPath);
  Tags tags;
  tags.done = "StgMgrExpandUnfinishedZQVDone";
  tags.failed = "StgMgrExpandUnfinishedZQVFail";
  Record(param, {0x1300005D, 0x1300005E, 0x1300005F}, {pool}, tags, {{"%POOL_NAME%", L10nReferenceName(pool)}});
}

void ActionLog::ExpandUnalloc(const LOG_PARAMETER& param, const std::string& path) {
  const std::string name = ReferenceName(path, SPACE_REF_STORAGE_POOL);
  Tags tags;
  tags.done = "StgMgrPoolExpandUnallocSizeDone";
  tags.failed = "StgMgrPoolExpandUnallocSizeFail";
  Record(param, {0x13000019, 0x13000010, 0x13000011}, {name}, tags, {{"%POOL_NAME%", L10nReferenceName(name)}});
}

void ActionLog::ConvertZQVToPool(LOG_PARAMETER& param, const CONVERT_ZQV_TO_POOL_INPUT& input) {
  ConvertZQVToPool(param, input.spacePath, input.disks);
}

void ActionLog::ConvertZQVToPool(LOG_PARAMETER& param, const std::string& path, QLIBSZLIST* drives) {
  const std::string pool = PoolName(path);
  const std::string driveList = DiskID(drives);
  Tags tags;
  tags.done = "StgMgrConvertMultiplePoolDone";
  tags.failed = "StgMgrConvertMultiplePoolFail";
  Texts texts = {pool};
  // The start event names the drives, while the done and failed events carry the pool alone.
  if (Started(param)) texts.push_back(driveList);
  Record(param, {0x13000079, 0x13000080, 0x13000081}, texts, tags, {{"%POOL_NAME%", L10nReferenceName(pool)}});
}

void ActionLog::Migrate(LOG_PARAMETER& param, const MIGRATE_SPACE_INPUT& input) {
  Migrate(param, input.spacePath, input.disks, input.migration);
}

void ActionLog::Migrate(LOG_PARAMETER& param, const std::string& path, QLIBSZLIST* drives,
                        _space_building_task_ task) {
  const std::string pool = PoolName(path);
  const std::string driveList = DiskID(drives);
  const std::string target = MigrateType(task);
  const Values poolValue = {{"%POOL_NAME%", L10nReferenceName(pool)}};
  // Adding a mirror has no target RAID level, so it has its own events and tags and lists the
  // drives instead. It must be handled before the level check below, which would reject it.
  if (task == SPACE_TASK_MIGRATE_ADD_MIRROR) {
    Tags tags;
    tags.done = "StgMgrPoolAddDiskDone";
    tags.failed = "StgMgrPoolAddDiskFail";
    Record(param, {0x13000016, 0x13000012, 0x13000013}, {pool, driveList}, tags,
           {poolValue[0], {"%DISK_LIST%", L10nDiskID(drives)}});
    return;
  }
  if (!IsRaidLevelMigration(task)) {
    ZLOG(LOG_ERR, "Other Migrate Type: %d", static_cast<int>(task));
    return;
  }
  Tags tags;
  tags.done = "StgMgrChangeRaidTypeDone";
  tags.failed = "StgMgrChangeRaidTypeFail";
  const Values values = {poolValue[0], {"%RAID_TYPE%", target}};
  // The choice of ids depends on the drive list, so a caller must pass a list that is empty, or
  // not empty, at both stages for start and end to match. Going to RAID 5 with one drive starts
  // with 0x13000020 and three texts; without drives it starts with 0x13000021 and two.
  if (QLIBCSzListCount(drives) > 0) {
    Record(param, {0x13000020, 0x13000045, 0x13000046}, {pool, target, driveList}, tags, values);
  } else {
    Record(param, {0x13000021, 0x13000047, 0x13000048}, {pool, target}, tags, values);
  }
}

void ActionLog::CancelCreate(LOG_PARAMETER& param, const std::string& path, const _space_reference_type_& kind) {
  const std::string name = ReferenceName(path, kind);
  Tags tags;
  tags.failed = "StgMgrCreateCancelFail";
  Record(param, {0x13000022, 0x13000041, 0x13000042}, {name}, tags, {{"%SPACE_NAME%", L10nReferenceName(name)}});
}

void ActionLog::MountFlashcache(LOG_PARAMETER& param, _space_info_* space, bool readWrite) {
  // A null space gives an empty volume name, and the event is still written.
  const std::string volume = space ? ReferenceName(space->reference_path, space->ref_type) : "";
  const Values values = {{"%VOLUME_NAME%", L10nReferenceName(volume)}};
  Tags tags;
  tags.failed = "StgMgrMountSSDROCacheFail";
  // Only units that report write cache support log the mode and tell the two failure tags apart.
  // On others readWrite is ignored, the read-only tag stays, and a separate set of events carries
  // the volume alone.
  if (QLIBCSupportGet("support_write_cache") != 0) {
    if (readWrite) tags.failed = "StgMgrMountSSDRWCacheFail";
    Record(param, {0x13000067, 0x13000068, 0x13000069}, {readWrite ? "read-write" : "read", volume}, tags, values);
    return;
  }
  Record(param, {0x13000049, 0x13000050, 0x13000051}, {volume}, tags, values);
}

void ActionLog::RepairFlashcache(LOG_PARAMETER& param, const char* cachePath, QLIBSZLIST* drives) {
  // A null path becomes "", which ReferenceName turns into an empty name without a conversion.
  const std::string cache = ReferenceName(cachePath ? cachePath : "", SPACE_REF_SSD_CACHE);
  Tags tags;
  tags.done = "StgMgrRepairCacheDone";
  tags.failed = "StgMgrRepairCacheFail";
  Record(param, {0x13000063, 0x13000064, 0x13000065}, {cache, DiskID(drives)}, tags,
         {{"%CACHE_NAME%", L10nReferenceName(cache)}});
}

void ActionLog::AutoRepairFlashcache(LOG_PARAMETER& param, const char* cachePath, QLIBSZLIST* drives) {
  const std::string cache = ReferenceName(cachePath ? cachePath : "", SPACE_REF_SSD_CACHE);
  Tags tags;
  tags.start = "StgMgrAutoRepairCacheStart";
  tags.done = "StgMgrAutoRepairCacheDone";
  tags.failed = "StgMgrAutoRepairCacheFail";
  Record(param, {0x13000127, 0x13000128, 0x13000129}, {cache, DiskID(drives)}, tags,
         {{"%CACHE_NAME%", L10nReferenceName(cache)}, {"%DISK_NAME%", L10nDiskID(drives)}});
}

void ActionLog::UnmountFlashcache(LOG_PARAMETER& param, _space_info_* space) {
  const std::string volume = space ? ReferenceName(space->reference_path, space->ref_type) : "";
  Tags tags;
  tags.failed = "StgMgrUnmountSSDCacheFail";
  Record(param, {0x13000052, 0x13000053, 0x13000054}, {volume}, tags, {{"%VOLUME_NAME%", L10nReferenceName(volume)}});
}

void ActionLog::VolumeRWTransfer(const LOG_PARAMETER& param, const std::string& volumePath) {
  // The event carries the bare number, such as "3", while the notification gets the full localised
  // name. A result of 0 or less counts as a path without a volume number.
  const int id = ZELOVolIDParse(volumePath.c_str());
  std::string number;
  if (id > 0) {
    number = Decimal(id, kVolumeNumberSize);
  } else {
    ZLOG(LOG_ERR, "Failed to get volume id of %s", volumePath.c_str());
    // The fallback logs the start of the path itself, cut to 15 characters, the same limit Decimal
    // has with this size.
    number = volumePath.substr(0, kVolumeNumberSize - 1);
  }
  Tags tags;
  tags.done = "volume_transfer_rw_notify_success";
  tags.failed = "volume_transfer_rw_notify_fail";
  Record(param, {0x116000EA, 0x116000EB, 0x116000EC}, {number}, tags,
         {{"%VOLUME_NAME%", L10nReferenceName(ReferenceName(volumePath, SPACE_REF_VOLUME))}});
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
