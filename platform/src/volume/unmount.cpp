// Unmounting volumes and removing their file systems (see volume.h).
#include <string>

#include "raid/world.h"
#include "space/build_world.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/space.h"
#include "zelo/volume.h"
#include "zelo/volume_delete.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;

namespace {

void Record(const char* kind, const std::string& path) {
  Json::Value event;
  event["kind"] = kind;
  event["path"] = path;
  zelo::sim::RecordEvent(event);
}

// The "volumes" entry of the space: at its reference path, or on its device or space path.
Json::Value* FileSystemOf(Json::Value& world, const Json::Value& space) {
  if (Json::Value* v = FindIn(world, "volumes", "path", space["ref_path"].asString())) return v;
  const std::string dev = space["dev_path"].asString();
  if (Json::Value* v = dev.empty() ? nullptr : FindIn(world, "volumes", "device", dev)) return v;
  return FindIn(world, "volumes", "device", space["path"].asString());
}

// A busy volume (files open on it) cannot be unmounted.
int Unmount(const char* path) {
  if (!path || !path[0]) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = 0;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    Json::Value* volume = FindIn(w, "volumes", "path", path);
    if (!volume || !zelo::sim::IsMounted(*volume)) {
      result = Fail(QLIBC_ERR_NOT_MOUNTED);
    } else if ((*volume)["busy"].asBool()) {
      result = Fail(QLIBC_ERR_BAD_PARAMETERS);
    } else {
      (*volume)["mounted"] = false;
    }
  });
  if (result == 0) Record("volume_unmount", path);
  return result;
}

// Removes the file system entry unless it is mounted; deleted names its mount path.
int DeleteFileSystem(Json::Value& w, const Json::Value* volume, std::string& deleted) {
  if (!volume) return 0;
  if (zelo::sim::IsMounted(*volume)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  deleted = (*volume)["path"].asString();
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& v : w["volumes"]) {
    if (&v != volume) kept.append(v);
  }
  w["volumes"] = kept;
  return 0;
}

}  // namespace

int VolumeUnmount(const char* path) {
  SIM_ENTER(-1);
  return Unmount(path);
}

int VolumeUnmountNoPlugin(const char* path) {
  SIM_ENTER_ARGS(-1, {"volume", path});
  return Unmount(path);
}

int VolumeUnmountActionWrapper(_volume_unmount_action_* actions, int count) {
  SIM_ENTER(-1);
  if (!actions || count < 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  Json::Value event;
  event["kind"] = "volume_unmount_wrapper";
  event["paths"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < count; ++i) {
    if (!actions[i].path || !actions[i].callback) return Fail(QLIBC_ERR_BAD_PARAMETERS);
    event["paths"].append(actions[i].path);
  }
  zelo::sim::RecordEvent(event);
  for (int i = 0; i < count; ++i) actions[i].callback(actions[i].path, actions[i].arg);
  return 0;
}

int ZELOFSDelete(const char* device) {
  SIM_ENTER(-1);
  if (!device || !device[0]) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = 0;
  std::string deleted;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    result = DeleteFileSystem(w, FindIn(w, "volumes", "device", device), deleted);
  });
  if (result == 0 && !deleted.empty()) Record("fs_delete", deleted);
  return result;
}

int ZELOFSDelete(const _space_info_* space) {
  SIM_ENTER(-1);
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = 0;
  std::string deleted;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    const Json::Value* s = FindIn(w, "spaces", "path", space->space_path);
    if (!s) {
      result = Fail(QLIBC_ERR_NOT_FOUND);
      return;
    }
    result = DeleteFileSystem(w, FileSystemOf(w, *s), deleted);  // none: nothing was made yet
  });
  if (result == 0 && !deleted.empty()) Record("fs_delete", deleted);
  return result;
}
