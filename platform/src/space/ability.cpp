// What can be done with a space, decided from the world (see zelo/space_ability.h).
#include "zelo/space_ability.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "hotspare/world.h"
#include "raid/world.h"
#include "space/members.h"
#include "space/status.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/storage_core.h"

using zelo::sim::Fail;
using zelo::sim::World;

namespace {

// Answers what may be done with a space by reading the current world, without changing it. The
// public functions check their pointers, find the space's record and hand it to a rule in the
// anonymous namespace. The rules draw on shared helpers for health, build status and arrays, and
// report a refusal as a plain result, while a bad argument or unknown space goes through Fail. For
// building tasks, layer actions and trim support, a value stored in the record replaces what the
// rule would derive.
constexpr int kRedundantLevels = RAID_TYPE_1 | RAID_TYPE_5 | RAID_TYPE_6 | RAID_TYPE_10 | RAID_TYPE_K6;

// A space carved out of a pool carries the pool's path in pool_path, so the two differ. Two absent
// paths compare equal, because a null JSON value reads as an empty string.
bool IsOwnPool(const Json::Value& space) { return space["path"].asString() == space["pool_path"].asString(); }

// Background builds do not count here. ScrubbingRefusal is stricter and wants the build to be
// idle.
bool IsBusy(const Json::Value& world, const Json::Value& space) {
  return zelo::sim::SpaceStatusOf(world, space).build_type == SPACE_BUILD_FOREGROUND;
}

// A drive that a build, running or queued, names is not free for another space's operation.
int CountUnusedDrives(const Json::Value& world) {
  const Json::Value& drives = world["drives"];
  // Collected once before the count, so the lambda needs just a set lookup per drive.
  const std::set<std::string> held = zelo::sim::DrivesInBuildFiles();
  return static_cast<int>(std::count_if(drives.begin(), drives.end(), [&](const Json::Value& drive) {
    return zelo::sim::IsUnusedDrive(world, drive) && !held.count(drive["name"].asString());
  }));
}

// Counted once per snapshot: the abilities of every listed space ask for it.
int UnusedDriveCount(const Json::Value& world) {
  static auto* counted = new zelo::sim::SnapshotMemo<int>();  // never destroyed: used from atexit paths
  return counted->Of(world, world, [&] { return CountUnusedDrives(world); });
}

// Adds up, over the space's arrays, the designed members that have no active drive. An array
// designed for 4 that lists 4 members with one failed gives 4 - 3 = 1, and so does one that lists
// just 3 active members.
int EmptySlots(const Json::Value& world, const Json::Value& space) {
  constexpr int kInactive = RAID_DISK_FAILED | RAID_DISK_SPARE | RAID_DISK_CRASHED;
  int empty = 0;
  for (const Json::Value* array : zelo::sim::ArraysOfSpace(world, space)) {
    int active = 0;
    // One of the three bits is enough to make a member inactive, so a listed spare does not fill a
    // slot.
    for (const Json::Value& m : (*array)["members"]) active += (m["state"].asInt() & kInactive) ? 0 : 1;
    // Clamped per array, so a surplus in one cannot hide a gap in another: 2 designed with 3
    // active adds 0, not -1.
    empty += std::max(0, (*array)["designed"].asInt() - active);
  }
  return empty;
}

// Rules that look at a single level let the first array stand for the space. The result is null
// for a space without arrays, so check it before use.
const Json::Value* FirstArray(const Json::Value& world, const Json::Value& space) {
  const auto arrays = zelo::sim::ArraysOfSpace(world, space);
  return arrays.empty() ? nullptr : arrays.front();
}

// A RAID 1 array designed for one member has no mirror, so it is not redundant. The other levels
// in the mask qualify by level alone.
bool IsRedundant(const Json::Value& array) {
  const int level = array["level"].asInt();
  return (level & kRedundantLevels) != 0 && (level != RAID_TYPE_1 || array["designed"].asInt() > 1);
}

bool AllArraysSingleRedundancy(const Json::Value& world, const Json::Value& space) {
  const auto arrays = zelo::sim::ArraysOfSpace(world, space);
  // The emptiness test is needed because all_of is true for an empty range, which would let a
  // space without arrays pass.
  return !arrays.empty() && std::all_of(arrays.begin(), arrays.end(), [](const Json::Value* a) {
    const int level = (*a)["level"].asInt();
    return level == RAID_TYPE_1 || level == RAID_TYPE_5;
  });
}

// The answer of the default rule: the result, and which count it fills with what.
struct Answer {
  // The defaults form a refusal that touches neither count, which is what "return {}" means in the
  // rules below.
  int result = 0;
  int first = -1;   // -1: left as given
  int second = -1;
};

// A migration of a space other than hybrid RAID whose first array is at level with that many
// designed members, which takes one unused drive.
Answer MigrationOf(const Json::Value& world, const Json::Value& space, int level, int designed, bool first) {
  const Json::Value* array = FirstArray(world, space);
  if (space["dev_type"].asInt() == SPACE_DEV_ZQV || !array || (*array)["level"].asInt() != level) return {};
  // A designed count of 0 accepts any number of members, as the step from RAID 5 to RAID 6 does.
  if (designed > 0 && (*array)["designed"].asInt() != designed) return {};
  if (UnusedDriveCount(world) == 0) return {};
  // The one drive needed is reported in the count the caller chose; the other stays as given.
  return first ? Answer{1, 1, -1} : Answer{1, -1, 1};
}

// A foreground build or a crashed space refuses every task before the switch is reached. The cases
// then add their own conditions, mostly that the health is normal.
Answer DefaultAnswer(const Json::Value& world, const Json::Value& space, _space_building_task_ task) {
  const int health = zelo::sim::HealthOf(world, space);
  if (IsBusy(world, space) || health == zelo::sim::SPACE_HEALTH_CRASHED) return {};
  const bool normal = health == zelo::sim::SPACE_HEALTH_NORMAL;
  const bool zqv = space["dev_type"].asInt() == SPACE_DEV_ZQV;
  const Json::Value* array = FirstArray(world, space);
  switch (task) {
    case SPACE_TASK_REPAIR:
      // Crashed spaces are gone by now, so a health that is not normal can be repaired. A ZQV
      // space whose normal health is fake qualifies too. One failed drive in a four-drive array
      // gives {1, 1, -1}.
      if (!normal || zelo::sim::IsZQVFakeNormal(world, space)) return {1, EmptySlots(world, space), -1};
      return {};
    case SPACE_TASK_REPLACE:
      return normal && array && IsRedundant(*array) ? Answer{1, -1, -1} : Answer{};
    case SPACE_TASK_EXPAND_BY_DISK: {
      if (!normal || !IsOwnPool(space) || !array) return {};
      // Outside ZQV, a first array at RAID 1 is not expanded by adding drives.
      if (!zqv && (*array)["level"].asInt() == RAID_TYPE_1) return {};
      const int drives = UnusedDriveCount(world);
      // Reports the whole supply of unused drives, unlike the migrations, which report 1: three
      // free drives give {1, -1, 3}.
      return drives > 0 ? Answer{1, -1, drives} : Answer{};
    }
    case SPACE_TASK_CONVERT_ZQV_TO_POOL:
      return normal && zqv && space["ref_type"].asUInt() == SPACE_REF_VOLUME && IsOwnPool(space) ? Answer{1, -1, 1}
                                                                                                 : Answer{};
    case SPACE_TASK_MIGRATE_ZQV2:
      return normal && zqv && AllArraysSingleRedundancy(world, space) && UnusedDriveCount(world) > 0
                 ? Answer{1, -1, 1}
                 : Answer{};
    // Both tasks start from a RAID 1 array designed for one member, and they report the drive in
    // the first count where the other migrations use the second.
    case SPACE_TASK_MIGRATE_RAID1:
    case SPACE_TASK_MIGRATE_ADD_MIRROR:
      return normal ? MigrationOf(world, space, RAID_TYPE_1, 1, true) : Answer{};
    case SPACE_TASK_MIGRATE_RAID5:
      // The designed count must be exactly 2, so a three-way mirror is refused.
      return normal ? MigrationOf(world, space, RAID_TYPE_1, 2, false) : Answer{};
    case SPACE_TASK_MIGRATE_RAID6:
      return normal ? MigrationOf(world, space, RAID_TYPE_5, 0, false) : Answer{};
    default:
      return {};
  }
}

// An object under can_do, keyed by the task number in decimal, replaces the answer as a whole
// instead of merging with it. With a default of {1, 2, -1}, an entry holding just result 1 gives
// {1, -1, -1}. It also wins over the busy and crashed refusals, since it is applied after them.
Answer OverriddenAnswer(const Json::Value& space, _space_building_task_ task, Answer answer) {
  const Json::Value& given = space["can_do"][std::to_string(static_cast<int>(task))];
  if (!given.isObject()) return answer;
  Answer overridden;
  overridden.result = given["result"].asInt();
  overridden.first = given["first"].isInt() ? given["first"].asInt() : -1;
  overridden.second = given["second"].isInt() ? given["second"].asInt() : -1;
  return overridden;
}

// Caches are matched by the space's ref_path, not its own path, and one marked missing does not
// count as serving.
bool IsServedByCache(const Json::Value& world, const Json::Value& space) {
  const std::string ref = space["ref_path"].asString();
  for (const Json::Value& cache : world["caches"]) {
    if (cache["ref_path"].asString() == ref && !cache["missing"].asBool()) return true;
  }
  return false;
}

// The default rule of ZELOVSpaceCanDo: possible, and whether it stops the services.
bool VSpacePossible(const Json::Value& world, const Json::Value& space, int action, int layer, int& stop) {
  // Cleared first, so that the refusing returns below leave it at 0.
  stop = 0;
  const unsigned int ref = space["ref_type"].asUInt();
  if ((ref & (SPACE_REF_VOLUME | SPACE_REF_ISCSI)) == 0) return false;
  const bool crashed = zelo::sim::HealthOf(world, space) == zelo::sim::SPACE_HEALTH_CRASHED;
  const bool cached = IsServedByCache(world, space);
  switch (layer) {
    case VSPACE_LAYER_SSD_CACHE:
      if (action == VSPACE_ACTION_APPLY) return !cached && !crashed;
      // Removing or resizing needs a cache to be there, but unlike applying one it is not blocked
      // by a crash.
      return (action == VSPACE_ACTION_REMOVE || action == VSPACE_ACTION_RESIZE) && cached;
    case VSPACE_LAYER_SNAPSHOT:
      return action == VSPACE_ACTION_RESIZE && !crashed;
    case VSPACE_LAYER_REPLICATION:
      return action == VSPACE_ACTION_RESIZE && world["unit"]["ha"]["running"].asBool();
    default:
      // The layer is a bit mask here, so known layers may be combined. An empty mask or a single
      // unknown bit refuses, and a combination that includes the SSD cache lands here, not in the
      // case above.
      if (action != VSPACE_ACTION_RESIZE || layer <= 0 || (layer & ~VSPACE_LAYER_ALL) != 0 || crashed) return false;
      stop = cached ? 1 : 0;
      return true;
  }
}

// Returns the reason why scrubbing cannot be started by hand, or "" when it can. The scheduled
// answer ignores health and builds, so a crashed or busy redundant pool can still be scheduled.
const char* ScrubbingRefusal(const Json::Value& world, const Json::Value& space, bool& scheduled) {
  const Json::Value* array = FirstArray(world, space);
  const bool redundant = array && IsRedundant(*array) && (*array)["members"].size() > 1;
  scheduled = redundant && IsOwnPool(space);
  // When several reasons apply, the first test that matches names the reason, so the order of
  // these tests is part of the result.
  if (!redundant) return "not_redundant";
  if (!IsOwnPool(space)) return "not_own_pool";
  if (zelo::sim::HealthOf(world, space) == zelo::sim::SPACE_HEALTH_CRASHED) return "crashed";
  if (zelo::sim::SpaceStatusOf(world, space).build_type != SPACE_BUILD_IDLE) return "busy";
  return "";
}

_space_trim_support_type_ TrimSupportOf(const Json::Value& world, const Json::Value& space) {
  // A stored value wins without a look at the drives.
  if (space["trim_support"].isInt()) return static_cast<_space_trim_support_type_>(space["trim_support"].asInt());
  int ssd = 0, total = 0;
  for (const Json::Value* array : zelo::sim::ArraysOfSpace(world, space)) {
    for (const Json::Value& m : (*array)["members"]) {
      const Json::Value* drive = zelo::sim::FindIn(world, "drives", "name", zelo::sim::DriveNameOf(m["dev"].asString()));
      // A member whose drive is not in the world is left out of both counts: three members with
      // two known drives, both SSDs, still give full support.
      if (!drive) continue;
      ++total;
      ssd += (*drive)["ssd"].asBool() ? 1 : 0;
    }
  }
  // Without the test for total, a space with no known drives would match 0 == 0 and count as full.
  if (total > 0 && ssd == total) return SPACE_TRIM_FULL;
  return ssd > 0 ? SPACE_TRIM_PARTIAL : SPACE_TRIM_NOT_SUPPORT;
}

}  // namespace

