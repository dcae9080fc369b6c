// Records of the volumes, block LUNs and volume group of a space, with their SSD-cache bindings.
#include <cstdio>
#include <memory>

#include "missing_space_util/missing_space_util.h"
#include "storage_util/storage_util.h"
#include "util/json_read.h"
#include "util/log.h"
#include "zelo/flashcache.h"
#include "zelo/json_ext.h"
#include "util/space_info_holder.h"
#include "zelo/lvm.h"
#include "zelo/lvm_vg.h"
#include "zelo/space_resource.h"
#include "zelo/sysroot.h"
#include "zelo/volume_conf.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Describes what lies on top of a space's arrays: its volumes, block LUNs and volume group. Live
// constructors copy from the platform's structures and stored ones read the JSON that ToJson
// writes. ReferenceRecord handles the UUID and cache binding common to volumes and LUNs, and its
// Merge settles whether the live or the stored binding holds. The Release methods of volumes and
// volume groups act on paths that may come from the table file, so they check the record and the
// form of its paths before they call on the platform to give anything back.
constexpr int kFsUuidBuffer = 40;

using CacheConfigHolder = std::unique_ptr<FlashCacheConfig, decltype(&ZELOFlashCacheConfigFree)>;

// "/dev/vg<N>" exactly, as the platform names its volume groups.
bool IsVolumeGroupPath(const std::string& path) {
  _lvm_path_info_ parsed{};
  // Comparing with a path rebuilt from the parsed name refuses other spellings the parser might
  // accept, such as one with a trailing slash. A logical volume's path fails earlier, because its
  // lv_name is not empty.
  return LVMPathParse(path.c_str(), &parsed) == 0 && parsed.lv_name[0] == '\0' &&
         path == std::string("/dev/") + parsed.vg_name;
}

bool IsUnder(const char* path, const std::string& group) {
  const std::string text = path;
  // The added slash keeps similar names apart: "/dev/vg1/lv" is under "/dev/vg1", but "/dev/vg10"
  // is not. The path must not be null, since a string is built from it.
  return text == group || text.rfind(group + "/", 0) == 0;
}

// A live space is the group, lives in it, or is one of its logical volumes; also when the
// spaces cannot be listed, since nothing may then be removed.
bool IsUsedByLiveSpace(const std::string& group) {
  _space_info_* raw = nullptr;
  const int count = ZELOSpaceInfoEnum(SPACE_REF_ALL, &raw);
  // Owns the list from here on; the loop only borrows its nodes.
  SpaceInfoHolder spaces(raw, ZELOSpaceInfoFree);
  if (count < 0) return true;
  for (const _space_info_* space = spaces.get(); space; space = space->next) {
    // A match in one field is enough, because a space may name the group through its own path, its
    // pool, its device, its reference or its volume-group record.
    if (IsUnder(space->space_path, group) || IsUnder(space->pool_path, group) || IsUnder(space->dev_path, group) ||
        IsUnder(space->reference_path, group) || (space->vg && group == std::string("/dev/") + space->vg->name))
      return true;
  }
  return false;
}

FlashCacheConfigQuery QueryOf(int kind, const std::string& key) {
  FlashCacheConfigQuery query{};
  query.kind = kind;
  // The key is cut to the size of the field if it is longer, and is always terminated.
  std::snprintf(query.key, sizeof(query.key), "%s", key.c_str());
  return query;
}

