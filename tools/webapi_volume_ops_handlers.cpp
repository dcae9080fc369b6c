/*
 * Creates, expands, remounts, unmounts and deletes volumes on request. UI ids are resolved to
 * space paths and mount paths, and the request's values are checked before the first change to the
 * unit. Creation reserves a mount path, records the pending settings, then either allocates from a
 * pool or deploys on an unused RAID array. Expansion grows the space where it can, then the file
 * system, and compares the sizes before and after to see whether anything happened. Unmounting and
 * deleting take a set of volumes and answer with their mount paths.
 */
#include "util/space_info_holder.h"
#include "webapi_volume_ops_handlers.h"

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "util/request_value.h"
#include "volume_lib/volume_lib.h"
#include "webapi_reply.h"
#include "zelo/volume_conf.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::RequestInteger;
using ZELO::QMX::STORAGE_MANAGER::RequestMember;
using ZELO::QMX::STORAGE_MANAGER::RequestText;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::SpaceInfoHolder;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using ZELO::QMX::STORAGE_MANAGER::Volume;

// Also keeps the conversion to bytes in VolumeExpand within 64 bits: 2^40 MiB shifted left by 20
// is 2^60.
constexpr long long kMaxSizeMiB = 1LL << 40;  // 1 EiB
// The error text in VolumesNamed spells out 64, so change both together.
constexpr Json::ArrayIndex kMaxVolumes = 64;
// The error text in ReadCreateValues spells out 255, so change both together.
constexpr size_t kMaxDescription = 255;

bool Failed(Json::Value& data, const std::string& message) {
  return HandlerError(data, kErrorTaskFailed, message + "; see the system log");
}

// A space named by its UI id: its space path and kind.
bool SpaceNamed(const Json::Value* id, std::string& path, _space_reference_type_& type) {
  if (!id || !id->isString()) return false;
  Json::Value value = *id;
  return StorageUtil::ValidSpacePath(value, path, type);
}

// The volume named by id: its space path and mount path.
bool VolumeNamed(const Json::Value* id, std::string& path, std::string& mount, Json::Value& data) {
  _space_reference_type_ type = SPACE_REF_NONE;
  if (!SpaceNamed(id, path, type) || type != SPACE_REF_VOLUME)
    return Invalid(data, "space_id must name a volume: " + (id ? RequestText(*id) : "missing"));
  Space volume(path);
  // The id was well formed, so a volume that cannot be read here is a platform error, not an
  // invalid request.
  if (!volume.GetCurrent() || !volume.GetReferencePath(mount))
    return HandlerError(data, kErrorPlatform, "the volume could not be read; see the system log");
  return true;
}

// "space_ids": one to 64 volumes, each named once; their mount paths.
bool VolumesNamed(const Json::Value& params, std::set<std::string>& mounts, Json::Value& data) {
  // One bad id fails the whole request. mounts may then hold the volumes before it, so callers use
  // the set only after a true result.
  const Json::Value* ids = RequestMember(params, "space_ids");
  if (!ids || !ids->isArray() || ids->empty() || ids->size() > kMaxVolumes)
    return Invalid(data, "space_ids must be a list of 1 to 64 volume ids");
  for (const Json::Value& id : *ids) {
    std::string path, mount;
    if (!VolumeNamed(&id, path, mount, data)) return false;
    // Duplicates are found by mount path, after the id has been resolved, so two ids that lead to
    // one volume are refused as well.
    if (!mounts.insert(mount).second) return Invalid(data, "space_ids names " + RequestText(id) + " twice");
  }
  return true;
}

// An optional flag: absent gives fallback.
bool ReadFlag(const Json::Value& params, const char* key, bool fallback, bool& out, Json::Value& data) {
  const Json::Value* value = RequestMember(params, key);
  // Set before any check, so out has a defined value on every return.
  out = fallback;
  if (!value) return true;
  if (!value->isBool()) return Invalid(data, std::string(key) + " must be true or false");
  out = value->asBool();
  return true;
}

