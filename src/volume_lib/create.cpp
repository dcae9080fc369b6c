// Volume creation: a file system on an existing space, on an unused RAID array deployed first,
// or on the virtual edition's disk, and the settings a new volume gets.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "space_lib/space_lib.h"
#include "util/log.h"
#include "util/space_allocate_lock.h"
#include "util/space_info_holder.h"
#include "volume_lib/volume_lib.h"
#include "volume_space_usage/volume_space_usage.h"
#include "zelo/qlibc.h"
#include "zelo/volume_create.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr auto kStepMakeFileSystem = static_cast<_space_building_step_>(6);
constexpr auto kStepDeploy = static_cast<_space_building_step_>(15);
constexpr int kConfAtime = 3;  // the access-time option and its checked flag

using MetaHolder = std::unique_ptr<_space_meta_, decltype(&ZELOSpaceMetaFree)>;

std::string DeviceOf(const _space_info_* space) { return space->dev_path[0] ? space->dev_path : space->space_path; }

bool MakeFileSystem(_space_info_* space, _tag_FSTYPE type, const std::string& device) {
  if (ZELOVolumeCreate(space, type) < 0) {
    ZLOG(LOG_ERR, "Failed to create file system on %s", device.c_str());
    return false;
  }
  return true;
}

// A volume of a pool starts from a fresh record; the only volume of a space keeps the space's
// metadata and changes only its volume description.
void WriteDescription(const _space_info_* space, const std::string& description) {
  MetaHolder meta(nullptr, ZELOSpaceMetaFree);
  if (std::strcmp(space->space_path, space->pool_path) != 0) {
    meta.reset(ZELOSpaceMetaAlloc());
    if (!meta) {
      ZLOG(LOG_ERR, "Failed to alloc space meta");
      return;
    }
  } else {
    _space_meta_* existing = nullptr;
    const int read = ZELOSpaceMetaGet(space, &existing);
    meta.reset(existing);
    if (read < 0 || !meta) {
      ZLOG(LOG_ERR, "Failed to get space meta");
      return;
    }
  }
  std::snprintf(meta->vol_desc, sizeof(meta->vol_desc), "%s", description.c_str());
  if (ZELOSpaceMetaSet(space, meta.get()) < 0) ZLOG(LOG_ERR, "Failed to write meta data");
}

// A Btrfs volume has its space usage accounted from the start; without it the volume still works.
void EnableSpaceUsage(const std::string& volumePath, _tag_FSTYPE type) {
  if (type != FS_TYPE_BTRFS) return;
  if (VolumeSpaceUsage(volumePath).enableSpaceUsage(true) != 0)
    ZLOG(LOG_ERR, "Failed to enable space usage. vol: %s", volumePath.c_str());
}

// The settings of a volume whose file system exists: only logged when they fail, except the
// cold-storage attribute, without which the volume is not what was asked for. A deployment
// writes no description (null).
bool SetUpNewVolume(_space_info_* space, const std::string& mountPath, _tag_FSTYPE type,
                    const std::string* description, const std::string& atimeOption, _tag_VOL_ATTRIBUTE attribute) {
  if (attribute == VOL_ATTRIBUTE_COLD_STORAGE && QLIBVolumeAttributeSet(mountPath.c_str(), attribute) < 0) {
    ZLOG(LOG_ERR, "Failed to set [%s] as cold storage volume", mountPath.c_str());
    return false;
  }
  EnableSpaceUsage(space->reference_path, type);
  if (description) WriteDescription(space, *description);
  (void)Volume::ApplyAtimeOption(mountPath, atimeOption);  // the volume works without it
  return true;
}

// The record of the space at spacePath; on a one-bay unit a space the platform does not know
// yet is made for the mount path.
SpaceInfoHolder SpaceForVolume(const std::string& spacePath, const std::string& mountPath) {
  _space_info_* list = nullptr;
  const int found = ZELOSpaceInfoGet(spacePath.c_str(), &list);
  SpaceInfoHolder space(list, ZELOSpaceInfoFree);
  if (found < 0) {
    ZLOG(LOG_ERR, "Failed to get space info on %s", spacePath.c_str());
    return SpaceInfoHolder(nullptr, ZELOSpaceInfoFree);
  }
  if (found > 0 && space) return space;
  if (QLIBCSupportRAID() != 0) {
    ZLOG(LOG_ERR, "Non 1 bay model should not be here. Can't get space info of [%s]", spacePath.c_str());
    return SpaceInfoHolder(nullptr, ZELOSpaceInfoFree);
  }
  space.reset(ZELOSpace1bayVolAlloc(mountPath.c_str()));
  if (!space) ZLOG(LOG_ERR, "Failed to alloc 1 bay space info");
  return space;
}

}  // namespace

