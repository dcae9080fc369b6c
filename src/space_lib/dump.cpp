// The space object of every listing: ids, paths, layout, sizes, status, progress, abilities,
// scrubbing and missing-member facts of one space.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "space_status/listing_scope.h"
#include "space_status/pool_children.h"
#include "space_status/space_status.h"
#include "space_status/status_priority.h"
#include "space_status/table_entry.h"
#include "space_status/summary_suggestions.h"
#include "util/log.h"
#include "zelo/flashcache.h"
#include "zelo/hotspare.h"
#include "zelo/qlibc.h"
#include "zelo/space_condition.h"
#include "zelo/space_health.h"
#include "zelo/space_listing.h"
#include "zelo/volume_create.h"
#include "zelo/webutils.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using MetaHolder = std::unique_ptr<_space_meta_, decltype(&ZELOSpaceMetaFree)>;

constexpr const char* kTrimMarkerDir = "/run/space/ssd_trimming";
constexpr int kTrimState = 2;
constexpr int kTrimTask = 24;
constexpr unsigned int kEpochVaultLayer = 2;
constexpr int kPathSize = 4096;
constexpr int kIdSize = 1024;
constexpr int kScrubbingTextSize = 64;
constexpr int kIncompatible = 2;

// One side is made a std::string so that the text is compared; comparing the two members directly
// would compare addresses.
bool IsOwnPool(const _space_info_& space) { return std::string(space.space_path) == space.pool_path; }

// A running TRIM shows in the space as a background task of its own (state 2, task 24), so the
// status, progress and abilities computed from the record see it. True when it marked one.
bool MarkRunningTrim(_space_info_& space) {
  // A space still being created keeps its creation task, which the TRIM values would otherwise
  // overwrite.
  if (space.building_task == SPACE_TASK_CREATE) return false;
  char marker[kPathSize] = "";
  if (ZELOSpaceFilePathGen(kTrimMarkerDir, space.pool_path, marker, sizeof(marker)) < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to generate trim record path of %s. ", space.pool_path);
    // A failed call may have left part of a path in the buffer. Emptying it makes the next test
    // return false instead of looking for a wrong file.
    marker[0] = '\0';
  }
  if (!marker[0] || QLIBCFileExist(marker) != 1) return false;
  // The task is written both to the record and to its nested status, so that code reading either
  // of them sees the TRIM.
  space.state = kTrimState;
  space.building_task = static_cast<_space_building_task_>(kTrimTask);
  space.status.build_type = SPACE_BUILD_BACKGROUND;
  space.status.building_task = kTrimTask;
  return true;
}

bool IsEpochVault(const _space_info_* space) {
  unsigned int layers = 0;
  if (ZELOVSpaceLayerNumGet(space, &layers) < 0) {
    ZLOG_PERR(LOG_ERR, "Fail to get vspace layer number. ");
    layers = 0;
  }
  // The number is tested as a set of bits, not compared: 3 (1 + 2) and 2 give true, 1 gives false.
  // A failed query was set to 0 above and so gives false.
  return (layers & kEpochVaultLayer) != 0;
}

// Returns 0 when the platform cannot tell the size; failure is the text that starts the log line,
// so that the disk and spare queries stay distinguishable in the log.
unsigned long long MinimalSize(const _space_info_* space, int kind, const char* failure) {
  _space_min_disk_size_req_ request{space, kind, 0};
  if (ZELOSpaceMinDiskSizeGet(&request) < 0) {
    ZLOG(LOG_ERR, "%s: [%s]", failure, space->space_path);
    return 0;
  }
  return request.size;
}

void AddDriveSizes(const _space_info_* space, Json::Value& out) {
  unsigned long long minimalDisk = 0;
  unsigned long long minimalSpare = 0;
  unsigned long long maximalDisk = 0;
  // The disk sizes are asked for when the platform answers exactly 0, not acting. While an
  // operation runs, or when that query fails, both stay 0. The spare size below does not depend on
  // this test.
  if (ZELOSpaceIsActing(space, nullptr) == 0) {
    minimalDisk = MinimalSize(space, SPACE_MIN_SIZE_DISK, "Failed to get minial disk size of space");
    if (ZELOSpaceMaxDiskSizeGet(space, &maximalDisk) < 0) {
      ZLOG(LOG_ERR, "Failed to get maximal disk size of space [%s]", space->reference_path);
      maximalDisk = 0;
    }
  }
  if (ZELOHotSpareIsSpaceSupportHotspare(space) == 1)
    minimalSpare = MinimalSize(space, SPACE_MIN_SIZE_SPARE, "Failed to get minial spare size of space");
  out["minimal_disk_size"] = Space::ToJsonSize(minimalDisk);
  out["minimal_spare_size"] = Space::ToJsonSize(minimalSpare);
  out["maximal_disk_size"] = Space::ToJsonSize(maximalDisk);
}

