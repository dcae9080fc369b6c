// The volume listing: one entry per volume for the UI, the compact volume list, a pool's child
// entries and the volumes in a given state.
#include <array>
#include <cstring>
#include <memory>

#include "flashcache_lib/size_checker.h"
#include "space_lib/space_lib.h"
#include "space_status/listing_scope.h"
#include "util/log.h"
#include "volume_lib/volume_lib.h"
#include "zelo/ha.h"
#include "zelo/space.h"
#include "zelo/volume_conf.h"
#include "zelo/volume_facts.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using FsInfoHolder = std::unique_ptr<FS_INFO, decltype(&FSInfoFree)>;
using MetaHolder = std::unique_ptr<_space_meta_, decltype(&ZELOSpaceMetaFree)>;

constexpr int kAdvisorUuidSize = 256;
constexpr int kAttributeSize = 32;

// The UUID of the volume the cache advisor analyses, "" when none (or it cannot tell).
std::string AdvisedVolumeUuid() {
  std::array<char, kAdvisorUuidSize> uuid{};
  const int running = ZELOCacheAdvisorGetRunningVolumeUUID(uuid.data(), kAdvisorUuidSize);
  if (running == -1) ZLOG(LOG_ERR, "Failed to get Advisor Running");
  // Only 1 means that an analysis is running; any other result gives "".
  return running == 1 ? std::string(uuid.data()) : std::string();
}

void AddAccessTime(const std::string& path, Json::Value& entry) {
  ZELO_VOLUME_CONF conf{};
  const bool readable = ZELOVolumeConfGet(path.c_str(), &conf) == 0;
  // strnlen bounds the copy to the field, which need not end in a zero byte. Without a readable
  // configuration the entry says "relatime" and unchecked.
  entry["atime_opt"] = readable ? std::string(conf.atime_opt, strnlen(conf.atime_opt, sizeof(conf.atime_opt)))
                                : std::string("relatime");
  entry["atime_checked"] = readable && conf.atime_checked != 0;
}

void AddAttribute(const std::string& path, Json::Value& entry) {
  std::array<char, kAttributeSize> text{};  // fresh for every volume: no text of the one before
  if (QLIBVolumeAttributeToStr(path.c_str(), text.data(), kAttributeSize) != 0) {
    ZLOG(LOG_ERR, "Failed to get volume attribute string on [%s]", path.c_str());
    // Drops whatever a failed call may have written, so the key is still present but empty.
    text[0] = '\0';
  }
  entry["vol_attribute"] = std::string(text.data());
}

// The entry of the current volume of space, without its file-system facts; false when the
// volume is left out.
bool DumpOneVolume(Space& space, const std::string& advised, StorageUtil& util, Json::Value& entry) {
  _space_info_* record = space.GetCurrent();
  std::string path;
  if (!record || !space.GetReferencePath(path)) {
    ZLOG(LOG_ERR, "Failed to get volume path");
    return false;
  }
  // Set before DumpSpace, which receives the entry with this key already in it.
  entry["dumpVol"] = true;
  if (!space.DumpSpace(record, entry)) {
    ZLOG(LOG_ERR, "Failed to dump space");
    return false;
  }
  // The status is read just below, and a volume without one is left out of the listing.
  if (!entry.isMember("status")) {
    ZLOG(LOG_ERR, "Failed to get volume status");
    return false;
  }
  // Must follow DumpSpace, because it adds its key only if the entry already has a "can_do"
  // object. A false result is normal and the entry is kept.
  if (entry["status"].asString() != "crashed") (void)Volume::ToJsonFsSizeUnalloc(record, util, entry);
  Json::Value size(Json::objectValue);
  size["total_device"] = StorageUtil::StrSize(record->size);
  // Replaces any "size" the entry had. AddFileSystemFacts later adds its totals to this same
  // object, so "total_device" stays beside them.
  entry["size"] = size;
  entry["is_acting"] = space.IsActing();
  entry["vol_path"] = path;
  entry["used_by_gluster"] = false;
  AddAccessTime(path, entry);
  // The test for an empty string keeps a volume with an empty UUID from matching when no analysis
  // runs.
  entry["cache_advisor_running"] = !advised.empty() && advised == record->uuid;
  AddAttribute(path, entry);
  Volume::GetBtrfsDedupeInfo(path, entry);
  return true;
}

