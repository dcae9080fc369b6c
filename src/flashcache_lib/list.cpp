// The SSD-cache list: the present caches in the order of the space list, then the configured
// caches whose SSD space is missing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "flashcache_lib/config_query.h"
#include "flashcache_lib/counters_file.h"
#include "flashcache_lib/flashcache_lib.h"
#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "space_status/listing_scope.h"
#include "space_status/space_status.h"
#include "space_status/table_entry.h"
#include "util/log.h"
#include "zelo/buildfile.h"
#include "zelo/ha.h"
#include "zelo/raid.h"
#include "zelo/space.h"
#include "zelo/volume_facts.h"
#include "zelo/webutils.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using BuildHolder = std::unique_ptr<_space_build_obj_, decltype(&ZELOSpaceBuildFileObjFree)>;
using TextHolder = std::unique_ptr<char, decltype(&std::free)>;
using StatHolder = std::unique_ptr<FLASHCACHE_STAT*, decltype(&ZELOFlashCacheStatFree)>;

// GetCacheInfoAsCacheLoaded multiplies the used block count by one of these two sizes: 1000 used
// blocks are 4,096,000 bytes in a version 0 cache and 65,536,000 bytes in one of another version.
constexpr unsigned long long kVersion0BlockSize = 4096;
constexpr unsigned long long kBlockSize = 65536;
// A bit mask rather than a count: flags of 6 contain it, flags of 5 do not.
constexpr int kHashMappingFlag = 2;
// The platform's building tasks and step of an SSD-cache space that the list tells apart.
constexpr _space_building_task_ kTaskMount = SPACE_TASK_CREATE;
constexpr auto kTaskUnmount = static_cast<_space_building_task_>(3);
constexpr auto kTaskAssemble = static_cast<_space_building_task_>(16);
constexpr auto kUnmountedStep = static_cast<_space_building_step_>(18);

// A reference path naming a volume ("/volume1"); any other names an iSCSI LUN.
bool NamesVolume(const char* referencePath) { return std::strstr(referencePath, "/volume") != nullptr; }

// The path alone decides the reference type, so it must not be null: "/volume1" is converted as a
// volume, a path without "/volume" in it as an iSCSI LUN.
std::string UISpaceIdOf(const char* referencePath) {
  return ZELO::QMX::STORAGE_WEBUTILS::Volume::ToUISpaceID(NamesVolume(referencePath) ? SPACE_REF_VOLUME : SPACE_REF_ISCSI,
                                                          referencePath);
}

// The second call counts only when the first gives something other than 0, so a unit without HA
// passes whatever its node state.
bool IsActiveOrAlone() { return ZELOHAIsRunning() == 0 || ZELOHAIsActive() != 0; }

// "protectProgress": how far a loaded cache has written its dirty data back, -1 when it does
// not flush. A path without a device name counts as no progress: no null name reaches the
// platform.
Json::Value ProtectProgress(const FlashCacheConfig& c) {
  if (!c.loaded) return -1;
  // The device names are taken from local copies, so the const configuration stays as it is
  // whatever GetDevName does with its argument. The buffers have the size of their source fields,
  // which keeps a path from being cut.
  char ssd[sizeof(c.cache_path)], served[sizeof(c.space_path)];
  std::snprintf(ssd, sizeof(ssd), "%s", c.cache_path);
  std::snprintf(served, sizeof(served), "%s", c.space_path);
  const char* ssdName = StorageUtil::GetDevName(ssd);
  const char* servedName = StorageUtil::GetDevName(served);
  if (!ssdName || !servedName || !*ssdName || !*servedName) return -1;
  const float progress = ZELOFlashCacheGetFlushProgress(ssdName, servedName, 1);
  // A progress of exactly 0 is reported as -1, like a negative answer; 42.5 goes out as 42.5.
  return progress > 0.0F ? Json::Value(static_cast<double>(progress)) : Json::Value(-1);
}