// The id (and description) the space's metadata gives it, else the id of its build file.
void AddMetaIdentity(const _space_info_* space, Json::Value& out) {
  _space_meta_filter_ filter{};
  filter.space_path = space->space_path;
  _space_meta_* raw = nullptr;
  const int count = ZELOSpaceMetaEnum(&filter, &raw);
  // The holder owns the list before count is looked at, so the error return and the normal ones
  // free it alike.
  MetaHolder meta(raw, &ZELOSpaceMetaFree);
  // On this path neither "id" nor "desc" is written, which is why DumpSpace tests for "id" before
  // it derives the numeric id.
  if (count < 0) {
    ZLOG_PERR(LOG_ERR, "Get space meta data error: ");
    return;
  }
  if (count > 0 && meta) {
    // An id that is already in out wins. ToJsonIDandDesc relies on this in the volume form, where
    // it stores the UI id before calling here.
    if (!out.isMember("id")) out["id"] = meta->id;
    out["desc"] = meta->desc;
    return;
  }
  // The results of both lookups are ignored because the buffer tells the outcome: it starts empty,
  // and an empty one after the space path leads to a second try with the reference path. If that
  // finds nothing either, "id" becomes an empty string.
  char id[kIdSize] = "";
  (void)STORAGE_WEBUTILS::Volume::FindSpaceIDForBuildFile(space->space_path, id, sizeof(id));
  if (!id[0]) (void)STORAGE_WEBUTILS::Volume::FindSpaceIDForBuildFile(space->reference_path, id, sizeof(id));
  if (!out.isMember("id")) out["id"] = id;
}

void AddVolumeDescription(const _space_info_* space, Json::Value& out) {
  _space_meta_* raw = nullptr;
  // "vol_desc" is written when metadata was found; otherwise the key stays out of the object.
  if (ZELOSpaceMetaGet(space, &raw) == 0 && raw) out["vol_desc"] = raw->vol_desc;
  ZELOSpaceMetaFree(raw);
}

struct Scrubbing {
  std::string status;
  // The times are kept as decimal text because the configuration delivers text. "0" stands until a
  // value is read, so a space without scrubbing data reports 0 for both times.
  std::string nextStart = "0";
  std::string lastRun = "0";
  bool scheduled = false;
};

// Returns the text stored under key, or start when it cannot be read. The callers pass the field's
// present value as start, so a failed read leaves that field unchanged.
std::string SectionValue(const char* section, const char* key, const std::string& start) {
  char text[kScrubbingTextSize] = "";
  if (ZELOSpaceDataScrubbingGetSectionValue(section, key, text, sizeof(text)) < 0) {
    ZLOG(LOG_ERR, "Scrubbing:Failed to get value of key '%s' of section '%s'", key, section);
    return start;
  }
  return text;
}

Scrubbing ReadScrubbing(const _space_info_* space) {
  Scrubbing scrubbing;
  // Scrubbing is looked up for a space that is its own pool, is no SSD cache and is not being
  // created. Others get the defaults: empty status, both times "0", not scheduled.
  if (!IsOwnPool(*space) || space->ref_type == SPACE_REF_SSD_CACHE || space->building_task == SPACE_TASK_CREATE)
    return scrubbing;
  char status[kScrubbingTextSize] = "";
  if (ZELOSpaceDataScrubbingStatusGet(space, status, sizeof(status)) < 0)
    ZLOG(LOG_ERR, "Scrubbing:Failed to get scrubbing status of space '%s'", space->space_path);
  else
    scrubbing.status = status;
  // The next start comes from one general section shared by the spaces, while the last run below
  // comes from the section named after this space's path.
  scrubbing.nextStart = SectionValue("ScrubbingGeneral", "schedulenextstarttime", scrubbing.nextStart);
  scrubbing.lastRun = SectionValue(space->space_path, "scrubbingtimestamp", scrubbing.lastRun);
  scrubbing.scheduled = ZELOSpaceDataScrubbingIsScheduled(space) != 0;
  return scrubbing;
}