// The write mode the platform's configuration gives a stored cache: the running configuration
// first, then the persistent one; stored when it knows no such cache, no cache when it fails.
int CurrentCacheMode(const std::string& cacheUuid, int stored) {
  const FlashCacheConfigQuery query = QueryOf(FLASHCACHE_QUERY_BY_CACHE_UUID, cacheUuid);
  FlashCacheConfig* raw = nullptr;
  int found = ZELOFlashCacheConfigTmpGet(&query, &raw);
  CacheConfigHolder running(raw, ZELOFlashCacheConfigFree);
  if (found > 0 && running) return running->mode;
  // The first holder already owns the earlier pointer. If the second call left raw unchanged, both
  // holders would free the same object.
  raw = nullptr;
  found = ZELOFlashCacheConfigGet(&query, &raw);
  CacheConfigHolder persistent(raw, ZELOFlashCacheConfigFree);
  if (found > 0 && persistent) return persistent->mode;
  // Zero means the configuration was read and has no such cache, so the stored mode stands. A
  // negative result, or a hit without an object, goes on to the error below.
  if (found == 0) return stored;
  ZLOG_PERR(LOG_ERR, "Failed to get flashcache config of %s ", cacheUuid.c_str());
  return FLASHCACHE_MODE_NONE;
}

// The pointer belongs to text and is good only while that string lives unchanged. Null lets the
// callers below pass "no UUID" instead of an empty one.
const char* NullWhenEmpty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

// ---- SSD-cache bindings ----

ReferenceRecord::CacheInfoRecord::CacheInfoRecord(const Json::Value& value) {
  // Read before the mode is settled, since it is the key for the lookup at the end of this
  // constructor.
  JsonRead(value, "cache_uuid", cache_uuid);
  JsonRead(value, "cache_space_path", cache_space_path);
  JsonRead(value, "cache_id", cache_id);
  int stored = FLASHCACHE_MODE_NONE;
  JsonRead(value, "cache_mode", stored);
  // A binding without a cache UUID names no cache the platform could know.
  cache_mode = cache_uuid.empty() ? stored : CurrentCacheMode(cache_uuid, stored);
}

Json::Value ReferenceRecord::CacheInfoRecord::ToJson() const {
  Json::Value out(Json::objectValue);
  out["cache_mode"] = cache_mode;
  out["cache_uuid"] = cache_uuid;
  out["cache_space_path"] = cache_space_path;
  out["cache_id"] = cache_id;
  return out;
}

bool ReferenceRecord::CacheInfoRecord::IsValid() const {
  // A mode other than none needs all three texts: a binding with a path and UUID but an empty
  // cache_id is not valid.
  return cache_mode == FLASHCACHE_MODE_NONE || (!cache_space_path.empty() && !cache_uuid.empty() && !cache_id.empty());
}

ReferenceRecord::ReferenceRecord(const _space_info_* space) {
  if (!space) return;
  uuid = space->uuid;
  const FlashCacheConfigQuery query = QueryOf(FLASHCACHE_QUERY_BY_SPACE_UUID, uuid);
  FlashCacheConfig* raw = nullptr;
  const int found = ZELOFlashCacheConfigTmpGet(&query, &raw);
  CacheConfigHolder config(raw, ZELOFlashCacheConfigFree);
  // The UUID is already set at this point while the binding stays at no cache, so a later Merge
  // can still bring in the stored one.
  if (found < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to get flashcache config of %s ", space->reference_path);
    return;
  }
  // No configuration is the normal case of a space without a cache and leaves the default mode.
  if (found == 0 || !config) return;
  cache_info.cache_mode = config->mode;
  cache_info.cache_id = config->id;
  cache_info.cache_uuid = config->ssd_uuid;
  cache_info.cache_space_path = config->cache_path;
}

void ReferenceRecord::ReadStored(const Json::Value& value) {
  JsonRead(value, "uuid", uuid);
  if (const Json::Value* binding = JsonMember(value, "cache_info")) cache_info = CacheInfoRecord(*binding);
}

bool ReferenceRecord::HasCache() const {
  // A UUID alone is enough. When CurrentCacheMode fails it gives no cache as the mode, but the
  // record still counts as having a cache because its UUID is known.
  return cache_info.cache_mode != FLASHCACHE_MODE_NONE || !cache_info.cache_uuid.empty();
}