// Both keys are written on every path. A passive HA node does not ask the platform and reports
// false twice, and a failed call is logged and leaves its own key false without stopping the
// other.
void FillMetadataCacheJson(const FlashCacheConfig& c, Json::Value& obj) {
  bool pinned = false, offered = false;
  if (IsActiveOrAlone()) {
    ZELO_VOLUME_CONF conf{};
    if (ZELOVolumeConfGet(c.reference_path, &conf) < 0)
      ZLOG(LOG_DEBUG, "Failed to get volume conf with [%s]", c.reference_path);
    else
      pinned = conf.pin_metadata != 0;
    int reason = 0;
    const int support = ZELOBtrfsMetadataCacheSupportCheckForCache(c.reference_path, &reason);
    if (support < 0) ZLOG(LOG_DEBUG, "Failed to check support metadata cache on %s", c.reference_path);
    offered = support == 1;
  }
  obj["metadataCache"] = pinned;
  obj["metadataCacheOptionShow"] = offered;
}

// Shared by present and missing caches, so it relies on the configuration alone and not on a
// space. The pointer must not be null. Keys already in obj are kept unless they are set again
// here.
void FillCacheConfigJson(const FlashCacheConfig* config, Json::Value& obj) {
  const FlashCacheConfig& c = *config;
  const bool volume = NamesVolume(c.reference_path);
  obj["version"] = c.version;
  obj["version_status"] =
      !volume ? "lun_old_version" : (ZELOFlashCacheIsLastestVersion(c.version) ? "vol_latest_version" : "vol_old_version");
  int flags = 0;
  // Version -1 skips the query; flags then stay 0 and "hash_mapping" comes out false.
  if (c.version != -1 && ZELOFlashCacheSupportFlagsGet(config, &flags) < 0)
    ZLOG(LOG_DEBUG, "Failed to get cache support flags");
  obj["hash_mapping"] = (flags & kHashMappingFlag) != 0;
  obj["id"] = c.id;
  obj["SSDPath"] = c.cache_path;
  obj["SSDUUID"] = c.ssd_uuid;
  obj["policy"] = c.policy;
  obj["mode"] = Flashcache::ConvertCacheModeToString(static_cast<FlashCacheWriteType>(c.mode));
  obj["loaded"] = c.loaded != 0;
  obj["mountSpaceId"] = UISpaceIdOf(c.reference_path);
  // With nothing behind the reference path, the id set just above is replaced by "-" and the
  // function leaves before the calls that hand that path to the platform. "protectProgress" is
  // therefore absent from such an entry.
  if (c.reference_missing) {
    obj["mountSpaceId"] = "-";
    obj["path"] = "-";
    for (const char* key : {"skipSeqIO", "maxDegradeFlush", "metadataCache", "metadataCacheOptionShow"}) obj[key] = false;
    return;
  }
  obj["path"] = c.reference_path;
  obj["skipSeqIO"] = c.skip_seq_io == 1;
  obj["maxDegradeFlush"] = c.degrade_flush == 1;
  obj["protectProgress"] = ProtectProgress(c);
  // A present cache that is not in the flush state leaves "can_do" as the caller had it.
  if (c.missing)
    obj["can_do"]["cancelDelete"] = false;
  else if (ZELOFlashCacheIsRemoveInFlushState(c.cache_path, 1))
    obj["can_do"]["cancelDelete"] = true;
  FillMetadataCacheJson(c, obj);
}

// Writes the same five figures as GetCacheInfoAsCacheLoaded, so a reader of the list finds the
// keys whether or not the cache shows live usage.
void FillBlankCacheUsageJson(Json::Value& obj) {
  obj["size"]["total"] = "0";
  obj["size"]["used"] = "0";
  obj["memory"] = "0";
  obj["hit_rate"] = "0";
  obj["hit_rate_write"] = "0";
}