// strtol stops at the first character that is no digit, so "1700abc" gives 1700, and text without
// a leading number gives 0 without an error.
Json::Int64 DecimalOf(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

void AddMissingMembers(const _space_info_* space, Json::Value& out) {
  out["uuid"] = space->uuid;
  const MissingSpace record = SpaceStatus::TableEntryOf(space->uuid);
  // Without a valid table entry the same three keys are still written, with false and an empty
  // array, so a reader finds them in either case.
  if (!record.IsValid()) {
    out["can_assemble"] = false;
    out["show_assemble_btn"] = false;
    out["missing_drives"] = Json::Value(Json::arrayValue);
    return;
  }
  const bool show = record.CanShowAssembleBtn();
  // The && keeps the two answers consistent: can_assemble cannot be true while the button is
  // hidden, and the online check is not made for a hidden button.
  out["can_assemble"] = show && record.CanOnlineAssemble();
  out["show_assemble_btn"] = show;
  out["missing_drives"] = record.ToJsonMissingDrives();
}

void AddStatus(const Json::Value& status, Json::Value& out) {
  // status is const here, so a missing "summary_status" reads as null and becomes an empty string
  // instead of being added. The same word then goes out under two keys and decides is_actioning.
  const std::string summary = status["summary_status"].asString();
  out["space_status"] = status;
  out["summary_status"] = summary;
  out["status"] = summary;
  out["is_actioning"] = StatusPriority::IsStatusForegroundActing(summary);
}

void AddScrubbing(const _space_info_* space, const Scrubbing& scrubbing, Json::Value& out) {
  out["scrubbingStatus"] = scrubbing.status;
  out["is_scheduled"] = scrubbing.scheduled;
  out["last_done_time"] = DecimalOf(scrubbing.lastRun);
  out["next_schedule_time"] = DecimalOf(scrubbing.nextStart);
  out["is_backgroundbuilding"] = ZELOSpaceIsBuildingBackground(space) == 1;
}

// The layout word, and the space path of a space that is its own pool.
void AddLayout(const _space_info_* space, Json::Value& out) {
  // A space that lives in a pool is reported as "multiple" whatever its own type, and gets no
  // space_path key.
  if (!IsOwnPool(*space)) {
    out["raidType"] = "multiple";
    return;
  }
  out["space_path"] = space->space_path;
  switch (space->ref_type) {
    case SPACE_REF_STORAGE_POOL: out["raidType"] = "multiple"; break;
    case SPACE_REF_VOLUME:
    case SPACE_REF_ISCSI:
    case SPACE_REF_UNUSED: out["raidType"] = "single"; break;
    // A type not listed above, such as an SSD cache, gets no raidType key.
    default: break;
  }
}

// What only the pool form carries: the arrays, the drive sizes a repair or spare needs, and
// the drives that could serve as its spares.
void AddPoolFacts(Space& self, const _space_info_* space, Json::Value& out) {
  self.ToJsonRaidInfo(space, out);
  // A dump for the MIB ends after the arrays, which saves the size and spare queries and leaves
  // their keys out.
  if (self.IsDumpByMIB()) return;
  AddDriveSizes(space, out);
  Json::Value spares(Json::arrayValue);
  // Without a RAID list there is nothing to match drives against, and "spares" goes out as an
  // empty array.
  if (space->raid_list) self.ToJsonSuitableSpare(space, space->raid_list, false, spares);
  out["spares"] = spares;
}

// The UI id of the volume the SSD cache space serves, "" when no configuration names one:
// asked by the cache's own UUID, so that a dump costs its one cache whatever the unit holds.
std::string ServedVolumeId(const _space_info_* cache) {
  FlashCacheConfigQuery query{};
  query.kind = FLASHCACHE_QUERY_BY_CACHE_UUID;
  std::snprintf(query.key, sizeof(query.key), "%s", cache->uuid);
  FlashCacheConfig* raw = nullptr;
  const int found = ZELOFlashCacheConfigGet(&query, &raw);
  // Frees the whole list on the early return inside the loop too; the returned id is built before
  // the list goes.
  const std::unique_ptr<FlashCacheConfig, decltype(&ZELOFlashCacheConfigFree)> configs(raw, &ZELOFlashCacheConfigFree);
  if (found < 0) ZLOG(LOG_ERR, "Fail to get SSD cache config");
  for (const FlashCacheConfig* config = configs.get(); config; config = config->next) {
    // The answer to the UUID query is a list, so the entry must also name this cache's path before
    // its volume is taken.
    if (std::string(config->cache_path) == cache->space_path)
      return StorageUtil::ToUISpaceID(SPACE_REF_VOLUME, config->reference_path);
  }
  return "";
}

// The UI id of what the space belongs to: its pool, the volume an SSD cache serves, else the
// space itself.
std::string PoolPathId(const _space_info_* space, bool supportWriteCache) {
  // The order of the cases matters: a space inside a pool is answered with the pool's id before
  // its own type is looked at.
  if (!IsOwnPool(*space)) return Space::ListedUISpaceID(SPACE_REF_STORAGE_POOL, space->pool_path);
  // The type is tested as a bit here. When write cache is not supported, a cache falls through to
  // the last line and gets the id made from its own path.
  if (supportWriteCache && (space->ref_type & SPACE_REF_SSD_CACHE)) return ServedVolumeId(space);
  return StorageUtil::ToUISpaceID(SPACE_REF_VOLUME, space->space_path);
}

}  // namespace

