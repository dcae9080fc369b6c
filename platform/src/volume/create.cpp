// Making volumes: mount paths, file systems, deployments and the settings a new volume gets
// (see volume_create.h).
#include "zelo/volume_create.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "fs/image.h"
#include "raid/world.h"
#include "space/build_world.h"
#include "world/model.h"
#include "zelo/space_resource.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/sim_usage.h"
#include "zelo/volume.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;
using zelo::sim::MutateWorld;

namespace {

// The number is turned back into a path and compared, so only the exact form passes: "/volume3"
// does, while "/volume03" or "/volume3/data" fails whatever number the parser finds in it. Callers
// must rule out null first, since a std::string cannot be built from it.
bool IsVolumeMountPath(const std::string& path) {
  const int number = ZELOVolIDParse(path.c_str());
  return number >= 1 && path == "/volume" + std::to_string(number);
}

// A path is taken by a volume, by a space that refers to it, by an offline volume that still holds
// its ids, or by a reservation. An offline volume that holds no ids leaves its path free.
bool MountPathInUse(const Json::Value& w, const std::string& mount) {
  if (FindIn(w, "volumes", "path", mount) || FindIn(w, "spaces", "ref_path", mount)) return true;
  const Json::Value* away = FindIn(w, "offline_volumes", "path", mount);
  if (away && zelo::sim::HoldsIds(*away, STG_RESOURCE_VOLUME)) return true;
  return zelo::sim::IsReserved(w, STG_RESOURCE_VOLUME, mount);
}

// Btrfs is answered here and the other types go to FileSystemName. An empty string means the type
// is refused, which ZELOVolumeCreate reports as a bad parameter.
std::string FileSystemOfType(_tag_FSTYPE type) {
  if (type == FS_TYPE_BTRFS) return "btrfs";
  std::string name;
  return zelo::sim::FileSystemName(type, name) ? name : "";
}

// A new record of the world space at path, or null.
_space_info_* RecordOf(const std::string& path) {
  _space_info_* list = nullptr;
  // A count below 1 covers both errors and no match; the list is released in either case. On
  // success it passes to the caller.
  if (ZELOSpaceInfoGet(path.c_str(), &list) < 1) {
    ZELOSpaceInfoFree(list);
    return nullptr;
  }
  return list;
}

// The pointer leads into the world being changed, so it is meant for use inside the MutateWorld
// callback that supplied w. A null path is treated as no volume.
Json::Value* MountedVolume(Json::Value& w, const char* mountPath) {
  Json::Value* volume = mountPath ? FindIn(w, "volumes", "path", mountPath) : nullptr;
  return volume && zelo::sim::IsMounted(*volume) ? volume : nullptr;
}

// Changes the mounted volume at mountPath; 0, or -1 (0x1400) when none is mounted there.
int ChangeVolume(const char* mountPath, const std::function<void(Json::Value&, Json::Value&)>& change) {
  bool found = false;
  MutateWorld([&](Json::Value& w) {
    Json::Value* volume = MountedVolume(w, mountPath);
    // The assignment inside the condition carries the lookup result out of the callback, so Fail
    // runs after the mutation has ended. The change is not called when no volume is mounted there.
    if ((found = volume != nullptr)) change(w, *volume);
  });
  return found ? 0 : Fail(QLIBC_ERR_NOT_FOUND);
}

// A basic space that is its own volume, mounted at mount.
void AddBasicVolumeSpace(Json::Value& w, const std::string& path, const std::string& mount, unsigned long long size) {
  Json::Value space;
  space["path"] = path;
  space["ref_path"] = mount;
  space["pool_path"] = path;
  space["dev_path"] = "";
  space["uuid"] = zelo::sim::NewSpaceUuid(w);
  space["ref_type"] = SPACE_REF_VOLUME;
  space["dev_type"] = SPACE_DEV_BASIC;
  space["state"] = 1;
  space["size"] = static_cast<Json::UInt64>(size);
  w["spaces"].append(space);
}

// The key argument names the one extra field, so different events can share this helper.
void RecordVolume(const char* kind, const std::string& path, const char* key, const Json::Value& value) {
  Json::Value event;
  event["kind"] = kind;
  event["path"] = path;
  event[key] = value;
  zelo::sim::RecordEvent(event);
}

}  // namespace

// Tries numbers 1 to 1023 and returns the lowest free one, or an empty string when all are taken.
// Nothing is reserved: the path can be claimed by another call before the caller uses it.
std::string zelo::sim::FreeVolumeMountPath(const Json::Value& world) {
  for (int n = 1; n < 1024; ++n) {
    if (!MountPathInUse(world, "/volume" + std::to_string(n))) return "/volume" + std::to_string(n);
  }
  return "";
}