// The metadata-cache keys: whether the UI offers pinning the metadata in an SSD cache, and the
// smallest cache that can hold it.
void AddMetadataCache(const std::string& path, Json::Value& entry) {
  bool shown = false;
  unsigned long long bound = 0;
  // Support is asked for when HA is not running or this unit is the active one; otherwise the
  // option stays hidden without a query.
  if (ZELOHAIsRunning() == 0 || ZELOHAIsActive() != 0) {
    int reason = 0;
    const int supported = ZELOBtrfsMetadataCacheSupportCheckForVolume(path.c_str(), &reason);
    if (supported < 0) ZLOG(LOG_DEBUG, "Failed to check support metadata cache on %s", path.c_str());
    shown = supported == 1;
  }
  if (shown && FlashcacheConfigureSizeChecker::GetMetadataCacheHardLowerBoundSize(path.c_str(), bound) != 0) {
    ZLOG(LOG_DEBUG, "Failed to get metadata cache hard lower bound size on %s", path.c_str());
    // The option stays shown when only the bound cannot be read, and the bound is then reported as
    // 0.
    bound = 0;
  }
  entry["metadata_cache_option_show"] = shown;
  // Sent as a JSON number, while the values under "size" are strings.
  entry["metadata_cache_hard_lower_bound_byte"] = Json::UInt64(bound);
}

void AddFileSystemFacts(const std::string& path, Json::Value& entry) {
  _tag_volume_usage usage{};
  FS_INFO* raw = nullptr;
  const bool read = Volume::GetVolumeFSInfo(path.c_str(), usage, &raw);
  // Takes ownership after the call has filled raw, so the record is freed whether or not the read
  // succeeded.
  FsInfoHolder fs(raw, &FSInfoFree);
  Json::Value& size = entry["size"];
  // On a failed read usage holds totals of 1, so read is tested and "0" is written instead.
  size["total"] = read ? StorageUtil::StrSize(usage.total) : "0";
  size["used"] = read ? StorageUtil::StrSize(usage.used) : "0";
  size["total_inode"] = read ? StorageUtil::StrSize(usage.total_inodes) : "0";
  size["free_inode"] = read ? StorageUtil::StrSize(usage.free_inodes) : "0";
  entry["is_inode_full"] = read && Volume::CheckInodeFullFromFS(fs.get());
  // read is tested first because fs may be null without it.
  entry["is_writable"] = read && fs->writable == 1;
  std::string type;
  // A null or unknown file system leaves the "fs_type" key out.
  if (Volume::GetFileSystemType(fs.get(), type)) entry["fs_type"] = type;
  entry["max_fs_size"] = StorageUtil::StrSize(Volume::MaxFileSystemExpandSize(path.c_str()));
  AddMetadataCache(path, entry);
}

// The object test must come first: operator[] with a key is not allowed on a string, number or
// array. A missing "vol_path" reads as null and gives false.
bool IsVolumePathEntry(const Json::Value& entry) { return entry.isObject() && entry["vol_path"].isString(); }

}  // namespace

// Works in two passes: each volume's space facts first, then the file-system facts for the whole
// array. A volume that cannot be dumped is left out and the result is still true.
bool Volume::DumpVolumes(Space& space, StorageUtil& util, Json::Value& out) {
  // An array passed in is kept and extended, so the second pass also covers the entries it already
  // had.
  if (!out.isArray()) out = Json::Value(Json::arrayValue);
  const std::string advised = AdvisedVolumeUuid();
  // The unit is judged once for all the objects of the listing.
  const SpaceStatus::ListingScope listing;
  for (space.GoBegin(SPACE_REF_VOLUME); space.GoCur(); space.GoNext()) {
    Json::Value entry(Json::objectValue);
    if (DumpOneVolume(space, advised, util, entry)) out.append(entry);
  }
  space.GoEnd();
  (void)DumpFileSystemAll(out, util);
  return true;
}

bool Volume::DumpFileSystemAll(Json::Value& volumes, StorageUtil& /*util*/) {
  bool wellFormed = volumes.isArray();
  // The whole array is checked before any entry is changed: one entry without a "vol_path" string
  // leaves all of them without file-system facts.
  for (const Json::Value& entry : volumes) wellFormed = wellFormed && IsVolumePathEntry(entry);
  if (!wellFormed) {
    ZLOG(LOG_ERR, "Bad parameters");
    return false;
  }
  for (Json::Value& entry : volumes) AddFileSystemFacts(entry["vol_path"].asString(), entry);
  return true;
}