// out is input as well as output: a true "dumpVol" in it selects the volume form, which leaves out
// drives and pool facts. Returns false for a null space and leaves out untouched; failed queries
// further down do not make it false.
bool Space::DumpSpace(const _space_info_* space, Json::Value& out) {
  if (!space) return false;
  // The unit is judged once for all the children the abilities, the status and the advice look at.
  const SpaceStatus::ListingScope listing;
  // The listing judges a copy: what it records of a running TRIM must not reach later
  // operations on this Space's own record.
  _space_info_ record = *space;
  // The copy is cut from its list so that a walk starting at it ends with this space. The struct
  // alone was copied: what its pointers lead to is still shared with the original and must not be
  // changed through the copy.
  record.next = nullptr;
  const bool trimming = MarkRunningTrim(record);
  const _space_info_* copy = &record;
  // Without a TRIM to show, a volume or LUN is judged as the listing judged it for its pool.
  const _space_info_* judged = trimming ? copy : SpaceStatus::ListingRecordOf(record);

  // Asking a non-const Json::Value for a missing key adds it as null. The removeMember at the end
  // drops that entry as well as a real flag, so "dumpVol" does not reach the reader.
  const bool volumeForm = out["dumpVol"].isBool() && out["dumpVol"].asBool();
  Json::Value disks(Json::arrayValue);
  Json::Value cacheDisks(Json::arrayValue);
  // In the volume form both arrays stay empty, but they are still written below, so the keys exist
  // in both forms.
  if (!volumeForm) {
    ToJsonDisks(disks, copy);
    ToJsonCacheDisks(cacheDisks, copy);
  }

  out["epochvault"] = IsEpochVault(copy);
  if (copy->ref_type == SPACE_REF_VOLUME) {
    Json::Value trim(Json::objectValue);
    ToJsonSsdTrim(trim, copy);
    out["ssd_trim"] = trim;
  }
  if (!volumeForm) AddPoolFacts(*this, copy, out);

  AddLayout(copy, out);
  // Must come before the numeric id below, which is derived from the "id" this call may store.
  ToJsonIDandDesc(copy, volumeForm, out);
  out["pool_path"] = PoolPathId(copy, supportWriteCache_);
  const bool named = out.isMember("id") && out["id"].isString();  // no null "id" made by asking
  // Without a string id a null pointer is passed on, so that case stays distinct from an empty id.
  out["num_id"] = StorageUtil::ToUISpaceNumID(named ? out["id"].asCString() : nullptr);
  out["device_type"] = ToJsonDevType(copy);

  Json::Value canDo(Json::objectValue);
  Json::Value vspaceCanDo(Json::objectValue);
  Json::Value status(Json::objectValue);
  Json::Value progress(Json::objectValue);
  Json::Value suggestions(Json::arrayValue);
  Json::Value dataScrubbing(Json::objectValue);
  ToJsonSpaceCanDo(canDo, copy);
  ToJsonVSpaceCanDo(vspaceCanDo, copy);
  // This call takes judged while its neighbours take copy. With a TRIM marked, the two are the
  // same record, and the status shows the TRIM.
  ToJsonSpaceStatusAndProgress(judged, volumeForm, status, progress);
  ToJsonSuggestions(suggestions, copy);
  ToJsonSpaceScrubbing(dataScrubbing, copy);
  const Scrubbing scrubbing = ReadScrubbing(copy);

  AddMissingMembers(copy, out);
  out["drive_type"] = copy->drive_type;
  out["container"] = ToJsonSpaceContainer(copy);
  out["progress"] = progress;
  out["can_do"] = canDo;
  out["vspace_can_do"] = vspaceCanDo;
  out["disks"] = disks;
  out["cache_disks"] = cacheDisks;
  out["suggestions"] = suggestions;
  out["disk_failure_number"] = GetSpaceDiskFailureCount(copy);
  out["limited_disk_number"] = copy->limited_disk_num;
  out["cacheStatus"] = "";
  AddStatus(status, out);
  AddScrubbing(copy, scrubbing, out);
  out["data_scrubbing"] = dataScrubbing;
  // The volume form carries this key for basic devices alone. An answer of 2 gives false; other
  // answers, such as 0 or 1, give true.
  if (!volumeForm || copy->dev_type == SPACE_DEV_BASIC)
    out["compatibility"] = ZELOSpacePoolDiskCompatibleGet(copy) != kIncompatible;
  out.removeMember("dumpVol");
  return true;
}