// Serves only units where QLIBCSupportRAID returns 0. It adds the space and returns a fresh record
// of it; the file system is made by a following ZELOVolumeCreate.
_space_info_* ZELOSpace1bayVolAlloc(const char* mountPath) {
  SIM_ENTER(nullptr);
  if (!mountPath || !IsVolumeMountPath(mountPath) || QLIBCSupportRAID() != 0) {
    Fail(QLIBC_ERR_BAD_PARAMETERS);
    return nullptr;
  }
  std::string path;
  int refused = 0;
  // The checks and the append run in one mutation, so they see the same world. refused carries the
  // failure out, since a return here leaves only the callback.
  MutateWorld([&](Json::Value& w) {
    if (w["drives"].empty()) {
      refused = Fail(QLIBC_ERR_NOT_FOUND);
      return;
    }
    // The space sits on partition 3 of the first drive in the list: a drive named sda gives
    // "/dev/sda3".
    path = "/dev/" + w["drives"][0]["name"].asString() + "3";
    if (FindIn(w, "spaces", "path", path) || MountPathInUse(w, mountPath)) {
      refused = Fail(QLIBC_ERR_BAD_PARAMETERS);
      return;
    }
    AddBasicVolumeSpace(w, path, mountPath, w["drives"][0]["size"].asUInt64() - (8ULL << 30));
  });
  // Read back only after the mutation has ended, so that the lookup finds the space just added.
  return refused ? nullptr : RecordOf(path);
}

_space_info_* ZELOSpaceVTMQVolAlloc(const char* first, const char* second) {
  SIM_ENTER(nullptr);
  // The null test on first must precede the std::string built from it. rfind with position 0 can
  // match only at the start, which makes it a prefix test.
  if (QLIBCIsVTMQ() == 0 || !first || std::string(first).rfind("/dev/", 0) != 0 || !second ||
      !IsVolumeMountPath(second)) {
    Fail(QLIBC_ERR_BAD_PARAMETERS);
    return nullptr;
  }
  int refused = 0;
  MutateWorld([&](Json::Value& w) {
    if (FindIn(w, "spaces", "path", first) || MountPathInUse(w, second)) {
      refused = Fail(QLIBC_ERR_BAD_PARAMETERS);
      return;
    }
    // The size is a fixed 64 GiB; it is not taken from the device.
    AddBasicVolumeSpace(w, first, second, 64ULL << 30);
  });
  return refused ? nullptr : RecordOf(first);
}

// Needs a space whose reference_path already holds the wanted mount path, as the two alloc
// functions leave it. The world is changed first, and the directory, the image and the event
// follow only if that succeeded.
int ZELOVolumeCreate(_space_info_* space, _tag_FSTYPE type) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space || !IsVolumeMountPath(space->reference_path)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::string fs = FileSystemOfType(type);
  if (fs.empty()) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::string mount = space->reference_path;
  const std::string device = space->dev_path[0] ? space->dev_path : space->space_path;
  int refused = 0;
  unsigned long long size = 0;
  MutateWorld([&](Json::Value& w) {
    Json::Value* s = FindIn(w, "spaces", "path", space->space_path);
    if (!s) {
      refused = Fail(QLIBC_ERR_NOT_FOUND);
      return;
    }
    // The mount path may already belong to this very space, as it does after an alloc; it is a
    // conflict only when some space has it and this one does not.
    const bool otherMount = FindIn(w, "spaces", "ref_path", mount) && (*s)["ref_path"].asString() != mount;
    if ((*s)["ref_type"].asInt() != SPACE_REF_VOLUME || FindIn(w, "volumes", "path", mount) ||
        FindIn(w, "volumes", "device", device) || otherMount) {
      refused = Fail(QLIBC_ERR_BAD_PARAMETERS);
      return;
    }
    (*s)["ref_path"] = mount;
    // Taken from the world's record inside the mutation and kept for the image made afterwards, so
    // volume and image agree on the size.
    size = (*s)["size"].asUInt64();
    Json::Value volume;
    volume["path"] = mount;
    volume["device"] = device;
    volume["fs"] = fs;
    volume["size"] = static_cast<Json::UInt64>(size);
    volume["used"] = 0;
    volume["fs_uuid"] = zelo::sim::NewSpaceUuid(w);
    w["volumes"].append(volume);
    // Dropped in the same mutation that adds the volume, so the path passes from reserved to used
    // with no moment in which FreeVolumeMountPath could offer it.
    zelo::sim::DropReservation(w, STG_RESOURCE_VOLUME, mount);
  });
  if (refused) return refused;
  zelo::sim::MakeMountDirectory(mount);
  zelo::sim::MakeImageOfVolume(fs, device, size);
  Json::Value event;
  event["kind"] = "volume_create";
  event["path"] = mount;
  event["device"] = device;
  event["fs"] = fs;
  zelo::sim::RecordEvent(event);
  return 0;
}

