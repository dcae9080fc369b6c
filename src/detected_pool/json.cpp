// Detected pools: the JSON form that the management interface lists and the pool file keeps,
// and its reading back (the file may have been damaged: nothing here throws).
#include <cstring>

#include "detected_pool/detected_pool.h"
#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "util/json_read.h"
#include "util/log.h"
#include "zelo/disk.h"
#include "zelo/json_ext.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Turns pools into JSON and back. ToJson writes the stored fields together with values derived for
// display, such as names, status texts and failure counts, and the same form goes into the pool
// file. FromJson takes back only the stored fields, so the derived ones are worked out afresh at
// the next writing. The readers start from default values and pass over lists of the wrong kind;
// judging the result is left to IsValid, which DumpDetectedPools calls after FromJson. The
// assembly flags are written but not read here, as they come from the action file.
constexpr size_t kDrivePathSize = 64;

// Only an exact match counts: "ZELO_12" gives 12, and a text outside the three gives -1.
int LimitedDiskNumber(const std::string& limit) {
  if (limit == "ZELO_06") return 6;
  if (limit == "ZELO_12") return 12;
  if (limit == "ZELO_24") return 24;
  return -1;
}

std::string RaidTypeText(_space_reference_type_ type) {
  // This tests bits while the next line tests the whole value. A type with both the volume and the
  // pool bit is therefore "single", and "multiple" needs exactly SPACE_REF_STORAGE_POOL.
  if (type & (SPACE_REF_VOLUME | SPACE_REF_ISCSI | SPACE_REF_UNUSED)) return "single";
  return type == SPACE_REF_STORAGE_POOL ? "multiple" : "unknown";
}

std::string RaidStatusText(int status) {
  // Values other than 2 and 4 read as "normal".
  if (status == 2) return "degrade";
  return status == 4 ? "crashed" : "normal";
}

// An absent member and one that is no array both give null, so callers need a single test.
const Json::Value* ArrayMember(const Json::Value& value, const char* key) {
  const Json::Value* member = JsonMember(value, key);
  return member && member->isArray() ? member : nullptr;
}

}  // namespace

std::string DetectedPool::GetDiskName(const std::string& devPath) {
  // Zeroed so that it is a terminated string even if the call below writes nothing.
  char drive[kDrivePathSize] = {};
  (void)DiskPartitionNumRemove(devPath.c_str(), drive, sizeof(drive));  // an unknown path gives ""
  return Space::ToJsonSkipDev(drive);
}

Json::Value DetectedPool::ToJsonRAID(const DetectedRAID& raid) {
  Json::Value json(Json::objectValue);
  json["devices"] = Json::Value(Json::arrayValue);
  for (const std::string& dev : raid.devices) {
    Json::Value device(Json::objectValue);
    // Display only; FormDetectedRAID reads back the path alone.
    device["id"] = GetDiskName(dev);
    device["path"] = dev;
    json["devices"].append(device);
  }
  // The number is what gets read back; the text below it is for the listing. The same goes for
  // raid_level and raidLevel.
  json["raid_status"] = raid.raid_status;
  json["raidStatus"] = RaidStatusText(raid.raid_status);
  json["designedDiskCount"] = raid.designedDiskCount;
  // The members found, to be set against designedDiskCount: 3 beside 4 means one is missing.
  json["normalDevCount"] = static_cast<Json::UInt>(raid.devices.size());
  json["raidPath"] = raid.raidPath;
  json["raidUUID"] = raid.raidUUID;
  json["raid_level"] = static_cast<int>(raid.raid_level);
  json["raidLevel"] = StorageUtil::GetRaidLevelStr(raid.raid_level);
  return json;
}

Json::Value DetectedPool::ToJsonDiskNames(bool caches) const {
  std::set<std::string> names;
  // The set drops repeated names, so a drive with partitions in two arrays of the pool is listed
  // once.
  for (const std::string& dev : GetDiskSet(caches)) names.insert(GetDiskName(dev));
  Json::Value json(Json::arrayValue);
  for (const std::string& name : names) json.append(name);
  return json;
}

Json::Value DetectedPool::ToJsonUUIDs() const {
  Json::Value json(Json::arrayValue);
  for (const std::string& uuid : pool_data_.raid_uuid) json.append(uuid);
  return json;
}

Json::Value DetectedPool::ToJsonRAIDs() const {
  Json::Value json(Json::arrayValue);
  for (const DetectedRAID& raid : raids_) json.append(ToJsonRAID(raid));
  return json;
}