// Chooses the id by the type of the space. A cache has a fixed id, a volume or LUN inside a pool
// gets its own UI id, and a space that is its own pool takes its id from metadata or build file.
// An unknown type gets none.
void Space::ToJsonIDandDesc(const _space_info_* space, bool volumeForm, Json::Value& out) {
  switch (space->ref_type) {
    case SPACE_REF_SSD_CACHE: out["id"] = "ssd_cache"; return;
    case SPACE_REF_VOLUME:
    case SPACE_REF_ISCSI: {
      AddVolumeDescription(space, out);
      if (!IsOwnPool(*space)) {  // a consumer of a pool: its own UI id
        out["id"] = ToJsonID(space);
        return;
      }
      const std::string id = STORAGE_WEBUTILS::Volume::ToUISpaceID(space->ref_type, space->reference_path);
      // Must precede AddMetaIdentity, which fills in "id" if it is missing. In the volume form the
      // UI id therefore stays, and in the pool form the id from the metadata is used; deploy_path
      // holds the UI id in both.
      if (volumeForm) out["id"] = id;
      out["deploy_path"] = id;
      AddMetaIdentity(space, out);
      return;
    }
    case SPACE_REF_STORAGE_POOL:
    case SPACE_REF_UNUSED: AddMetaIdentity(space, out); return;
    default: return;
  }
}

std::string Space::ToJsonID(const _space_info_* space) { return space ? StorageUtil::ToUISpaceID(space) : ""; }

namespace {
// Ids already converted within one listing scope. The type is part of the key because the
// conversion depends on it as well as on the path.
struct ListedIds {
  std::map<std::pair<int, std::string>, std::string> byTypeAndPath;
};
}  // namespace

std::string Space::ListedUISpaceID(_space_reference_type_ type, const std::string& path) {
  // Outside a listing scope there is no memo, and the id is converted anew at each call.
  ListedIds* memo = SpaceStatus::ListingScope::Memo<ListedIds>();
  if (!memo) return StorageUtil::ToUISpaceID(type, path.c_str());
  // try_emplace inserts an empty string for a new key and leaves an existing entry alone. The
  // conversion thus runs once per key: a second volume of the same pool finds added false and
  // reuses the stored id.
  const auto [entry, added] = memo->byTypeAndPath.try_emplace({static_cast<int>(type), path});
  if (added) entry->second = StorageUtil::ToUISpaceID(type, path.c_str());
  return entry->second;
}

std::string Space::ToJsonDevType(const _space_info_* space) { return StorageUtil::GetRaidTypeStr(space); }

std::string Space::ToJsonSpaceContainer(const _space_info_* space) {
  if (!space) return "";
  switch (space->container) {
    case SPACE_CTN_INTERNAL: return "internal";
    case SPACE_CTN_EBOX: return "ebox";
    case SPACE_CTN_CROSS: return "cross";
    default: return "";
  }
}