// An optional text of a set of choices: absent gives the first.
bool ReadChoice(const Json::Value& params, const char* key, const std::vector<std::string>& choices, std::string& out,
                Json::Value& data) {
  const Json::Value* value = RequestMember(params, key);
  // choices must not be empty, and its order matters: the first entry is the default.
  out = choices.front();
  if (!value) return true;
  // A value that is not text matches no choice and ends in the same error as an unknown word.
  for (const std::string& choice : choices) {
    if (value->isString() && value->asString() == choice) {
      out = choice;
      return true;
    }
  }
  std::string list;
  // The separator goes before each entry but the first, so btrfs and ext4 give "btrfs", "ext4".
  for (const std::string& choice : choices) list += (list.empty() ? "\"" : ", \"") + choice + "\"";
  return Invalid(data, std::string(key) + " must be one of " + list);
}

// An optional size in MiB: 0 when absent.
bool ReadSizeMiB(const Json::Value& params, long long& sizeMiB, Json::Value& data) {
  // An explicit 0 is refused because the range starts at 1. Callers can therefore read sizeMiB ==
  // 0 as "not given".
  const Json::Value* value = RequestMember(params, "size_mb");
  sizeMiB = 0;
  if (value && !RequestInteger(*value, 1, kMaxSizeMiB, sizeMiB))
    return Invalid(data, "size_mb must be a whole number of MiB from 1 to " + std::to_string(kMaxSizeMiB));
  return true;
}

// The checked values of a create request. type selects the route: a storage pool comes with a size
// of at least 1 MiB, an unused array with sizeMiB 0.
struct CreateValues {
  std::string spacePath;
  _space_reference_type_ type = SPACE_REF_NONE;
  long long sizeMiB = 0;
  _tag_FSTYPE fsType = FS_TYPE_BTRFS;
  std::string atime;
  std::string description;
};

// Only reads and checks, so a refusal leaves the unit unchanged. The space comes first because its
// type decides whether size_mb is required or forbidden.
bool ReadCreateValues(const Json::Value& params, CreateValues& values, Json::Value& data) {
  const Json::Value* id = RequestMember(params, "space_id");
  if (!SpaceNamed(id, values.spacePath, values.type) ||
      (values.type != SPACE_REF_STORAGE_POOL && values.type != SPACE_REF_UNUSED))
    return Invalid(data, "space_id must name a storage pool or an unused RAID array: " +
                             (id ? RequestText(*id) : "missing"));
  if (!ReadSizeMiB(params, values.sizeMiB, data)) return false;
  if (values.type == SPACE_REF_STORAGE_POOL && values.sizeMiB == 0)
    return Invalid(data, "size_mb is needed for a volume on a storage pool");
  if (values.type == SPACE_REF_UNUSED && values.sizeMiB != 0)
    return Invalid(data, "size_mb does not apply to an unused RAID array: its volume takes all of it");
  std::string fs;
  // Absent gives btrfs, the first choice. Any other word is refused here, so the line below only
  // has to tell ext4 from btrfs.
  if (!ReadChoice(params, "fs_type", {"btrfs", "ext4"}, fs, data)) return false;
  values.fsType = fs == "ext4" ? FS_TYPE_EXT4 : FS_TYPE_BTRFS;
  if (!ReadChoice(params, "atime_opt", {"relatime", "noatime"}, values.atime, data)) return false;
  const Json::Value* desc = RequestMember(params, "desc");
  if (desc && (!desc->isString() || desc->asString().size() > kMaxDescription))
    return Invalid(data, "desc must be a text of at most 255 characters");
  values.description = desc ? desc->asString() : "";
  return true;
}

// On success path receives the space path of the new volume, which VolumeCreate needs for the
// description and the UI id.
bool CreateOnPool(const CreateValues& values, const std::string& mount, std::string& path) {
  return Space::Allocate(values.spacePath, static_cast<unsigned long long>(values.sizeMiB), mount, SPACE_REF_VOLUME,
                         values.fsType, path);
}

// The allocation of a pool's volume takes no access-time option: it is set on the new volume
// here, as a deployment sets it itself.
bool ApplyAtimeOnPool(const CreateValues& values, const std::string& mount, Json::Value& data) {
  // A volume on an unused array passes at once, since DeployOnUnused has already handed over the
  // access-time option.
  if (values.type != SPACE_REF_STORAGE_POOL || Volume::ApplyAtimeOption(mount, values.atime)) return true;
  return Failed(data, "the volume was created at " + mount + " but its access-time option was not applied");
}