// Walks the linked records, which stay the caller's, and skips those that are not volumes.
bool Volume::GetVolumeInfo(const _space_info_* first, Json::Value& out) {
  Json::Value list(Json::arrayValue);
  for (const _space_info_* record = first; record; record = record->next) {
    if (record->ref_type != SPACE_REF_VOLUME) continue;
    Json::Value volume(Json::objectValue);
    const std::string id = StorageUtil::ToUISpaceID(record);  // the id of (volume, its mount path)
    volume["name"] = id;
    volume["volume"] = id;
    _tag_volume_usage usage{};
    FS_INFO* raw = nullptr;
    (void)GetVolumeFSInfo(record->reference_path, usage, &raw);
    // Only the numbers copied into usage are needed. If the read failed they are the defaults, so
    // "total_size" and "inode_total" come out as "1" and the other two as "0".
    FSInfoFree(raw);
    volume["used_size"] = std::to_string(usage.used);
    volume["total_size"] = std::to_string(usage.total);
    volume["inode_free"] = std::to_string(usage.free_inodes);
    volume["inode_total"] = std::to_string(usage.total_inodes);
    _space_meta_filter_ filter{};
    filter.space_path = record->space_path;
    _space_meta_* rawMeta = nullptr;
    // Needs both a positive count and a record; otherwise both descriptions are empty strings.
    // Only the first record found is used.
    const bool hasMeta = ZELOSpaceMetaEnum(&filter, &rawMeta) > 0 && rawMeta;
    MetaHolder meta(rawMeta, &ZELOSpaceMetaFree);
    volume["vol_desc"] = hasMeta ? std::string(meta->vol_desc) : std::string();
    volume["desc"] = hasMeta ? std::string(meta->desc) : std::string();
    list.append(volume);
  }
  out["vol_info"] = list;
  return true;
}

bool Volume::DumpPoolChild(const std::string& path, StorageUtil& /*util*/, Json::Value& out) {
  FS_INFO* raw = nullptr;
  const bool read = FSInfoGet(path.c_str(), &raw) > 0 && raw;
  FsInfoHolder fs(raw, &FSInfoFree);
  Json::Value size(Json::objectValue);
  // An unreadable volume is given a total of "1", not "0", and nothing used.
  size["total"] = read ? StorageUtil::StrSize(fs->total_bytes) : "1";
  size["used"] = read ? StorageUtil::StrSize(fs->total_bytes - fs->free_bytes) : "0";
  out["size"] = size;
  out["id"] = StorageUtil::ToUISpaceID(SPACE_REF_VOLUME, path.c_str());
  return true;
}

// The caller supplies the size, so no file system is read and "used" is left out.
bool Volume::DumpPoolChild(const std::string& path, unsigned long size, StorageUtil& /*util*/, Json::Value& out) {
  out["size"] = Json::Value(Json::objectValue);
  out["size"]["total"] = std::to_string(size);
  out["id"] = Space::ListedUISpaceID(SPACE_REF_VOLUME, path);
  return true;
}

// mask selects states by bit: 1 crashed, 2 read_only, 4 degrade. With mask 3 and volumes a
// crashed, b degrade and c read_only, names becomes "a&c". False means that nothing matched, and
// names is then empty.
bool Volume::FailVolumeListGet(unsigned int mask, Json::Value volumes, std::string& names) {
  names.clear();
  if (!volumes.isArray()) return false;
  static const std::pair<unsigned int, const char*> kStates[] = {{1, "crashed"}, {4, "degrade"}, {2, "read_only"}};
  bool any = false;
  for (const Json::Value& volume : volumes) {
    // Entries without a text name and status are passed over rather than failing the whole call.
    if (!volume.isObject() || !volume["name"].isString() || !volume["status"].isString()) continue;
    const std::string status = volume["status"].asString();
    bool match = false;
    for (const auto& [bit, text] : kStates) match = match || ((mask & bit) != 0 && status == text);
    if (!match) continue;
    names += (any ? "&" : "") + volume["name"].asString();
    any = true;
  }
  return any;
}

void Volume::GetBtrfsDedupeInfo(const std::string& /*volumePath*/, Json::Value& /*entry*/) {}

// Gives the position of the first suggestion whose "str" equals key. index is left alone when
// there is none, so check the result first.
bool Volume::FindSugIndexByKey(Json::Value& suggestions, const std::string& key, int& index) {
  if (!suggestions.isArray()) return false;
  for (Json::ArrayIndex i = 0; i < suggestions.size(); ++i) {
    const Json::Value& suggestion = suggestions[i];
    if (suggestion.isObject() && suggestion["str"].isString() && suggestion["str"].asString() == key) {
      index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
