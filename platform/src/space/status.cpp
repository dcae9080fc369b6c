// The status record of a space, from its world record, its arrays and its build file.
#include "space/status.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "raid/health.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/sysroot.h"

namespace zelo::sim {

namespace {

constexpr unsigned long long kSecondsPerSyncStep = 60;
constexpr const char* kTrimMarkerDir = "/run/space/ssd_trimming";

unsigned int FlagsOf(const Json::Value& world, const Json::Value& space) {
  unsigned int flags = 0;
  for (const Json::Value* array : ArraysOfSpace(world, space)) {
    const int state = ArrayStateOf(*array);
    if (state == 2) flags |= SPACE_STATUS_DEGRADED;
    if (state != 4) continue;
    const int reason = CrashedReasonOf(*array);
    if (reason == 1) flags |= SPACE_STATUS_CRASHED_LOST;
    if (reason == 0) flags |= SPACE_STATUS_CRASHED;
  }
  return flags;
}

// The array whose work has the most steps left; null when none works.
const Json::Value* BusiestArray(const Json::Value& world, const Json::Value& space) {
  const Json::Value* busiest = nullptr;
  for (const Json::Value* array : ArraysOfSpace(world, space)) {
    const Json::Value& sync = (*array)["sync"];
    if (sync["action"].asString().empty() || sync["action"].asString() == "idle") continue;
    if (!busiest || sync["steps_left"].asInt() > (*busiest)["sync"]["steps_left"].asInt()) busiest = array;
  }
  return busiest;
}

void CountWork(const Json::Value& array, _space_status_& status) {
  const Json::Value& sync = array["sync"];
  const unsigned long long left = static_cast<unsigned long long>(std::max(0, sync["steps_left"].asInt()));
  const unsigned long long total = std::max<unsigned long long>(left, sync["steps"].asUInt64());
  status.total = total;
  status.current = total - left;
  status.remaining_time = left * kSecondsPerSyncStep;
}

// The background run of an array: 13 a resync, 14 a parity check; 0 when none.
unsigned int BackgroundTaskOf(const Json::Value* array) {
  const std::string action = array ? (*array)["sync"]["action"].asString() : "";
  if (action == "resync") return 13;
  if (action == "check") return 14;
  return 0;
}

_space_status_ DeriveStatus(const Json::Value& world, const Json::Value& space) {
  _space_status_ status{};
  status.flags = FlagsOf(world, space);
  status.building_task = space["task"].asUInt();
  status.building_step = space["step"].asUInt();
  Json::Value build;
  if (BuildFileOfPath(space["path"].asString(), build)) {
    if (status.building_task == 0) {
      status.building_task = build["building_task"].asUInt();
      status.building_step = build["building_step"].asUInt();
    }
    status.cur_step = build["finished_steps"].asUInt();
    status.total_steps = build["total_steps"].asUInt();
  }
  const Json::Value* busiest = BusiestArray(world, space);
  if (busiest) CountWork(*busiest, status);
  if (status.building_task != 0) {
    status.build_type = SPACE_BUILD_FOREGROUND;
  } else if (const unsigned int background = BackgroundTaskOf(busiest)) {
    status.build_type = SPACE_BUILD_BACKGROUND;
    status.building_task = background;
    status.building_step = SPACE_STEP_WAITING;
  } else {
    status.build_type = std::max(1u, space.get("state", SPACE_BUILD_IDLE).asUInt());
  }
  return status;
}

// A TRIM of the space's pool runs while its marker, named after the pool, exists.
bool IsTrimming(const Json::Value& space) {
  const std::string pool = space["pool_path"].asString().empty() ? space["path"].asString() : space["pool_path"].asString();
  const std::string name = pool.substr(pool.rfind('/') + 1);
  return !name.empty() && access(SysPath(std::string(kTrimMarkerDir) + "/" + name).c_str(), F_OK) == 0;
}

}  // namespace

// Derived once per snapshot and state of the build files: every query about a space, and every
// listing of it, asks for its status. The TRIM marker is no part of what is kept: the TRIM
// program writes and removes it apart from the world, so it is looked at by every query.
_space_status_ SpaceStatusOf(const Json::Value& world, const Json::Value& space) {
  static auto* derived = new SnapshotMemo<_space_status_>();  // never destroyed: used from atexit paths
  _space_status_ status = IsOwnSpaceRecord(world, space)
                              ? derived->Of(world, space, [&] { return DeriveStatus(world, space); })
                              : DeriveStatus(world, space);
  // A running TRIM is the space's background work; a build in the foreground comes first.
  if (status.build_type != SPACE_BUILD_FOREGROUND && IsTrimming(space)) {
    status.build_type = SPACE_BUILD_BACKGROUND;
    status.building_task = SPACE_TASK_SSD_TRIM;
  }
  return status;
}

}  // namespace zelo::sim
