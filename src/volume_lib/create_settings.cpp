// Mount paths and descriptions of volumes, and the return of a read-only volume to read-write
// use.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "action_log.h"
#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "util/log.h"
#include "util/space_info_holder.h"
#include "util/storage_lock.h"
#include "volume_lib/volume_lib.h"
#include "zelo/flashcache.h"
#include "zelo/json_ext.h"
#include "zelo/space_resource.h"
#include "zelo/storage_core.h"
#include "zelo/sysroot.h"
#include "zelo/volume_create.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kConfTransfer = 12;
constexpr int kMemberErrorState = 4;
constexpr int kCacheWriteThrough = 5;
constexpr int kCacheWriteBack = 1;

using CacheHolder = std::unique_ptr<FlashCacheConfig, decltype(&ZELOFlashCacheConfigFree)>;

// Clears the error state of the erred members of every array, in order, stopping at the first
// that cannot be cleared; the space table learns of those cleared either way.
int ClearRaidDevErrorState(const _tag_raid_info_* raids) {
  std::vector<std::string> cleared;
  int result = 0;
  for (const _tag_raid_info_* raid = raids; raid && result == 0; raid = raid->next) {
    for (const _tag_raid_disk_* m = raid->members; m; m = m->next) {
      if (m->state != kMemberErrorState) continue;
      ZLOG(LOG_WARNING, "[INFO] Remove Error state of %s in %s.", m->dev_path, raid->md_path);
      if (RAIDDevSysfsSet(raid->md_path, m->dev_path, "state", "-error") != 0) {
        ZLOG(LOG_ERR, "Failed to remove error state of %s in %s", m->dev_path, raid->md_path);
        result = -1;
        break;
      }
      cleared.emplace_back(m->dev_path);
    }
  }
  MissingSpace::TransferRaidDevToNormal(cleared);
  return result;
}

SpaceInfoHolder SpacesWhere(int criterion, const char* value) {
  _space_info_filter_ filter{};
  filter.criteria[criterion] = value;
  _space_info_* list = nullptr;
  if (ZELOSpaceInfoFilter(&filter, &list) < 1) {
    ZELOSpaceInfoFree(list);
    list = nullptr;
  }
  return SpaceInfoHolder(list, ZELOSpaceInfoFree);
}

bool ClearErrorsOf(const SpaceInfoHolder& spaces, const char* path) {
  if (!spaces) {
    ZLOG(LOG_ERR, "Failed to get space info of %s", path);
    return false;
  }
  if (ClearRaidDevErrorState(spaces->raid_list) < 0) {
    ZLOG(LOG_ERR, "Failed to clear the error state of RAID disks of %s", path);
    return false;
  }
  return true;
}

// A write-through cache goes back to write-back, with its own arrays' errors cleared.
bool RestoreCache(FlashCacheConfig& cache) {
  if (cache.mode != kCacheWriteThrough) return true;
  ZLOG(LOG_ERR, "[INFO] Set the write mode of cache[%s] to write back on volume", cache.cache_path);
  cache.mode = kCacheWriteBack;
  if (ZELOSpaceSSDCacheUpdateTargetZeloBlock(&cache) < 0) {
    ZLOG(LOG_ERR, "Failed to set write back of ssd cache[%s] to target's zeloblock", cache.cache_path);
    return false;
  }
  if (ZELOFlashCacheConfigSet(&cache) != 0) {
    ZLOG(LOG_ERR, "Failed to update cache config");
    return false;
  }
  return ClearErrorsOf(SpacesWhere(SPACE_FILTER_SPACE_PATH, cache.cache_path), cache.cache_path);
}

void CountTransfer(const char* path) {
  ZELO_VOLUME_CONF current{};
  int counter = 1;
  if (ZELOVolumeConfGet(path, &current) < 0) {
    ZLOG(LOG_ERR, "Failed to get volume conf of %s", path);
  } else {
    counter = current.transfer + 1;
  }
  ZELO_VOLUME_CONF conf{};
  conf.transfer = counter;
  if (ZELOVolumeConfSet(path, &conf, kConfTransfer) < 0) ZLOG(LOG_ERR, "Failed to set volume conf of %s", path);
}

