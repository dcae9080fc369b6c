// Facts of mounted volumes that the volume listing reads (see zelo/volume_facts.h).
#include "zelo/volume_facts.h"

#include <sys/stat.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "raid/world.h"
#include "space/build_world.h"
#include "volume/world.h"
#include "world/model.h"
#include "zelo/fs.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"
#include "zelo/volume_conf.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;
using zelo::sim::World;

namespace {

constexpr const char* kFsCacheFile = "/run/zelostorage/fs_cache.json";
constexpr unsigned long long kPiB = 1ULL << 50;

const Json::Value* MountedAt(const char* path) { return FindIn(World(), "volumes", "path", path); }

// The cached facts as the file holds them now; parsed again only when the file changed, so
// that asking for one device costs the same however many volumes the unit has. Every write of
// the file counts (ZELOVolFSCacheDump): while the count stays, the file is not looked at.
const Json::Value& FsCache() {
  static Json::Value cache;
  static std::string seenPath;
  static struct stat seen {};
  static zelo::sim::ChangeMark seenMark;
  const zelo::sim::ChangeMark mark = zelo::sim::SideFilesMark(zelo::sim::SideFiles::kFsCache);
  if (mark.known() && mark == seenMark) return cache;
  seenMark = mark;
  const std::string path = zelo::SysPath(kFsCacheFile);
  struct stat now {};
  if (stat(path.c_str(), &now) != 0) {
    cache = Json::Value(Json::objectValue);
    seenPath.clear();
    return cache;
  }
  const bool same = path == seenPath && now.st_ino == seen.st_ino && now.st_size == seen.st_size &&
                    now.st_mtim.tv_sec == seen.st_mtim.tv_sec && now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec;
  if (!same) {
    Json::Value read;
    cache = zelo::fromFile(read, path) && read.isObject() ? read : Json::Value(Json::objectValue);
    seenPath = path;
    seen = now;
  }
  return cache;
}

bool CopyOut(char* buf, int size, const std::string& text) {
  if (static_cast<int>(text.size()) >= size) return false;
  std::snprintf(buf, static_cast<size_t>(size), "%s", text.c_str());
  return true;
}

}  // namespace

int ZELOVolFSCacheEnum(const char* device, ZELO_VOL_FS_CACHE** record) {
  SIM_ENTER_ARGS(-1, {"volume", device});
  if (!device || !record) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  *record = nullptr;
  const Json::Value& facts = FsCache()[device];
  if (!facts.isObject()) return 0;
  auto* out = static_cast<ZELO_VOL_FS_CACHE*>(std::calloc(1, sizeof(ZELO_VOL_FS_CACHE)));
  if (!out) return Fail(QLIBC_ERR_IO);
  zelo::sim::CopyField(out->device, device);
  out->can_expand = facts["can_expand"].isInt() ? facts["can_expand"].asInt() : 0;
  out->max_size = facts["max_size"].isUInt64() ? facts["max_size"].asUInt64() : 0;
  *record = out;
  return 1;
}

void ZELOVolFSCacheFree(ZELO_VOL_FS_CACHE* record) { std::free(record); }