// The cache shows live usage while it is loaded, what it serves is there, and its space is
// neither being created, assembled, nor deleted past the unmount step.
bool ShowsLiveUsage(const FlashCacheConfig& c, const _space_info_& r) {
  if (c.reference_missing || !c.loaded) return false;
  if (r.building_task == kTaskMount || r.building_task == kTaskAssemble) return false;
  // Under the unmount task live figures survive at kUnmountedStep alone; at any other step of that
  // task they are blanked.
  return !(r.building_task == kTaskUnmount && r.building_step != kUnmountedStep);
}

// The building task wins over the state of the RAID: a space being created says "mount" even while
// its RAID recovers. An assemble task has no word of its own and falls through to the RAID check,
// which looks at the first RAID of the list.
const char* TaskOf(const _space_info_& r) {
  if (r.building_task == kTaskMount) return "mount";
  if (r.building_task == kTaskUnmount) return "umount";
  int sync = 1;
  if (r.raid_list && RAIDSyncStatusGet(r.raid_list->md_path, &sync) < 0)
    ZLOG(LOG_DEBUG, "Failed to get raid sync status");
  return sync == RAID_SYNC_RECOVER ? "repair" : "none";
}

// What a cache space is listed from: the first configuration of its SSD UUID, else the first
// build record of its path. Looked up by key, so that the list costs what it lists.
class CacheSources {
 public:
  // emplace leaves an existing key alone, which is what makes the first configuration or build
  // record win over later duplicates. The maps point into both lists without owning them, so the
  // lists must outlive this object.
  CacheSources(FlashCacheConfig* configs, const _space_build_obj_* builds) {
    for (FlashCacheConfig* c = configs; c; c = c->next) configs_.emplace(c->ssd_uuid, c);
    for (const _space_build_obj_* b = builds; b; b = b->next) builds_.emplace(b->path, b);
  }
  // The null check belongs here because Find turns the key into a std::string, which must not be
  // built from a null pointer. BuildOf has no such check, so its path must not be null.
  FlashCacheConfig* ConfigOf(const char* uuid) const { return uuid ? Find(configs_, uuid) : nullptr; }
  const _space_build_obj_* BuildOf(const char* spacePath) const { return Find(builds_, spacePath); }

 private:
  template <typename Value>
  static Value* Find(const std::unordered_map<std::string, Value*>& by, const char* key) {
    const auto found = by.find(key);
    return found == by.end() ? nullptr : found->second;
  }
  std::unordered_map<std::string, FlashCacheConfig*> configs_;
  std::unordered_map<std::string, const _space_build_obj_*> builds_;
};

// A cache space that is being built and has no configuration yet.
void FillBuildingCacheJson(const _space_build_obj_& b, const _space_info_& r, Json::Value& obj) {
  obj["id"] = b.reuse_id;
  obj["mountSpaceId"] = UISpaceIdOf(b.reference_path);
  obj["path"] = b.reference_path;
  obj["SSDPath"] = r.space_path;
  obj["policy"] = 0;
  obj["mode"] = Flashcache::ConvertCacheModeToString(FLASHCACHE_MODE_UNKNOWN);
  for (const char* key : {"skipSeqIO", "maxDegradeFlush", "metadataCache", "metadataCacheOptionShow"}) obj[key] = false;
  FillBlankCacheUsageJson(obj);
  // A null configuration makes SetHitRates fill in the default entry for "Current" and each
  // history period and return before it reads any counters.
  Flashcache::SetHitRates(nullptr, false, obj["hit_rates"]);
}

