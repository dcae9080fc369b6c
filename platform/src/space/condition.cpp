// The compatibility of the drives of a space and its devices (see zelo/space_condition.h), and
// whether a hybrid-RAID space only looks normal (zelo/storage_core.h).
#include "zelo/space_condition.h"

#include <cstdio>
#include <string>

#include "raid/world.h"
#include "space/members.h"
#include "space/status.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/storage_core.h"

using zelo::sim::Fail;
using zelo::sim::World;

namespace {

// The answer is the worst mark found among the active member drives. An "incompatible" drive ends
// the search with 2; an "unverified" one only raises the answer to 1, because a later drive may
// still be incompatible. Unverified then incompatible gives 2, and unverified alone gives 1.
int CompatibilityOf(const _space_info_* space) {
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = World();
  const Json::Value* record = zelo::sim::SpaceRecordOf(world, space);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  // Tested before the drives are looked at: while the unit is still collecting, their marks do not
  // count. This -1 does not go through Fail, so no error code is set here.
  if (world["unit"]["compatibility_collecting"].asBool()) return -1;
  int answer = 0;
  for (const Json::Value* drive : zelo::sim::ActiveMemberDrives(world, *record)) {
    const std::string compatibility = (*drive)["compatibility"].asString();
    if (compatibility == "incompatible") return 2;
    if (compatibility == "unverified") answer = 1;
  }
  return answer;
}

}  // namespace

namespace zelo::sim {

// Compares the arrays the world still has with the number the space was designed for. With a
// pv_count of 3 and two of its arrays found, the answer is true.
bool IsZQVFakeNormal(const Json::Value& world, const Json::Value& space) {
  if (space["dev_type"].asInt() != SPACE_DEV_ZQV) return false;
  const Json::Value& arrays = space["arrays"];
  const Json::Value& designed = space["vg"]["pv_count"];
  int running = 0;
  for (const Json::Value& name : arrays) running += FindIn(world, "arrays", "name", name.asString()) ? 1 : 0;
  // Without an integer pv_count the length of the array list stands in, so the answer is then true
  // only when a listed name has no array in the world.
  return (designed.isInt() ? designed.asInt() : static_cast<int>(arrays.size())) > running;
}

}  // namespace zelo::sim

int ZELOSpaceDiskCompatibleGet(const _space_info_* space) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  return CompatibilityOf(space);
}

int ZELOSpacePoolDiskCompatibleGet(const _space_info_* space) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  return CompatibilityOf(space);
}

int ZELOStgCoreSpaceIsZQVFakeNoraml(const _space_info_* space, int* reserved) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // Cleared before the lookup, so it reads 0 even when the space is not found.
  if (reserved) *reserved = 0;
  const Json::Value& world = World();
  const Json::Value* record = zelo::sim::SpaceRecordOf(world, space);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  return zelo::sim::IsZQVFakeNormal(world, *record) ? 1 : 0;
}

int ZELOVSpacePathInfoGet(const _space_info_* space, int flags, char* top, int topSize, char* under, int underSize) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space || flags != 1 || !top || topSize <= 0 || !under || underSize <= 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = zelo::sim::SpaceRecordOf(World(), space);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  const std::string path = (*record)["path"].asString(), device = (*record)["dev_path"].asString();
  // A space without a device of its own, such as a pool, gives its own path twice. A volume gives
  // "/dev/vg1/volume_1" on top and "/dev/vg1" under it. Text too long for a buffer is cut, and the
  // call still returns 0.
  std::snprintf(top, static_cast<size_t>(topSize), "%s", (device.empty() ? path : device).c_str());
  std::snprintf(under, static_cast<size_t>(underSize), "%s", path.c_str());
  return 0;
}

int ZELOSpaceInfoRawStatusGet(const _space_info_* space, _space_status_* status) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space || !status) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = World();
  const Json::Value* record = zelo::sim::SpaceRecordOf(world, space);
  // Returns before status is written, so a failed call leaves the caller's structure as it was.
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  *status = zelo::sim::SpaceStatusOf(world, *record);
  return 0;
}

int ZELOSpaceRAIDCrashedReasonGet(const _space_info_* space) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = World();
  const Json::Value* record = zelo::sim::SpaceRecordOf(world, space);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  return zelo::sim::CrashedReasonOfSpace(world, *record);
}
