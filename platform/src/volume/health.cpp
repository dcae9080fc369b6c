// File-system health of the simulated volumes (see zelo/volume_health.h).
#include "zelo/volume_health.h"

#include <string>

#include "raid/world.h"
#include "volume/world.h"
#include "world/model.h"
#include "zelo/fs.h"
#include "zelo/sim.h"
#include "zelo/space.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;
using zelo::sim::World;

namespace {

// Sets field of the volume on the device; false when the world has no volume there.
bool SetOnDevice(const std::string& device, const char* field, const Json::Value& value) {
  bool found = false;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    Json::Value* volume = FindIn(w, "volumes", "device", device);
    if (!volume) return;
    (*volume)[field] = value;
    found = true;
  });
  return found;
}

}  // namespace

int FSSetAutoFsck(const char* device, int /*flags*/, int /*reserved*/) {
  SIM_ENTER_ARGS(-1, {"volume", device});
  if (!device) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (!SetOnDevice(device, "auto_fsck", true)) return Fail(QLIBC_ERR_NOT_FOUND);
  Json::Value event;
  event["kind"] = "auto_fsck";
  event["device"] = device;
  zelo::sim::RecordEvent(event);
  return 0;
}

int ZELOVolumeFSErrorFlagSet(const char* device, int flag) {
  SIM_ENTER_ARGS(-1, {"volume", device});
  if (!device) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return SetOnDevice(device, "fs_error", flag != 0) ? 0 : Fail(QLIBC_ERR_NOT_FOUND);
}

int ZELOVolumeIsSuggestFsck(const char* device, int* answer) {
  SIM_ENTER_ARGS(-1, {"volume", device});
  if (!device || !answer) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = zelo::sim::VolumeOnDevice(World(), device);
  if (!volume) return Fail(QLIBC_ERR_NOT_FOUND);
  *answer = zelo::sim::FsckReasonsOf(*volume).advised ? 1 : 0;
  return 0;
}

int ZELOVolumeIsSuggestScrubbing(const _space_info_* space, int* answer) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space || !answer) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = FindIn(World(), "spaces", "path", space->space_path);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  *answer = zelo::sim::ScrubbingReasonsOf(World(), *record).advised ? 1 : 0;
  return 0;
}