bool Volume::ApplyAtimeOption(const std::string& mountPath, const std::string& atimeOption) {
  ZELO_VOLUME_CONF conf{};
  std::snprintf(conf.atime_opt, sizeof(conf.atime_opt), "%s", atimeOption.c_str());
  conf.atime_checked = 0;
  bool applied = true;
  if (ZELOVolumeConfSet(mountPath.c_str(), &conf, kConfAtime) < 0) {
    ZLOG_PERR(LOG_ERR, "failed to set volume conf ");
    applied = false;
  }
  if (ZELOVolumeAtimeOptApply(mountPath.c_str(), atimeOption != "noatime") < 0) {
    ZLOG_PERR(LOG_ERR, "failed to apply volume atime option ");
    applied = false;
  }
  return applied;
}

bool Volume::Create(const std::string& spacePath, const std::string& mountPath, const std::string& description,
                    StorageUtil& util) {
  return CreateWithFsType(spacePath, mountPath, description, FS_TYPE_DEFAULT, util, "relatime",
                          VOL_ATTRIBUTE_NORMAL);
}

bool Volume::CreateWithFsType(const std::string& spacePath, const std::string& mountPath,
                              const std::string& description, _tag_FSTYPE type, StorageUtil& util,
                              const std::string& atimeOption, _tag_VOL_ATTRIBUTE attribute) {
  SpaceInfoHolder space = SpaceForVolume(spacePath, mountPath);
  if (!space) return false;
  const std::string device = DeviceOf(space.get());
  util.ProgressUpdate(kStepMakeFileSystem, device);
  std::snprintf(space->reference_path, sizeof(space->reference_path), "%s", mountPath.c_str());
  if (!MakeFileSystem(space.get(), type, device)) return false;
  return SetUpNewVolume(space.get(), mountPath, type, &description, atimeOption, attribute);
}

bool Volume::DeployUnused(_space_info_* space, const char* mountPath, StorageUtil& util) {
  return DeployUnusedWithFsType(space, mountPath, FS_TYPE_DEFAULT, util, "relatime", VOL_ATTRIBUTE_NORMAL);
}

bool Volume::DeployUnusedWithFsType(_space_info_* space, const char* mountPath, _tag_FSTYPE type, StorageUtil& util,
                                    const std::string& atimeOption, _tag_VOL_ATTRIBUTE attribute) {
  if (!space || !mountPath) {
    ZLOG(LOG_ERR, "Bad parameter pSpace");
    return false;
  }
  char device[128] = {};
  {
    // Only the size check and the deployment: two processes must not both find room for and
    // deploy a space; the file system is made outside the lock.
    SpaceAllocateLock lock;
    if (!lock.Held()) return false;
    if (!Space::IsSpaceSizeAllocatable(space->size)) {
      ZLOG(LOG_ERR, "Reach space size limit, abort creating volume");
      return false;
    }
    util.ProgressUpdate(kStepDeploy, std::string(mountPath));
    const _space_unused_raid_deploy_ request{space, mountPath, 0, 1, type};
    if (ZELOSpaceUnusedRAIDDeploy(&request, device, sizeof(device)) < 0) {
      ZLOG_PERR(LOG_ERR, "failed to deploy unused space [%s]. ", space->space_path);
      return false;
    }
  }
  util.ProgressUpdate(kStepMakeFileSystem, std::string(device));
  std::snprintf(space->dev_path, sizeof(space->dev_path), "%s", device);
  std::snprintf(space->reference_path, sizeof(space->reference_path), "%s", mountPath);
  if (!MakeFileSystem(space, type, device)) return false;
  return SetUpNewVolume(space, mountPath, type, nullptr, atimeOption, attribute);
}

bool Volume::CreateForVTMQ(const std::string& first, const std::string& second, const std::string& description,
                           StorageUtil& util) {
  if (QLIBCIsVTMQ() == 0) return false;
  SpaceInfoHolder space(ZELOSpaceVTMQVolAlloc(first.c_str(), second.c_str()), ZELOSpaceInfoFree);
  if (!space) {
    ZLOG(LOG_ERR, "Failed to alloc vTMQ space info.");
    return false;
  }
  const std::string device = DeviceOf(space.get());
  util.ProgressUpdate(kStepMakeFileSystem, device);
  const bool btrfs = QLIBCFileCheckKeyValue("/etc.defaults/zeloinfo.conf", "support_btrfs", "yes", 0) == 1;
  const _tag_FSTYPE type = btrfs ? FS_TYPE_BTRFS : FS_TYPE_DEFAULT;
  if (!MakeFileSystem(space.get(), type, device)) return false;
  EnableSpaceUsage(space->reference_path, type);
  _space_meta_ meta{};
  std::snprintf(meta.desc, sizeof(meta.desc), "%s", description.c_str());
  if (ZELOSpaceMetaSet(space.get(), &meta) < 0) ZLOG(LOG_ERR, "Failed to update meta data. (description)");
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