int ZELOVolPathToDevPath(const char* volumePath, char* buf, int size, int /*flags*/) {
  SIM_ENTER(-1);
  if (!volumePath || !buf || size < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // The device is read from the mount table: an unmounted volume is not in it.
  const Json::Value* volume = MountedAt(volumePath);
  if (!volume || !zelo::sim::IsMounted(*volume) || !(*volume)["device"].isString()) return Fail(QLIBC_ERR_NOT_FOUND);
  return CopyOut(buf, size, (*volume)["device"].asString()) ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int ZELOVolumeConfGet(const char* mountPath, ZELO_VOLUME_CONF* conf) {
  SIM_ENTER(-1);
  if (!mountPath || !conf) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = MountedAt(mountPath);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  const Json::Value* record = FindIn(World(), "volume_confs", "device", (*volume)["device"].asString());
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  const Json::Value& atime = (*record)["atime_opt"];
  zelo::sim::CopyField(conf->atime_opt, atime.isString() ? atime.asString() : "relatime");
  conf->atime_checked = (*record)["atime_checked"].asBool() ? 1 : 0;
  conf->transfer = (*record)["transfer"].isInt() ? (*record)["transfer"].asInt() : 0;
  conf->pin_metadata = (*record)["pin_metadata"].isBool() && (*record)["pin_metadata"].asBool() ? 1 : 0;
  return 0;
}

int QLIBVolumeAttributeToStr(const char* mountPath, char* buf, int size) {
  SIM_ENTER(-1);
  if (!mountPath || !buf || size < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = MountedAt(mountPath);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  const Json::Value& text = (*volume)["attribute"];
  return CopyOut(buf, size, text.isString() ? text.asString() : "") ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int ZELOCacheAdvisorGetRunningVolumeUUID(char* buf, int size) {
  SIM_ENTER(-1);
  if (!buf || size < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& uuid = World()["unit"]["cache_advisor_volume"];
  if (!uuid.isString() || uuid.asString().empty()) return 0;
  return CopyOut(buf, size, uuid.asString()) ? 1 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int ZELOBtrfsMetadataCacheSupportCheckForVolume(const char* path, int* reason) {
  SIM_ENTER(-1);
  if (!path || !reason) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = MountedAt(path);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  *reason = 0;
  if ((*volume)["fs"].asString() != "btrfs") {
    *reason = 1;
    return 0;
  }
  const Json::Value& on = (*volume)["metadata_cache"];
  if (on.isBool() && !on.asBool()) {
    *reason = 2;
    return 0;
  }
  return 1;
}

int ZELOBtrfsMetadataCacheSupportCheckForCache(const char* path, int* reason) {
  SIM_ENTER(-1);
  if (!path || !reason) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (!MountedAt(path)) return Fail(QLIBC_ERR_NOT_FOUND);
  const int forVolume = ZELOBtrfsMetadataCacheSupportCheckForVolume(path, reason);
  if (forVolume != 1) return forVolume;
  if (!FindIn(World(), "caches", "ref_path", path)) {
    *reason = 3;
    return 0;
  }
  return 1;
}

int ZELOBtrfsMetadataCacheTotalMetadataSizeGet(const char* path, unsigned long long* bytes) {
  SIM_ENTER(-1);
  constexpr unsigned long long kLeast = 256ULL << 20;
  if (!path || !bytes) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = MountedAt(path);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  if ((*volume)["fs"].asString() != "btrfs") return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& metadata = (*volume)["metadata_size"];
  const unsigned long long used = (*volume)["used"].isUInt64() ? (*volume)["used"].asUInt64() : 0;
  *bytes = metadata.isUInt64() ? metadata.asUInt64() : std::max(kLeast, used / 50);
  return 0;
}

int ZELOFSGetExpansibleSizeLimit(const char* device, unsigned long long* limit) {
  SIM_ENTER_ARGS(-1, {"volume", device});
  if (!device || !limit) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = zelo::sim::VolumeOnDevice(World(), device);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  *limit = zelo::sim::VolumeMaxSize(*volume);
  return 0;
}

int ZELOFSGetFSSizeLimit(unsigned long long* limit) {
  SIM_ENTER(-1);
  if (!limit) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& set = World()["unit"]["fs_size_limit"];
  *limit = set.isUInt64() ? set.asUInt64() : kPiB;
  return 0;
}

int QLIBFSCheckInodeStatus(const FS_INFO* fs, unsigned long long minFree, float threshold) {
  SIM_ENTER(-1);
  if (!fs || !(threshold > 0.0f && threshold < 1.0f)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (fs->free_inodes == 0 || fs->free_inodes < minFree) return 2;
  const double floor = static_cast<double>(fs->total_inodes) * static_cast<double>(threshold);
  return static_cast<double>(fs->free_inodes) < floor ? 1 : 0;
}

int ZELOShareEnumByMntPath(QLIBSZLIST** list, const char* path) {
  SIM_ENTER(-1);
  if (!list || !*list || !path) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (!MountedAt(path)) return Fail(QLIBC_ERR_NOT_FOUND);
  int count = 0;
  for (const Json::Value* share : zelo::sim::FindAllIn(World(), "shares", "volume", path)) {
    if (!(*share)["name"].isString()) continue;
    if (QLIBCSzListPush(list, (*share)["name"].asCString()) < 0) return Fail(QLIBC_ERR_IO);
    ++count;
  }
  return count;
}