int QLIBVolumeAttributeSet(const char* mountPath, _tag_VOL_ATTRIBUTE attribute) {
  SIM_ENTER(-1);
  if (attribute != VOL_ATTRIBUTE_NORMAL && attribute != VOL_ATTRIBUTE_COLD_STORAGE) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return ChangeVolume(mountPath, [&](Json::Value&, Json::Value& v) {
    // The normal attribute is stored as an empty text; the field is not removed.
    v["attribute"] = attribute == VOL_ATTRIBUTE_COLD_STORAGE ? "cold_storage" : "";
  });
}

// The mask picks the fields to store: 1 for atime_opt, 2 for atime_checked, 4 or 8 for transfer.
// Mask 5 stores atime_opt and transfer and leaves atime_checked alone. Zero, negative values and
// bits above 15 are refused.
int ZELOVolumeConfSet(const char* mountPath, const ZELO_VOLUME_CONF* conf, int mask) {
  SIM_ENTER(-1);
  if (!conf || mask <= 0 || (mask & ~15) != 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return ChangeVolume(mountPath, [&](Json::Value& w, Json::Value& v) {
    Json::Value* record = FindIn(w, "volume_confs", "device", v["device"].asString());
    if (!record) {
      Json::Value fresh;
      fresh["device"] = v["device"];
      w["volume_confs"].append(fresh);
      // append stores a copy, so the pointer is set to the new last element; writing to fresh
      // would not reach the world.
      record = &w["volume_confs"][w["volume_confs"].size() - 1];
    }
    if (mask & 1) (*record)["atime_opt"] = conf->atime_opt;
    if (mask & 2) (*record)["atime_checked"] = conf->atime_checked != 0;
    if (mask & 12) (*record)["transfer"] = conf->transfer;
  });
}

// Stored on the volume as atime_apply, apart from the atime_opt that ZELOVolumeConfSet keeps in
// the volume's configuration.
int ZELOVolumeAtimeOptApply(const char* mountPath, int relatime) {
  SIM_ENTER(-1);
  return ChangeVolume(mountPath, [&](Json::Value&, Json::Value& v) { v["atime_apply"] = relatime != 0; });
}

// Turns an unused space into one that serves a volume at mount_path and returns its device path.
// No volume record is made here; the space then meets the ref_type check in ZELOVolumeCreate.
int ZELOSpaceUnusedRAIDDeploy(const _space_unused_raid_deploy_* request, char* device, int size) {
  SIM_ENTER_ARGS(-1, {"space", request ? zelo::sim::SpacePathOf(request->space) : nullptr});
  if (!request || !request->space || !request->mount_path || !IsVolumeMountPath(request->mount_path) || !device ||
      size < 1)
    return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::string path = request->space->space_path, mount = request->mount_path;
  // Checked before the world changes, so a short buffer leaves the space unused. "/dev/md2" has 8
  // characters and needs a size of at least 9 for the terminator.
  if (static_cast<int>(path.size()) >= size) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int refused = 0;
  MutateWorld([&](Json::Value& w) {
    Json::Value* s = FindIn(w, "spaces", "path", path);
    if (!s) {
      refused = Fail(QLIBC_ERR_NOT_FOUND);
      return;
    }
    // A second deployment of the same space fails here, because the first one has already changed
    // its ref_type.
    if ((*s)["ref_type"].asInt() != SPACE_REF_UNUSED || FindIn(w, "volumes", "path", mount) ||
        FindIn(w, "spaces", "ref_path", mount)) {
      refused = Fail(QLIBC_ERR_BAD_PARAMETERS);
      return;
    }
    (*s)["ref_type"] = SPACE_REF_VOLUME;
    (*s)["ref_path"] = mount;
    (*s)["dev_path"] = path;
  });
  if (refused) return refused;
  std::snprintf(device, static_cast<size_t>(size), "%s", path.c_str());
  RecordVolume("unused_raid_deploy", mount, "space", path);
  return 0;
}