int ZELOSpaceCanDo(_space_building_task_ task, const _space_info_* space, _space_can_do_counts_* counts) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)}, {"task", static_cast<int>(task)});
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = World();
  const Json::Value* record = zelo::sim::SpaceRecordOf(world, space);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  const Answer answer = OverriddenAnswer(*record, task, DefaultAnswer(world, *record, task));
  // A count of -1 leaves the caller's field alone, so a caller that reads the counts must set them
  // beforehand.
  if (counts && answer.first >= 0) counts->first = answer.first;
  if (counts && answer.second >= 0) counts->second = answer.second;
  return answer.result;
}

int ZELOVSpaceCanDo(const _space_info_* space, int action, int layer, int* stopService) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)}, {"action", action}, {"layer", layer});
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = World();
  const Json::Value* record = zelo::sim::SpaceRecordOf(world, space);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  int stop = 0;
  int result = VSpacePossible(world, *record, action, layer, stop) ? 1 : 0;
  int error = QLIBC_ERR_NOT_SUPPORTED;
  // The key joins both numbers, so action 2 on layer 4 is looked up as "2/4".
  const Json::Value& given = (*record)["vspace_can_do"][std::to_string(action) + "/" + std::to_string(layer)];
  if (given.isObject()) {
    result = given["result"].asInt();
    stop = given["stop"].asInt();
    error = given.get("error", QLIBC_ERR_NOT_SUPPORTED).asInt();
  }
  // Written for refusals as well, not just when the action is possible.
  if (stopService) *stopService = stop;
  // A refusal sets an error here, whereas ZELOSpaceCanDo returns its 0 without setting one.
  if (result == 0) QLIBCErrSetEx(error, __FILE__, __LINE__);
  return result;
}