bool DeployOnUnused(const CreateValues& values, const std::string& mount) {
  _space_info_* list = nullptr;
  // Both an error and an empty result count as no record, and the function then returns false
  // without deploying.
  if (ZELOSpaceInfoGet(values.spacePath.c_str(), &list) < 1) list = nullptr;
  SpaceInfoHolder record(list, ZELOSpaceInfoFree);
  StorageUtil util;
  return record && Volume::DeployUnusedWithFsType(record.get(), mount.c_str(), values.fsType, util, values.atime,
                                                  VOL_ATTRIBUTE_NORMAL);
}

// The order matters: the mount path is reserved before the volume is made, handed back if making
// it fails, and its reservation dropped at the end of a full success.
bool VolumeCreate(const Json::Value& params, Json::Value& data) {
  CreateValues values;
  if (!ReadCreateValues(params, values, data)) return false;
  std::string mount;
  if (!Volume::AcquireUnusedPath(mount)) return Failed(data, "no volume mount path is free");
  Volume::RecordPendingSettings(mount, values.description, values.atime);
  // Starts as the array's own path because DeployOnUnused returns none. CreateOnPool replaces it
  // with the path of the new volume.
  std::string path = values.spacePath;
  const bool made = values.type == SPACE_REF_STORAGE_POOL ? CreateOnPool(values, mount, path)
                                                          : DeployOnUnused(values, mount);
  if (!made) {
    // Without this the reservation would outlive the failed attempt.
    Volume::ReleaseUnusedPath(mount);
    return Failed(data, "the volume was not created");
  }
  // From here on the volume exists, so a failure no longer releases the mount path, and the
  // message says where the volume is.
  if (!ApplyAtimeOnPool(values, mount, data)) return false;
  if (!values.description.empty() && !Volume::SetDescription(path, values.description))
    return Failed(data, "the volume was created at " + mount + " but its description was not written");
  Volume::ForgetReservation(mount);
  data["space_id"] = StorageUtil::ToUISpaceID(SPACE_REF_VOLUME, path.c_str());
  data["space_path"] = path;
  data["vol_path"] = mount;
  return true;
}

// The file system mounted at mount; mounted false when none is.
struct MountedFileSystem {
  bool mounted = false;
  bool writable = false;
  unsigned long long total = 0;
};

// Gathers the facts that the expand and read-write requests test. When nothing is mounted,
// writable is false and total is 0.
MountedFileSystem ReadFileSystem(const std::string& mount) {
  ZELO::QMX::STORAGE_MANAGER::_tag_volume_usage usage{};
  FS_INFO* fs = nullptr;
  MountedFileSystem found;
  found.mounted = Volume::GetVolumeFSInfo(mount.c_str(), usage, &fs);
  // fs is dereferenced only when the read succeeded; otherwise it may still be null.
  found.writable = found.mounted && fs->writable == 1;
  found.total = found.mounted ? usage.total : 0;
  // Comes after the last use of fs and runs on the failure path too.
  FSInfoFree(fs);
  return found;
}

// What the volume holds now: its space's size and its file system's.
std::pair<unsigned long long, unsigned long long> VolumeSizes(const std::string& path, const std::string& mount) {
  // A new Space is opened on each call, so the reading after a growth does not come from the
  // object used before it. A volume without a record counts as size 0.
  Space volume(path);
  const _space_info_* record = volume.GetCurrent();
  return {record ? record->size : 0, ReadFileSystem(mount).total};
}