void ReferenceRecord::Merge(const ReferenceRecord& stored) {
  // The caller has to pair the records of the same space, as the UUIDs are not compared here. A
  // complete live binding wins and the stored one is ignored.
  if (HasCache() && cache_info.IsValid()) return;
  // For example, a live binding with a mode but no cache_id is replaced by the stored one. A
  // stored binding of mode none passes as valid too, and then replaces the incomplete live one.
  if (HasCache() && stored.cache_info.IsValid()) {
    ZLOG(LOG_WARNING, "cache info for [%s] is invalid [%s], use old cache info", uuid.c_str(),
         zelo::toString(cache_info.ToJson()).c_str());
    cache_info = stored.cache_info;
    return;
  }
  // The live side knows of no cache but the table does, and completely; the stored binding is then
  // believed.
  if (!HasCache() && stored.HasCache() && stored.cache_info.IsValid()) {
    ZLOG(LOG_WARNING, "trust old cache info [%s] for [%s]", zelo::toString(stored.cache_info.ToJson()).c_str(),
         uuid.c_str());
    cache_info = stored.cache_info;
  }
}

// ---- volumes ----

VolumeRecord::VolumeRecord(const _space_info_* space) : ReferenceRecord(space) {
  // The base class has run by now, so the UUID and cache binding are set even for a space of
  // another type. The empty paths keep such a record invalid.
  if (!space || space->ref_type != SPACE_REF_VOLUME) return;
  mnt_path = space->reference_path;
  dev_path = space->space_path;
  id = StorageUtil::ToUISpaceID(space);
  char text[kFsUuidBuffer] = {0};
  // A file system UUID that cannot be read stays empty. IsValid does not ask for it, and Release
  // then passes null in its place.
  if (!dev_path.empty() && ZELOStgCoreFSUuidGetFromDisk(dev_path.c_str(), text, sizeof(text)) >= 0) fs_uuid = text;
}

VolumeRecord::VolumeRecord(const Json::Value& value) {
  JsonRead(value, "mnt_path", mnt_path);
  JsonRead(value, "id", id);
  JsonRead(value, "dev_path", dev_path);
  JsonRead(value, "fs_uuid", fs_uuid);
  ReadStored(value);
}

bool VolumeRecord::IsValid() const { return !mnt_path.empty() && !id.empty() && !dev_path.empty() && !uuid.empty(); }

Json::Value VolumeRecord::ToJson() const {
  Json::Value out(Json::objectValue);
  out["mnt_path"] = mnt_path;
  out["id"] = id;
  out["dev_path"] = dev_path;
  out["uuid"] = uuid;
  out["fs_uuid"] = fs_uuid;
  out["cache_info"] = cache_info.ToJson();
  return out;
}

bool VolumeRecord::Release() const {
  if (!IsValid()) return false;
  // Both paths are checked before the first removal. The device may have two parts, as in
  // "/dev/vg1/lv", while the mount path must lie directly under the root, as in "/volume1".
  if (!IsTablePath(dev_path, "/dev/", 2) || !IsTablePath(mnt_path, "/", 1)) {
    ZLOG(LOG_ERR, "volume [%s] on [%s] of the space table has no volume paths, not released", mnt_path.c_str(),
         dev_path.c_str());
    return false;
  }
  ZELOVolumeConfRemove(dev_path.c_str(), NullWhenEmpty(fs_uuid));
  // Leftover history is only logged and does not stop the release, nor does it affect the result.
  if (ZELOCacheAdvisorDeleteHistoryByUUID(uuid.c_str()) != 0) {
    ZLOG(LOG_ERR, "Failed to delete advisor history for %s", uuid.c_str());
  }
  // This step alone decides the result once the paths are accepted. On failure the configuration
  // removal has already been attempted, so a repeated call goes through the earlier steps again.
  if (ZELOStgCoreResourceRelease(STG_RESOURCE_VOLUME, mnt_path.c_str(), NullWhenEmpty(fs_uuid)) < 0) {
    ZLOG(LOG_ERR, "Failed to release volume id [%s] with [%s]", mnt_path.c_str(), fs_uuid.c_str());
    return false;
  }
  return true;
}