// The object of the present cache r; false when it is not listed.
bool DumpNormalFlashcache(Space& space, const _space_info_& r, const CacheSources& sources, Json::Value& obj) {
  // Starts from an empty object, lets DumpSpace fill it, and then sets the cache's own keys over
  // that. When it returns false, obj may be half filled and the caller must drop it.
  obj = Json::Value(Json::objectValue);
  if (!space.DumpSpace(&r, obj)) {
    ZLOG(LOG_ERR, "Failed to dump space");
    return false;
  }
  // If the dump left no "raids", this access adds it as null; the isArray test then fails and the
  // disk count becomes -1.
  const Json::Value& raids = obj["raids"];
  const bool counted = raids.isArray() && !raids.empty() && raids[0].isObject() && raids[0].isMember("designedDiskCount");
  obj["designedDiskCount"] = counted ? raids[0]["designedDiskCount"] : Json::Value(-1);
  obj["task"] = TaskOf(r);
  TextHolder uuid(ZELOSpaceUUIDGet(&r), &std::free);
  if (FlashCacheConfig* c = sources.ConfigOf(uuid.get())) {
    FillCacheConfigJson(c, obj);
    const bool live = ShowsLiveUsage(*c, r);
    // The same flag rules the usage and the "Current" hit rate. A cache that is not live skips
    // SetCurrentHitRate, so its stored reading is not replaced and the next live listing counts
    // from the last live one.
    if (live)
      Flashcache::GetCacheInfoAsCacheLoaded(c, obj);
    else
      FillBlankCacheUsageJson(obj);
    Flashcache::SetHitRates(c, live, obj["hit_rates"]);
  } else if (const _space_build_obj_* b = sources.BuildOf(r.space_path)) {
    FillBuildingCacheJson(*b, r, obj);
  } else {
    // With neither a configuration nor a build record there is nothing to describe the cache by,
    // so it is left out of the list.
    return false;
  }
  obj["dev_count"] = r.raid_list && r.raid_list->designed_disk_count != 0 ? r.raid_list->designed_disk_count : 0;
  obj["is_missing"] = false;
  return true;
}

}  // namespace

bool Flashcache::DumpFlashcaches(Space& space, Json::Value& out) {
  // The caches of one listing see the unit as the listing first read it: the space table among
  // it, read once for every missing cache.
  const SpaceStatus::ListingScope listing;
  FlashCacheConfig* raw = nullptr;
  const int read = ZELOFlashCacheConfigGet(nullptr, &raw);
  // The holder takes the list before the result is tested, so whatever the call handed over is
  // freed on the failure path too. Both passes below only borrow it.
  CacheConfigHolder configs(raw, &ZELOFlashCacheConfigFree);
  if (read < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to get flashcache config. ");
    return false;
  }
  // An array passed in keeps its entries and the caches are appended to it; anything else is
  // replaced by an empty array. A failed configuration read returns before this and leaves out
  // untouched.
  if (!out.isArray()) out = Json::Value(Json::arrayValue);
  DumpNormalFLashcaches(space, configs.get(), out);
  DumpMissingFlashcaches(space, configs.get(), out);
  return true;
}

// A build file that cannot be read does not end the listing: caches with a configuration need no
// build record and still appear. The builds holder is declared before sources because sources
// points into it.
void Flashcache::DumpNormalFLashcaches(Space& space, FlashCacheConfig* configs, Json::Value& out) {
  _space_build_obj_* rawBuilds = nullptr;
  if (ZELOSpaceBuildFileGet(&rawBuilds) < 0) ZLOG_PERR(LOG_ERR, "Failed to parse building space file. ");
  BuildHolder builds(rawBuilds, &ZELOSpaceBuildFileObjFree);
  const CacheSources sources(configs, builds.get());
  // The hit figures of every cache are stored in one replacement of the counters file.
  const counters_file::Listing counters;
  // The walk uses the cursor held by space itself, so the body must not move it. A cache that
  // fails to dump is skipped without leaving the loop, which keeps GoEnd on the path.
  for (space.GoBegin(SPACE_REF_SSD_CACHE); space.GoCur(); space.GoNext()) {
    const _space_info_* r = space.GetCurrent();
    Json::Value obj;
    if (r && DumpNormalFlashcache(space, *r, sources, obj)) out.append(obj);
  }
  space.GoEnd();
}