Json::Value DetectedPool::ToJsonCaches() const {
  Json::Value json(Json::arrayValue);
  for (const DetectedCache& cache : cache_raids_) {
    // Writes the part a cache shares with ordinary arrays; the mode is added after it. FormCache
    // reads the two parts in the same way.
    Json::Value item = ToJsonRAID(cache);
    item["cache_mode"] = static_cast<int>(cache.cache_mode);
    json.append(item);
  }
  return json;
}

Json::Value DetectedPool::ToJsonCacheInfo() const {
  Json::Value json(Json::arrayValue);
  // The map has no fixed order, so equal pools may list their caches differently. Compare pools
  // with operator==, which looks entries up by UUID, not by their JSON text.
  for (const auto& [uuid, mode] : pool_data_.cache_info) {
    Json::Value item(Json::objectValue);
    item["cache_uuid"] = uuid;
    item["cache_mode"] = static_cast<int>(mode);
    json.append(item);
  }
  return json;
}

// The listing and the pool file share this form, so a member added for display also lands in the
// file. Renaming one that FromJson or its helpers read would lose that value from files already
// written.
Json::Value DetectedPool::ToJson() const {
  Json::Value json(Json::objectValue);
  json["num_id"] = num_id_;
  json["dev_type"] = static_cast<int>(dev_type_);
  json["has_lvm"] = pool_data_.has_lvm;
  json["designed_pv_cnt"] = pool_data_.designed_pv_cnt;
  json["space_ref_type"] = static_cast<int>(pool_data_.space_ref_type);
  json["reuse_id"] = pool_data_.reuse_id;
  json["space_path"] = pool_data_.space_path;
  json["desc"] = pool_data_.desc;
  json["raid_group_limit"] = pool_data_.raid_group_limit;
  // Derived from the text above, which is the one read back.
  json["limited_disk_number"] = LimitedDiskNumber(pool_data_.raid_group_limit);
  json["raid_uuid"] = ToJsonUUIDs();
  json["raids"] = ToJsonRAIDs();
  json["cache_info"] = ToJsonCacheInfo();
  json["cache_raids"] = ToJsonCaches();
  json["cache_failure_count"] = GetFailureCacheCnt();
  json["hostname"] = ToStringHostname();
  json["id"] = GetDetectedPoolIDStr();
  json["pool_path"] = GetDetectedPoolIDStr();
  json["raidType"] = RaidTypeText(pool_data_.space_ref_type);
  json["device_type"] = ToStringDevType();
  // A running assembly outranks an earlier failure, and with neither flag set the pool is
  // "detected". The suggestion below follows the same order.
  const char* status = assembling_ ? "assembling" : assemble_failed_ ? "assemble_fail" : "detected";
  json["status"] = status;
  json["summary_status"] = status;
  json["is_actioning"] = assembling_;
  Json::Value suggestion(Json::objectValue);
  suggestion["str"] = assembling_         ? ""
                      : assemble_failed_ ? "pool_assemble_fail_suggestion"
                                         : "pool_detected_suggestion";
  suggestion["note"] = assembling_         ? ""
                       : assemble_failed_ ? "this pool can not be assembled before"
                                          : "this pool is able to be assembled";
  json["suggestions"] = Json::Value(Json::arrayValue);
  json["suggestions"].append(suggestion);
  json["disks"] = ToJsonDiskNames(false);
  json["cache_disks"] = ToJsonDiskNames(true);
  json["disk_failure_number"] = GetFailureDiskCnt();
  json["is_unassembled_pool"] = true;
  json["can_assemble"] = true;
  return json;
}

// Works on an existing pool: pool_data_ is replaced as a whole, while raids_ and cache_raids_ keep
// their content if their member is absent. A member that is present but no array empties them.
void DetectedPool::FromJson(const Json::Value& value) {
  JsonRead(value, "num_id", num_id_);
  // Read through an int, since the file holds the enum as a number. It starts from the present
  // value, which stays if the member is absent.
  int devType = dev_type_;
  JsonRead(value, "dev_type", devType);
  dev_type_ = static_cast<_space_dev_type_>(devType);
  pool_data_ = FormPoolData(value);
  if (const Json::Value* raids = JsonMember(value, "raids")) raids_ = FormRAIDs(*raids);
  if (const Json::Value* caches = JsonMember(value, "cache_raids")) cache_raids_ = FormCache(*caches);
}