// ---- block LUNs ----

BlkLunRecord::BlkLunRecord(const _space_info_* space) : ReferenceRecord(space) {
  // As with volumes, a space of another type keeps its UUID and binding but has no lun_id, and so
  // is invalid.
  if (!space || space->ref_type != SPACE_REF_ISCSI) return;
  lun_id = space->reference_path;
  dev_path = space->space_path;
}

BlkLunRecord::BlkLunRecord(const Json::Value& value) {
  JsonRead(value, "lun_id", lun_id);
  JsonRead(value, "dev_path", dev_path);
  ReadStored(value);
}

bool BlkLunRecord::IsValid() const { return !lun_id.empty() && !dev_path.empty() && !uuid.empty(); }

Json::Value BlkLunRecord::ToJson() const {
  Json::Value out(Json::objectValue);
  out["lun_id"] = lun_id;
  out["dev_path"] = dev_path;
  out["uuid"] = uuid;
  out["cache_info"] = cache_info.ToJson();
  return out;
}

// ---- volume groups ----

LVMVgRecord::LVMVgRecord(const _lvm_vg_info_* vg) {
  if (!vg) return;
  // An unnamed group leaves the path empty, which Release takes as no group. Adding the prefix
  // regardless would give "/dev/", which is not empty.
  if (vg->name[0] != '\0') vg_path = std::string("/dev/") + vg->name;
  vg_uuid = vg->uuid;
  designed_pv_cnt = vg->designed_pv_count;
}

LVMVgRecord::LVMVgRecord(const Json::Value& value) {
  JsonRead(value, "vg_path", vg_path);
  JsonRead(value, "vg_uuid", vg_uuid);
  JsonRead(value, "designed_pv_cnt", designed_pv_cnt);
}

// The count starts at -1, so a record whose count was never set is refused, while 0 is accepted.
bool LVMVgRecord::IsValid() const { return !vg_path.empty() && !vg_uuid.empty() && designed_pv_cnt >= 0; }

Json::Value LVMVgRecord::ToJson() const {
  Json::Value out(Json::objectValue);
  out["vg_path"] = vg_path;
  out["vg_uuid"] = vg_uuid;
  out["designed_pv_cnt"] = designed_pv_cnt;
  return out;
}

bool LVMVgRecord::Release() const {
  // Must come before IsValid, which refuses an empty path and would turn a space without a volume
  // group into a failed release.
  if (vg_path.empty()) return true;
  if (!IsValid()) return false;
  // The path goes to "rm -rf": only a name of the platform's volume-group form ("/dev/vg1")
  // may get there, never another device directory such as "/dev/mapper".
  if (!IsVolumeGroupPath(vg_path)) {
    ZLOG(LOG_ERR, "vg path [%s] of the space table is no volume group path, not released", vg_path.c_str());
    return false;
  }
  const int kind = LVMIsSingleZQV(vg_path.c_str()) != 0 ? STG_RESOURCE_SINGLE_ZQV_VG : STG_RESOURCE_VG;
  if (ZELOStgCoreResourceRelease(kind, vg_path.c_str(), vg_uuid.c_str()) < 0) {
    ZLOG(LOG_ERR, "Failed to release vg id [%s] with [%s]", vg_path.c_str(), vg_uuid.c_str());
    return false;
  }
  // Checked directly before the removal, and also true when the spaces cannot be listed. The
  // resource has been given back by then; false tells the caller that the path was left in place.
  if (IsUsedByLiveSpace(vg_path)) {
    ZLOG(LOG_ERR, "vg path [%s] is used by a present space, not removed", vg_path.c_str());
    return false;
  }
  // The result is not looked at, so true means that the resource was released and the removal was
  // attempted.
  QLIBCExec("/bin/rm", "-rf", zelo::SysPath(vg_path).c_str(), nullptr);
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
