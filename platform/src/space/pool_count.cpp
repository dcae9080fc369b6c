// What a notification about a pool names: its UI number and its drive counts.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "raid/world.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/space_health.h"
#include "zelo/space_resource.h"

using zelo::sim::Fail;
using zelo::sim::World;

namespace {

// The space's arrays, running or stopped.
std::vector<const Json::Value*> AllArraysOf(const Json::Value& world, const Json::Value& space) {
  std::vector<const Json::Value*> arrays;
  for (const Json::Value& name : space["arrays"]) {
    // Entries that are not strings are skipped, and so is a name that neither list knows, so the
    // result can be shorter than the space's own list.
    if (!name.isString()) continue;
    const Json::Value* array = zelo::sim::FindIn(world, "arrays", "name", name.asString());
    if (!array) array = zelo::sim::FindIn(world, "stopped_arrays", "name", name.asString());
    if (array) arrays.push_back(array);
  }
  return arrays;
}

// Counts the distinct drives across the space's arrays and adds the slots that nobody fills. An
// array designed for 4 with members in slots 0 and 1 and a pulled one in slot 2 gives 3 drives
// plus 1 empty slot, so 4.
int TotalDrivesOf(const Json::Value& world, const Json::Value& space) {
  std::set<std::string> drives;
  int emptySlots = 0;
  for (const Json::Value* array : AllArraysOf(world, space)) {
    std::set<int> slots;
    // Pulled members keep their drive and slot in the count, so pulling a drive does not lower the
    // total.
    for (const char* key : {"members", "pulled_members"}) {
      for (const Json::Value& m : (*array)[key]) {
        drives.insert(zelo::sim::DriveNameOf(m["dev"].asString()));
        slots.insert(m["slot"].asInt());
      }
    }
    // Members beyond the designed number would make the difference negative; the clamp keeps them
    // from cancelling empty slots of another array.
    emptySlots += std::max(0, (*array)["designed"].asInt() - static_cast<int>(slots.size()));
  }
  return static_cast<int>(drives.size()) + emptySlots;
}

// Runs the count on the space's world record; a null space and a space without a record fail with
// different errors.
template <typename Count>
int OnWorldSpace(const _space_info_* space, Count count) {
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = zelo::sim::SpaceRecordOf(World(), space);
  return record ? count(*record) : Fail(QLIBC_ERR_NOT_FOUND);
}

}  // namespace

int ZELOSpaceUIPoolIDGet(const _space_info_* space, char* buf, int size) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space || !buf || size <= 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // A space with an empty pool path is looked up by its own path.
  const int number = zelo::sim::PoolReuseIdOf(space->pool_path[0] ? space->pool_path : space->space_path);
  if (number < 0) return Fail(QLIBC_ERR_NOT_FOUND);
  const std::string text = std::to_string(number);
  // The terminating zero needs a byte too: "12" fits a buffer of 3 but is refused for one of 2.
  if (text.size() >= static_cast<size_t>(size)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::snprintf(buf, static_cast<size_t>(size), "%s", text.c_str());
  return number;
}

int ZELOSpaceDiskTotalCountGet(const _space_info_* space) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  return OnWorldSpace(space, [](const Json::Value& s) { return TotalDrivesOf(World(), s); });
}

int GetSpaceDiskFailureCount(const _space_info_* space) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  return OnWorldSpace(space, [](const Json::Value& s) {
    const int active = static_cast<int>(zelo::sim::ActiveMemberDrives(World(), s).size());
    // Drives that are pulled, missing or otherwise not active make up the difference: 4 in total
    // with 3 active gives 1.
    return std::max(0, TotalDrivesOf(World(), s) - active);
  });
}