void Flashcache::DumpMissingFlashcaches(Space& space, FlashCacheConfig* configs, Json::Value& out) {
  const std::set<std::string> present = Space::GetAllSpaceUUIDSet(space);
  for (FlashCacheConfig* c = configs; c; c = c->next) {
    // A configuration counts as missing when its SSD UUID is not among the UUIDs of the spaces
    // found.
    if (present.count(c->ssd_uuid)) continue;
    Json::Value obj(Json::objectValue);
    FillCacheConfigJson(c, obj);
    FillBlankCacheUsageJson(obj);
    // No current reading is taken for a missing cache, so its stored counters stay as they are;
    // the history periods are still asked for.
    SetHitRates(c, false, obj["hit_rates"]);
    obj["is_missing"] = true;
    const Json::Value status = SpaceStatus::CacheStatus(c->cache_key).ToJsonSpaceStatus();
    const std::string summary = status["summary_status"].isString() ? status["summary_status"].asString() : "";
    obj["space_status"] = status;
    obj["uuid"] = c->ssd_uuid;
    obj["status"] = summary;
    obj["summary_status"] = summary;
    obj["task"] = "none";
    // Replaces the whole "can_do" object, so "delete" is the one action offered for a missing
    // cache.
    obj["can_do"] = Json::Value(Json::objectValue);
    obj["can_do"]["delete"] = true;
    // What the absent space can no longer tell comes from its recorded table entry. Without a
    // valid entry the device type is "-", and the disk count stays -1 unless the first recorded
    // RAID carries one.
    const MissingSpace recorded = SpaceStatus::TableEntryOf(c->ssd_uuid);
    obj["device_type"] = recorded.IsValid() ? recorded.GetDeviceTypeStr() : std::string("-");
    obj["designedDiskCount"] = -1;
    const std::vector<RaidInfoRecord> raids = recorded.GetPoolRaidInfo();
    if (!raids.empty()) {
      const Json::Value first = raids.front().ToJson();
      if (first.isObject() && first.isMember("designed_disk_cnt")) obj["designedDiskCount"] = first["designed_disk_cnt"];
    }
    out.append(obj);
  }
}

void Flashcache::GetCacheInfoAsCacheLoaded(const FlashCacheConfig* config, Json::Value& obj) {
  const FlashCacheConfigQuery query = CacheConfigQuery(FLASHCACHE_QUERY_BY_DEVICE, config->cache_path);
  unsigned long long total = config->size;
  // A configured size of 0 means it was not recorded, so the platform is asked; if that fails too,
  // the total and the memory figure both become 0.
  if (total == 0 && ZELOFlashCacheCacheSizeGet(&query, &total) != 0) total = 0;
  FLASHCACHE_STAT* rawStat = nullptr;
  const int read = ZELOFlashCacheStatGet(&query, &rawStat);
  // The holder keeps the address of rawStat, not its value, so the free function runs at the end
  // of the scope even when no statistics came back. rawStat must stay declared before it.
  StatHolder stat(&rawStat, &ZELOFlashCacheStatFree);
  const bool known = read >= 1 && rawStat;
  const unsigned long long usedBlocks = known ? rawStat->used_blocks : 0;
  const unsigned long long blockSize = config->version == 0 ? kVersion0BlockSize : kBlockSize;
  obj["size"]["total"] = StrSize(total);
  obj["size"]["used"] = StrSize(usedBlocks * blockSize);
  // KiB per whole GiB of cache; a negative figure from the platform counts as none.
  const long long perGiB = ZELOFlashCacheGetCacheMemoryConsumptionKb(config);
  // The shift drops a partial GiB, and the last factor turns KiB into bytes: 416 KiB per GiB on a
  // 100 GiB cache gives 416 * 100 * 1024 = 42,598,400 bytes. A cache below 1 GiB shows 0.
  const unsigned long long memory = perGiB > 0 ? static_cast<unsigned long long>(perGiB) * (total >> 30) * 1024 : 0;
  obj["memory"] = StrSize(memory);
  obj["hit_rate"] = known ? rawStat->read_hit_rate : 0;
  obj["hit_rate_write"] = known ? rawStat->write_hit_rate : 0;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