bool TransferToReadWrite(const char* path) {
  if (!ClearErrorsOf(SpacesWhere(SPACE_FILTER_REF_PATH, path), path)) return false;
  FlashCacheConfigQuery query{};
  query.kind = FLASHCACHE_QUERY_BY_REFERENCE_PATH;
  std::snprintf(query.key, sizeof(query.key), "%s", path);
  FlashCacheConfig* found = nullptr;
  const int caches = ZELOFlashCacheConfigTmpGet(&query, &found);
  CacheHolder cache(found, ZELOFlashCacheConfigFree);
  if (caches < 0) {
    ZLOG(LOG_ERR, "Failed to get flashcache conf");
    return false;
  }
  if (cache && !RestoreCache(*cache)) return false;
  if (ZELOVolRemount(path, 1) < 0) {
    ZLOG(LOG_ERR, "Failed to tranfer to rw on %s", path);
    return false;
  }
  CountTransfer(path);
  return true;
}

// Who reserved which volume mount path, so that the path of a process that died before making
// its volume is given back: {"/volume5": pid}. Changed under its own lock by file.
constexpr const char* kRunDir = "/run/zelostorage";
constexpr const char* kReserversFile = "/run/zelostorage/volume_path_reservers";
constexpr const char* kReserversLock = "/run/zelostorage/volume_path_reservers.lock";
constexpr int kReserversLockWait = 10;

class PathReservers {
 public:
  PathReservers() : lock_(kRunDir, kReserversLock, kReserversLockWait) {
    if (!lock_.Held()) {
      ZLOG(LOG_ERR, "Failed to lock [%s]", kReserversFile);
      return;
    }
    if (!zelo::fromFile(reservers_, zelo::SysPath(kReserversFile)) || !reservers_.isObject())
      reservers_ = Json::Value(Json::objectValue);
  }
  [[nodiscard]] bool Held() const { return lock_.Held(); }
  Json::Value& Reservers() { return reservers_; }
  void Write() const {
    if (!zelo::toFile(reservers_, zelo::SysPath(kReserversFile))) ZLOG(LOG_ERR, "Failed to write [%s]", kReserversFile);
  }

 private:
  ScopedFileLock lock_;
  Json::Value reservers_;
};

bool IsAlive(const Json::Value& reserver) {
  const Json::Value& pid = reserver["pid"];
  char name[32] = "";
  return pid.isInt() && pid.asInt() > 0 && QLIBCProcNameGet(pid.asInt(), name, sizeof(name)) >= 0;
}

// The number of spaces mounted at the path (-1 when that cannot be told) and the first one's
// space path.
int SpacesAt(const std::string& mountPath, std::string& spacePath) {
  _space_info_filter_ filter{};
  filter.criteria[SPACE_FILTER_REF_PATH] = mountPath.c_str();
  _space_info_* list = nullptr;
  const int found = ZELOSpaceInfoFilter(&filter, &list);
  SpaceInfoHolder spaces(list, ZELOSpaceInfoFree);
  if (found > 0 && spaces) spacePath = spaces->space_path;
  return found;
}

// The volume its reserver made but did not finish gets the settings the request asked for.
void ApplyPendingSettings(const std::string& mountPath, const std::string& spacePath, const Json::Value& reserver) {
  if (!reserver["atime"].isString()) return;
  ZLOG(LOG_WARNING, "volume [%s] was left without its settings: applying them", mountPath.c_str());
  (void)Volume::ApplyAtimeOption(mountPath, reserver["atime"].asString());  // each failure is logged
  const std::string description = reserver["desc"].asString();
  if (!description.empty()) (void)Volume::SetDescription(spacePath, description);
}

// The paths whose reserver died before it made a volume there go back to the platform; a
// volume it made but left without its settings gets them.
void GiveBackPathsOfDeadReservers(Json::Value& reservers) {
  for (const std::string& path : reservers.getMemberNames()) {
    const Json::Value reserver = reservers[path];
    if (IsAlive(reserver)) continue;
    std::string spacePath;
    const int spaces = SpacesAt(path, spacePath);
    if (spaces > 0) ApplyPendingSettings(path, spacePath, reserver);
    if (spaces == 0) {
      if (ZELOStgCoreResourceRelease(STG_RESOURCE_VOLUME, path.c_str(), nullptr) < 0) {
        ZLOG(LOG_ERR, "Failed to give back the volume path [%s] of process %d, which is gone", path.c_str(),
             reserver["pid"].asInt());
        continue;
      }
      ZLOG(LOG_WARNING, "gave back the volume path [%s] of process %d, which died before making its volume",
           path.c_str(), reserver["pid"].asInt());
    }
    if (spaces >= 0) reservers.removeMember(path);
  }
}

}  // namespace