std::string Space::ToJsonSpaceType(_space_reference_type_ type) {
  switch (type) {
    case SPACE_REF_VOLUME: return "volume";
    case SPACE_REF_ISCSI: return "iscsi";
    case SPACE_REF_STORAGE_POOL: return "storage_pool";
    case SPACE_REF_SSD_CACHE: return "ssd_cache";
    case SPACE_REF_UNUSED: return "unused";
    default: return "";
  }
}

std::string Space::ToJsonRAIDLevel(const _tag_raid_info_* raid) {
  if (!raid) return "";
  switch (raid->level) {
    case RAID_TYPE_0: return "raid_0";
    // A RAID 1 designed for one drive is shown as "basic". The designed count decides, not the
    // drives present, so a two-drive mirror that lost one drive is still "raid_1".
    case RAID_TYPE_1: return raid->designed_disk_count == 1 ? "basic" : "raid_1";
    // The spare suffix exists for RAID 5 alone and needs at least one member in the spare state.
    case RAID_TYPE_5: return RAIDDiskCount(raid->members, RAID_DISK_SPARE) > 0 ? "raid_5+spare" : "raid_5";
    case RAID_TYPE_6: return "raid_6";
    case RAID_TYPE_10: return "raid_10";
    case RAID_TYPE_LINEAR: return "raid_linear";
    case RAID_TYPE_K6: return "raid_k6";
    default: return "";
  }
}

std::string Space::RAIDStatusToString(_tag_raid_disk_state_ state) {
  switch (state) {
    case RAID_DISK_NORMAL: return "normal";
    case RAID_DISK_FAILED: return "failed";
    case RAID_DISK_CRASHED: return "crashed";
    case RAID_DISK_REBUILD: return "rebuild";
    case RAID_DISK_SPARE: return "spare";
    default: return "none";
  }
}

std::string Space::ToJsonCacheMode(FlashCacheWriteType mode) {
  // The cast lets the cases be plain numbers, among them -1. A value outside -1 to 5 gives an
  // empty string.
  switch (static_cast<int>(mode)) {
    case -1: return "unknown";
    case 0: return "through";
    case 1: return "back";
    case 2: return "around";
    case 3: return "none";
    case 4: return "bypass";
    case 5: return "crash";
    default: return "";
  }
}

std::string Space::ToJsonSize(unsigned long long size) { return StorageUtil::StrSize(size); }

std::string Space::GetUnallocSize(unsigned long long bytes, StorageUtil& util) {
  // The shift divides by 2^30 and drops the rest: 1610612736 bytes (1.5 GiB) shows as 1, and
  // anything below 1 GiB as 0.
  return std::to_string(bytes >> 30) + " " + util.GetString().Text("size_gb", "");
}

std::string Space::GetUnallocSize(const std::string& bytes, StorageUtil& util) {
  unsigned long long value = 0;
  const char* end = bytes.data() + bytes.size();
  // A text that is no unsigned decimal number (or one out of range) counts as no room.
  if (bytes.empty() || std::from_chars(bytes.data(), end, value).ptr != end) value = 0;
  return GetUnallocSize(value, util);
}

void Space::ToJsonSpaceStatusAndProgress(const _space_info_* space, bool volumeForm, Json::Value& status,
                                         Json::Value& progress) {
  // One call computes status and progress together, so both describe the same judgement and the
  // work is done once.
  Json::Value both(Json::objectValue);
  SpaceStatus::DumpSpaceStatus(space, volumeForm, both);
  status = both["status"];
  progress = both["progress"];
}

// For callers that need the status alone; the progress is computed along with it and dropped.
Json::Value Space::ToJsonSpaceStatus(const _space_info_* space, bool volumeForm) {
  Json::Value status;
  Json::Value progress;
  ToJsonSpaceStatusAndProgress(space, volumeForm, status, progress);
  return status;
}

void Space::ToJsonSuggestions(Json::Value& out, const _space_info_* space) {
  SpaceCondition::GetSummarySuggestions(space, out);
}

int Space::GetStatusPriority(const std::string& name) { return StatusPriority::GetStatusPriority(name); }

bool Space::IsStatusAbnormal(const std::string& name) { return StatusPriority::IsStatusAbnormal(name); }

}  // namespace ZELO::QMX::STORAGE_MANAGER
