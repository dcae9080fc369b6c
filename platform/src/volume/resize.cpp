// Device sizes and the online growth of file systems (see zelo/volume_facts.h).
#include <cstdio>
#include <string>

#include "raid/world.h"
#include "volume/world.h"
#include "world/model.h"
#include "zelo/fs.h"
#include "zelo/sim.h"
#include "zelo/volume_facts.h"

using zelo::sim::Fail;
using zelo::sim::World;

namespace {

constexpr unsigned long long kSector = 512;

unsigned long long SizeOf(const Json::Value& value) { return value.isUInt64() ? value.asUInt64() : 0; }

}  // namespace

int DiskSizeGet(const char* device, unsigned long long* sectors) {
  SIM_ENTER(-1);
  if (!device || !sectors) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = World();
  if (const Json::Value* space = zelo::sim::SpaceOnDevice(world, device)) {
    const Json::Value& size = space->isMember("dev_size") ? (*space)["dev_size"] : (*space)["size"];
    *sectors = SizeOf(size) / kSector;
    return 1;
  }
  const Json::Value* drive = zelo::sim::FindIn(world, "drives", "name", zelo::sim::DriveNameOf(device));
  if (!drive || std::string(device) != "/dev/" + (*drive)["name"].asString()) return Fail(QLIBC_ERR_NOT_FOUND);
  *sectors = SizeOf((*drive)["size"]) / kSector;
  return 1;
}

int FSOnlineResizable(const char* device) {
  SIM_ENTER_ARGS(-1, {"volume", device});
  if (!device) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = zelo::sim::VolumeOnDevice(World(), device);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  const Json::Value& online = (*volume)["online_resize"];
  const bool can = (*volume)["fs"].asString() != "ext3" && !(online.isBool() && !online.asBool());
  return can ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int ZELOFSTypeGetFromDisk(const char* device) {
  SIM_ENTER(FS_TYPE_UNKNOWN);
  const Json::Value* volume = device ? zelo::sim::VolumeOnDevice(World(), device) : nullptr;
  return volume ? ZELOFSGetFSIdByName((*volume)["fs"].asString().c_str()) : FS_TYPE_UNKNOWN;
}

int ZELOKernelVersionCheck(int major, int minor, int patch) {
  SIM_ENTER(0);
  const Json::Value& set = World()["unit"]["kernel"];
  const std::string version = set.isString() ? set.asString() : "4.4.302";
  int have[3] = {0, 0, 0};
  if (std::sscanf(version.c_str(), "%d.%d.%d", &have[0], &have[1], &have[2]) < 1) return 0;
  const int want[3] = {major, minor, patch};
  for (int i = 0; i < 3; ++i) {
    if (have[i] != want[i]) return have[i] > want[i] ? 1 : 0;
  }
  return 1;
}

int FSCheck64bitFeature(const char* device) {
  SIM_ENTER_ARGS(-1, {"volume", device});
  if (!device) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = zelo::sim::VolumeOnDevice(World(), device);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  const Json::Value& wide = (*volume)["fs_64bit"];
  const bool has = (*volume)["fs"].asString() == "ext4" && !(wide.isBool() && !wide.asBool());
  return has ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int ZELOFSReserveSpaceForOnlineResizeGet(const char* device, unsigned long long* size) {
  SIM_ENTER_ARGS(-1, {"volume", device});
  if (!device || !size) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = zelo::sim::VolumeOnDevice(World(), device);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  const Json::Value& reserve = (*volume)["resize_reserve"];
  *size = reserve.isUInt64() ? reserve.asUInt64() : SizeOf((*volume)["size"]) / 1024;
  return 0;
}