DetectedPool::PoolData DetectedPool::FormPoolData(const Json::Value& value) {
  PoolData data;
  JsonRead(value, "has_lvm", data.has_lvm);
  JsonRead(value, "designed_pv_cnt", data.designed_pv_cnt);
  int refType = data.space_ref_type;
  JsonRead(value, "space_ref_type", refType);
  data.space_ref_type = static_cast<_space_reference_type_>(refType);
  JsonRead(value, "reuse_id", data.reuse_id);
  JsonRead(value, "space_path", data.space_path);
  JsonRead(value, "desc", data.desc);
  JsonRead(value, "raid_group_limit", data.raid_group_limit);
  // A damaged list leaves the set empty. If arrays were still read, say two, IsValid then refuses
  // the pool because 2 differs from 0.
  if (const Json::Value* uuids = ArrayMember(value, "raid_uuid")) data.raid_uuid = FormUUIDs(*uuids);
  if (const Json::Value* caches = ArrayMember(value, "cache_info")) data.cache_info = FormCacheInfo(*caches);
  return data;
}

// The array's own pool_data stays at its defaults, because ToJsonRAID does not write it; the
// pool's copy is read by FormPoolData.
DetectedPool::DetectedRAID DetectedPool::FormDetectedRAID(const Json::Value& value) {
  DetectedRAID raid;
  JsonRead(value, "raidUUID", raid.raidUUID);
  JsonRead(value, "raidPath", raid.raidPath);
  int level = raid.raid_level;
  JsonRead(value, "raid_level", level);
  raid.raid_level = static_cast<_tag_raid_type_>(level);
  JsonRead(value, "raid_status", raid.raid_status);
  JsonRead(value, "designedDiskCount", raid.designedDiskCount);
  if (const Json::Value* devices = ArrayMember(value, "devices")) {
    for (const Json::Value& device : *devices) {
      std::string path;
      JsonRead(device, "path", path);
      // The test is for the member, not its text: an entry whose path is unusable keeps its place
      // in the list, where the path check in IsValid can see it, instead of silently vanishing.
      if (JsonMember(device, "path")) raid.devices.push_back(path);
    }
  }
  return raid;
}

std::vector<DetectedPool::DetectedRAID> DetectedPool::FormRAIDs(const Json::Value& value) {
  std::vector<DetectedRAID> raids;
  if (!value.isArray()) return raids;
  // No entry is skipped, so the number of arrays equals that in the file, and IsValid can hold it
  // against the UUID count.
  for (const Json::Value& item : value) raids.push_back(FormDetectedRAID(item));
  return raids;
}

std::vector<DetectedPool::DetectedCache> DetectedPool::FormCache(const Json::Value& value) {
  std::vector<DetectedCache> caches;
  if (!value.isArray()) return caches;
  for (const Json::Value& item : value) {
    DetectedCache cache;
    // Assigning to the base part lets one reader serve both kinds of array; cache_mode is not
    // touched by it and is filled in below.
    static_cast<DetectedRAID&>(cache) = FormDetectedRAID(item);
    // A cache without a readable mode stays unknown, which IsValid treats as holding data.
    int mode = FLASHCACHE_MODE_UNKNOWN;
    JsonRead(item, "cache_mode", mode);
    cache.cache_mode = static_cast<FlashCacheWriteType>(mode);
    caches.push_back(cache);
  }
  return caches;
}

std::set<std::string> DetectedPool::FormUUIDs(const Json::Value& value) {
  std::set<std::string> uuids;
  if (!value.isArray()) return uuids;
  for (const Json::Value& item : value) {
    // asString() throws on an array or object, so other kinds are passed over. Repeated UUIDs
    // merge into one.
    if (item.isString()) uuids.insert(item.asString());
  }
  return uuids;
}

std::unordered_map<std::string, FlashCacheWriteType> DetectedPool::FormCacheInfo(const Json::Value& value) {
  std::unordered_map<std::string, FlashCacheWriteType> info;
  if (!value.isArray()) return info;
  for (const Json::Value& item : value) {
    std::string uuid;
    JsonRead(item, "cache_uuid", uuid);
    int mode = FLASHCACHE_MODE_UNKNOWN;
    JsonRead(item, "cache_mode", mode);
    // An entry needs both a UUID and a known mode; otherwise it is logged and left out, and the
    // rest are still read. If a UUID appears twice, the later mode wins.
    if (mode != FLASHCACHE_MODE_UNKNOWN && !uuid.empty()) {
      info[uuid] = static_cast<FlashCacheWriteType>(mode);
    } else {
      ZLOG(LOG_ERR, "Invalid cache info (%s)", zelo::toString(item).c_str());
    }
  }
  return info;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