int ZELOSpaceCanDoDataScrubbing(const _space_info_* space, _space_scrubbing_can_do_* answer) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space || !answer) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = World();
  const Json::Value* record = zelo::sim::SpaceRecordOf(world, space);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  bool scheduled = false;
  const std::string refusal = ScrubbingRefusal(world, *record, scheduled);
  answer->can_do_schedule = scheduled ? 1 : 0;
  // A refusal is still a successful call: it returns 0, with the reason in the answer.
  answer->can_do_manual = refusal.empty() ? 1 : 0;
  zelo::sim::CopyField(answer->reason, refusal);
  return 0;
}

int ZELOSpaceTrimSupport(const _space_info_* space, _space_trim_support_type_* type) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space || !type) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = World();
  const Json::Value* record = zelo::sim::SpaceRecordOf(world, space);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  *type = TrimSupportOf(world, *record);
  return 0;
}

int ZELOSpaceTrimEnableGet(const char* poolPath, int* enable, int* scheduleId) {
  SIM_ENTER_ARGS(-1, {"space", poolPath});
  if (!poolPath || !enable || !scheduleId) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = World();
  if (!zelo::sim::FindIn(world, "spaces", "path", poolPath)) return Fail(QLIBC_ERR_NOT_FOUND);
  // A pool without a trim entry reads as a null value, which gives enable 0 and schedule id -1.
  const Json::Value& setting = world["trim"][poolPath];
  *enable = setting["enable"].asInt();
  *scheduleId = setting.get("schedule_id", -1).asInt();
  return 0;
}

int ZELOStgCoreSpaceZQVMigrateMinDiskCountGet(const _space_info_* space) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = World();
  const Json::Value* record = zelo::sim::SpaceRecordOf(world, space);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  // Judges the layout alone; health and unused drives, which SPACE_TASK_MIGRATE_ZQV2 also tests,
  // play no part.
  return (*record)["dev_type"].asInt() == SPACE_DEV_ZQV && AllArraysSingleRedundancy(world, *record) ? 1 : 0;
}