bool Volume::AcquireUnusedPath(std::string& path) {
  Space::RestoreResyncSpeedOfDeadHolder();  // every volume creation starts here
  PathReservers reservers;
  if (reservers.Held()) GiveBackPathsOfDeadReservers(reservers.Reservers());
  char buffer[64] = {};
  if (ZELOStgCoreResourceAcquire(STG_RESOURCE_VOLUME, 1, 0, buffer, sizeof(buffer)) < 0) {
    ZLOG(LOG_ERR, "Failed to acquire unused volume path");
    if (reservers.Held()) reservers.Write();
    return false;
  }
  path = buffer;
  if (reservers.Held()) {
    reservers.Reservers()[path]["pid"] = static_cast<int>(getpid());
    reservers.Write();
  }
  const std::string directory = zelo::SysPath(path);
  struct stat st {};
  // "%m" with the text spelled out: the pedantic build has no %m.
  if (stat(directory.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      ZLOG(LOG_ERR, "%s not found, errno=%s", path.c_str(), std::strerror(errno));
    } else if (mkdir(directory.c_str(), 0755) != 0) {
      ZLOG(LOG_ERR, "mkdir %s failed, errno=%s", path.c_str(), std::strerror(errno));
    }
  }
  return true;  // the path is reserved even when its directory could not be made
}

void Volume::ReleaseUnusedPath(std::string& path) {
  if (ZELOStgCoreResourceRelease(STG_RESOURCE_VOLUME, path.c_str(), nullptr) < 0) {
    ZLOG(LOG_ERR, "Failed to release unused volume path [%s]", path.c_str());
    return;
  }
  ForgetReservation(path);
}

void Volume::RecordPendingSettings(const std::string& mountPath, const std::string& description,
                                   const std::string& atimeOption) {
  PathReservers reservers;
  if (!reservers.Held() || !reservers.Reservers().isMember(mountPath)) return;
  Json::Value& reserver = reservers.Reservers()[mountPath];
  reserver["desc"] = description;
  reserver["atime"] = atimeOption;
  reservers.Write();
}

void Volume::HoldPathWhileDeleting(const std::string& mountPath) {
  PathReservers reservers;
  if (!reservers.Held()) return;
  reservers.Reservers()[mountPath] = Json::Value(Json::objectValue);
  reservers.Reservers()[mountPath]["pid"] = static_cast<int>(getpid());
  reservers.Write();
}

void Volume::ForgetReservation(const std::string& mountPath) {
  PathReservers reservers;
  if (!reservers.Held() || !reservers.Reservers().isMember(mountPath)) return;
  reservers.Reservers().removeMember(mountPath);
  reservers.Write();
}

bool Volume::SetDescription(const std::string& spacePath, const std::string& description) {
  _space_info_* list = nullptr;
  const int found = ZELOSpaceInfoGet(spacePath.c_str(), &list);
  SpaceInfoHolder space(list, ZELOSpaceInfoFree);
  if (found < 1 || !space) {
    ZLOG(LOG_ERR, "Failed to get space info of volume [%s].", spacePath.c_str());
    return false;
  }
  if (ZELOSpaceMetaVolumeDescriptionUpdate(space.get(), description.c_str()) < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to update volume description of [%s].", spacePath.c_str());
    return false;
  }
  return true;
}

bool Volume::VolumeRWTransfer(const char* path) {
  if (!path) {
    ZLOG(LOG_ERR, "invalid parameter");
    return false;
  }
  ActionLog log;
  LOG_PARAMETER start{true, 1};
  log.VolumeRWTransfer(start, path);
  LOG_PARAMETER end{TransferToReadWrite(path), 2};
  log.VolumeRWTransfer(end, path);
  return end.result;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
