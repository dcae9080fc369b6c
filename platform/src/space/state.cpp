// State of single spaces: acting, crashed, device size, allocatable size, size estimates and
// the space map file.
#include <string>

#include "space/direct_world.h"
#include "space/status.h"
#include "world/model.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/space.h"
#include "zelo/sysroot.h"

using zelo::sim::FindIn;
using zelo::sim::World;

namespace {

// Answers questions about a space's activity and sizes from the world record, and writes a map of
// the spaces to a file. Spaces are found by path, for the device size by device path first.
// Activity comes from the derived status, while sizes are read from the record or computed from
// it; a recorded decision overrides the size estimate.
const Json::Value* WorldSpace(const char* path) {
  return path ? FindIn(World(), "spaces", "path", path) : nullptr;
}

const Json::Value* WorldSpaceByDevice(const char* path) {
  if (!path) return nullptr;
  // The device path goes first; a path that no space has as its device is then tried as a space
  // path.
  if (const Json::Value* s = FindIn(World(), "spaces", "dev_path", path)) return s;
  return WorldSpace(path);
}

// A missing, negative or non-integer value reads as 0 instead of making asUInt64 throw.
unsigned long long UInt64Of(const Json::Value& value) { return value.isUInt64() ? value.asUInt64() : 0; }

}  // namespace

int ZELOSpaceIsActing(const _space_info_* space, _space_building_task_* task) {
  SIM_ENTER(-1);
  const Json::Value* s = space ? WorldSpace(space->space_path) : nullptr;
  const _space_status_ status = s ? zelo::sim::SpaceStatusOf(World(), *s) : _space_status_{};
  // A resync, parity check or TRIM has a task too, but as background work, so the task number
  // alone is not enough. An unknown space keeps the zeroed status and is not acting.
  const bool acting = status.build_type == SPACE_BUILD_FOREGROUND && status.building_task != 0;
  if (task) *task = static_cast<_space_building_task_>(acting ? status.building_task : 0);
  return acting ? 1 : 0;
}

int ZELOSpaceDevSizeGet(const char* path, unsigned long long* size) {
  SIM_ENTER(-1);
  const Json::Value* s = WorldSpaceByDevice(path);
  if (!s || !size) {
    QLIBCErrSetEx(s ? QLIBC_ERR_BAD_PARAMETERS : QLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
    return -1;
  }
  *size = UInt64Of(s->isMember("dev_size") ? (*s)["dev_size"] : (*s)["size"]);
  return 0;
}

int ZELOSpaceAllocatableSizeGet(unsigned long long* size) {
  SIM_ENTER(-1);
  if (!size) return -1;
  const Json::Value& limit = World()["unit"]["allocatable_size"];
  // Without a recorded limit the result is 0 and *size stays unwritten, so callers must test for 1
  // before reading it.
  if (!limit.isUInt64()) return 0;
  *size = limit.asUInt64();
  return 1;
}

int ZELOSpaceSizeEstimate(const _space_estimate_size_params_* params, unsigned long long* size, int* result) {
  SIM_ENTER(-1);
  if (!params || !size || !result) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  const Json::Value& decided = World()["decisions"]["ZELOSpaceSizeEstimate"];
  if (decided.isObject()) {
    *size = UInt64Of(decided["size"]);
    *result = decided["result"].isInt() ? decided["result"].asInt() : 0;
    return 0;
  }
  *size = 0;
  *result = 0;
  // No target is a success with size and result 0, not an error.
  if (params->target_path[0] == '\0') return 0;
  const Json::Value* s = WorldSpace(params->target_path);
  if (!s) {
    QLIBCErrSetEx(QLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
    return -1;
  }
  if (params->building_task == SPACE_TASK_EXPAND_UNALLOC) {
    *size = zelo::sim::UnallocatedRoomOf(World(), *s);
  } else {
    *size = UInt64Of((*s)["unfinished_size"]);
  }
  *result = *size > 0 ? 1 : 0;
  return 0;
}

int ZELOSpaceMapFileDump() {
  SIM_ENTER(-1);
  Json::Value map(Json::arrayValue);
  for (const Json::Value& s : World()["spaces"]) {
    Json::Value entry;
    // A field the space lacks is written as null, so the entries share the same keys.
    for (const char* key : {"path", "ref_path", "pool_path", "uuid", "ref_type"}) entry[key] = s[key];
    map.append(entry);
  }
  return zelo::toFile(map, zelo::SysPath("/run/space/space_map.json")) ? 0 : -1;
}
