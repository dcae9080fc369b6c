// Unmounting volumes and removing their file systems (see volume.h).
#include <string>

#include "raid_world.h"
#include "space_build_world.h"
#include "world_model.h"
#include "zelo/sim.h"
#include "zelo/space.h"
#include "zelo/volume.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;

namespace {

// Called after MutateWorld has returned, and just for a change that was made, so a refused call
// leaves no event.
void Record(const char* kind, const std::string& path) {
  Json::Value event;
  event["kind"] = kind;
  event["path"] = path;
  zelo::sim::RecordEvent(event);
}

// The "volumes" entry of the space: at its reference path, or on its device or space path.
Json::Value* FileSystemOf(Json::Value& world, const Json::Value& space) {
  // The reference path wins over the device. An empty dev_path is skipped, since it would match a
  // volume whose "device" is an empty text.
  if (Json::Value* v = FindIn(world, "volumes", "path", space["ref_path"].asString())) return v;
  const std::string dev = space["dev_path"].asString();
  if (Json::Value* v = dev.empty() ? nullptr : FindIn(world, "volumes", "device", dev)) return v;
  return FindIn(world, "volumes", "device", space["path"].asString());
}

}  // namespace

int VolumeUnmount(const char* path) {
  SIM_ENTER(-1);
  if (!path || !path[0]) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  bool unmounted = false;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    Json::Value* volume = FindIn(w, "volumes", "path", path);
    // This return leaves the lambda alone; unmounted stays false and becomes the not-mounted error
    // after MutateWorld ends. An unknown path and an unmounted volume thus give the same error.
    if (!volume || !zelo::sim::IsMounted(*volume)) return;
    (*volume)["mounted"] = false;
    unmounted = true;
  });
  if (!unmounted) return Fail(QLIBC_ERR_NOT_MOUNTED);
  Record("volume_unmount", path);
  return 0;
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
    Json::Value* volume = FileSystemOf(w, *s);
    // With no volume entry the result stays 0 and deleted stays empty, so the call succeeds
    // without an event.
    if (!volume) return;  // nothing was made yet
    if (zelo::sim::IsMounted(*volume)) {
      result = Fail(QLIBC_ERR_BAD_PARAMETERS);
      return;
    }
    // Copied out now because volume points into the list that is replaced below and dangles
    // afterwards.
    deleted = (*volume)["path"].asString();
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& v : w["volumes"]) {
      // Compares addresses, not paths, so another entry with the same path is kept.
      if (&v != volume) kept.append(v);
    }
    w["volumes"] = kept;
  });
  if (result == 0 && !deleted.empty()) Record("fs_delete", deleted);
  return result;
}