// Everything that can refuse the request comes before the first growth step. A pool volume grows
// its space and then its file system; other volumes grow only the file system.
bool VolumeExpand(const Json::Value& params, Json::Value& data) {
  std::string path, mount;
  long long sizeMiB = 0;
  if (!VolumeNamed(RequestMember(params, "space_id"), path, mount, data) || !ReadSizeMiB(params, sizeMiB, data))
    return false;
  // The file system grows online; an unmounted one would be left behind its grown space.
  if (!ReadFileSystem(mount).mounted) return Invalid(data, mount + " is not mounted");
  Space volume(path);
  const _space_info_* record = volume.GetCurrent();
  const bool poolChild = volume.IsPoolChild();
  // MiB to bytes: 10240 MiB becomes 10737418240. Without size_mb this is 0, and ExpandPoolChild is
  // called with 0.
  const unsigned long long bytes = static_cast<unsigned long long>(sizeMiB) << 20;
  if (sizeMiB != 0 && !poolChild) return Invalid(data, "size_mb applies only to a volume on a storage pool");
  // An equal size is refused too: asking 10240 for a volume of 10240 MiB fails. Shrinking is ruled
  // out by the same test.
  if (sizeMiB != 0 && record && bytes <= record->size)
    return Invalid(data, "size_mb must be larger than the volume's " + std::to_string(record->size >> 20) + " MiB");
  // Must precede both growth steps, since its message promises that nothing was grown.
  if (!Volume::IsCacheReadyForGrowth(mount))
    return Failed(data, "the SSD cache of " + mount + " is missing or cannot be read; nothing was grown");
  // Holds space size and file system total. A change in either counts as growth, so a file system
  // that grows inside an unchanged space is a success.
  const auto before = VolumeSizes(path, mount);
  if (poolChild && !volume.ExpandPoolChild(bytes)) return Failed(data, "the volume did not grow");
  StorageUtil util;
  if (!Volume::ExpandFSUnallocated(mount, util)) return Failed(data, "the file system of " + mount + " did not grow");
  // Both steps count a full pool or a file system that fills its device as done.
  if (VolumeSizes(path, mount) == before)
    return HandlerError(data, kErrorTaskFailed, mount + " has no room to grow");
  data["vol_path"] = mount;
  return true;
}

// A remount to read-write only makes sense for a mounted read-only file system; otherwise the
// transfer would be counted and announced without having happened.
bool ReadOnlyMounted(const std::string& mount, Json::Value& data) {
  const MountedFileSystem fs = ReadFileSystem(mount);
  // Tested first because an unmounted file system also reports writable as false and would
  // otherwise pass as read-only.
  if (!fs.mounted) return Invalid(data, mount + " is not mounted");
  if (fs.writable) return Invalid(data, mount + " is not read-only");
  return true;
}

// The state is checked after the id, since it needs the mount path, and before the transfer, which
// runs only for a file system mounted read-only.
bool VolumeSetReadWrite(const Json::Value& params, Json::Value& data) {
  std::string path, mount;
  if (!VolumeNamed(RequestMember(params, "space_id"), path, mount, data) || !ReadOnlyMounted(mount, data)) return false;
  if (!Volume::VolumeRWTransfer(mount.c_str())) return Failed(data, mount + " was not made writable");
  data["vol_path"] = mount;
  return true;
}

// The paths come in the set's text order, not the request's: /volume10 is listed before /volume2.
void ListPaths(const std::set<std::string>& mounts, Json::Value& data) {
  data["vol_paths"] = Json::Value(Json::arrayValue);
  for (const std::string& mount : mounts) data["vol_paths"].append(mount);
}

// All ids are resolved before the first unmount, so one unknown id leaves every volume mounted. A
// failure answers without the list of paths.
bool VolumeUnmount(const Json::Value& params, Json::Value& data) {
  std::set<std::string> mounts;
  if (!VolumesNamed(params, mounts, data)) return false;
  if (!Volume::Unmount(mounts)) return Failed(data, "not every volume was unmounted");
  ListPaths(mounts, data);
  return true;
}

bool VolumeDelete(const Json::Value& params, Json::Value& data) {
  std::set<std::string> mounts;
  // Left out, the flags mean that the space is removed as well and that keep is off.
  bool removeSpace = true, keep = false;
  if (!VolumesNamed(params, mounts, data) || !ReadFlag(params, "remove_space", true, removeSpace, data) ||
      !ReadFlag(params, "keep", false, keep, data))
    return false;
  // Reached only when the ids and both flags are valid, so a mistyped flag deletes nothing.
  if (!Volume::DeleteMultiple(mounts, removeSpace, keep)) return Failed(data, "not every volume was deleted");
  ListPaths(mounts, data);
  return true;
}

}  // namespace

// Keys are matched exactly, and null is returned for Volume methods not in this table, such as
// "list" and "get".
Handler FindVolumeOpsHandler(const std::string& key) {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.Volume/create", VolumeCreate},   {"ZELO.Storage.CGI.Volume/expand", VolumeExpand},
      {"ZELO.Storage.CGI.Volume/set_rw", VolumeSetReadWrite}, {"ZELO.Storage.CGI.Volume/unmount", VolumeUnmount},
      {"ZELO.Storage.CGI.Volume/delete", VolumeDelete},
  };
  auto it = handlers.find(key);
  return it == handlers.end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
