// Expansion of a space by drives, or by drive groups (space.h, space_direct.h).
#include <algorithm>
#include <string>
#include <vector>

#include "raid/world.h"
#include "space/direct_world.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/raid.h"
#include "zelo/sim.h"

namespace zelo::sim {

namespace {

// A drive group's new array needs this many drives at least.
unsigned int MinDrives(int level) {
  switch (level) {
    case RAID_TYPE_1:
      return 2;
    case RAID_TYPE_5:
      return 3;
    case RAID_TYPE_6:
    case RAID_TYPE_10:
    case RAID_TYPE_K6:
      return 4;
    default:
      return 1;
  }
}

// An array that grows by count drives: a mirror grows only in a hybrid-RAID space (turning
// RAID 5), RAID 10 by pairs, and a degraded array not at all.
bool MayGrowBy(const Json::Value& space, const Json::Value& array, size_t count) {
  const int level = array["level"].asInt();
  if (IsDegraded(array) || (level == RAID_TYPE_1 && !IsHybrid(space))) return false;
  return level != RAID_TYPE_10 || count % 2 == 0;
}

// The array takes its new members (already added, in state 8) into its layout by a reshape.
void Reshape(Json::Value& world, Json::Value& array, int added) {
  const int active = ActiveMembers(array) - added;
  array["designed"] = array["designed"].asInt() + added;
  if (array["level"].asInt() == RAID_TYPE_1 && active >= 2) array["reshape_level"] = RAID_TYPE_5;
  StartSync(world, array, array["level"].asInt() == RAID_TYPE_1 && active < 2 ? "recover" : "reshape");
}

// The arrays each drive joins: a hybrid-RAID space's drive joins its arrays in order while its
// room holds them (one at least); any other space's drive its one array.
std::vector<std::vector<Json::Value*>> ArraysToJoin(Json::Value& world, const std::vector<Json::Value*>& arrays,
                                                    const std::vector<std::string>& names, bool hybrid) {
  std::vector<std::vector<Json::Value*>> joined(names.size());
  std::vector<unsigned long long> sizes;
  for (const Json::Value* array : arrays) sizes.push_back(MemberSize(world, *array));
  for (size_t i = 0; i < names.size(); ++i) {
    const Json::Value* drive = FindIn(world, "drives", "name", names[i]);
    unsigned long long room = drive ? DataRoom(*drive) : 0;
    for (size_t j = 0; j < arrays.size(); ++j) {
      if (hybrid && !joined[i].empty() && room < sizes[j]) break;
      joined[i].push_back(arrays[j]);
      room = room > sizes[j] ? room - sizes[j] : 0;
    }
  }
  return joined;
}

int GrowOneArray(Json::Value& world, Json::Value& space, Json::Value& array, const std::vector<std::string>& names) {
  if (!MayGrowBy(space, array, names.size())) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::vector<std::vector<Json::Value*>> joined(names.size(), {&array});
  if (int refused = JoinDrives(world, names, joined, RAID_DISK_REBUILD)) return refused;
  Reshape(world, array, static_cast<int>(names.size()));
  return CheckMemberLimit(world, space, array, 0);
}

// How many of the drives join the array.
size_t JoiningCount(const std::vector<std::vector<Json::Value*>>& joined, const Json::Value* array) {
  return static_cast<size_t>(std::count_if(joined.begin(), joined.end(), [&](const std::vector<Json::Value*>& of) {
    return std::find(of.begin(), of.end(), array) != of.end();
  }));
}

bool ListsArray(const Json::Value& space, const std::string& name) {
  for (const Json::Value& listed : space["arrays"]) {
    if (listed.isString() && listed.asString() == name) return true;
  }
  return false;
}

// A new array of the group's drives at the level of the space's first array; its members take
// all their room and start the array's first sync.
int NewGroupArray(Json::Value& world, Json::Value& space, const std::vector<std::string>& names) {
  const std::vector<Json::Value*> arrays = SpaceArrays(world, space);
  const int level = arrays.front()->get("level", RAID_TYPE_NONE).asInt();
  if (names.size() < MinDrives(level) || (level == RAID_TYPE_10 && names.size() % 2 != 0))
    return Fail(QLIBC_ERR_BAD_PARAMETERS);
  Json::Value created;
  created["name"] = NewArrayName(world);
  created["uuid"] = NewArrayUuid(world);
  created["level"] = level;
  created["designed"] = static_cast<int>(names.size());
  created["status"] = 1;
  created["members"] = Json::Value(Json::arrayValue);
  Json::Value& array = world["arrays"].append(created);
  const std::vector<std::vector<Json::Value*>> joined(names.size(), {&array});
  if (int refused = JoinDrives(world, names, joined, RAID_DISK_NORMAL)) return refused;
  StartSync(world, array, "recover");
  space["arrays"].append(array["name"]);
  return CheckMemberLimit(world, space, array, 0);
}

// Each group's drives grow the array it names or make a new one; the drive list may only name
// drives of the groups. The space and its volumes become a space of several RAID groups.
int JoinGroups(Json::Value& world, Json::Value& space, const _space_add_disk_input_* input) {
  if (IsHybrid(space)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::vector<std::string> all;
  for (const _space_multi_diskgroup_input_* group = input->disk_groups; group; group = group->next) {
    const size_t before = all.size();
    if (int refused = CheckNewDrives(world, group->disks, all)) return refused;
    const std::vector<std::string> names(all.begin() + static_cast<long>(before), all.end());
    if (names.empty()) return Fail(QLIBC_ERR_BAD_PARAMETERS);
    const std::string raidPath = group->raid ? group->raid->raid_path : "";
    int result = 0;
    if (!group->raid || group->raid->is_new || raidPath.empty()) {
      result = NewGroupArray(world, space, names);
    } else {
      Json::Value* array = ArrayOnDev(world, raidPath);
      result = array && ListsArray(space, (*array)["name"].asString()) ? GrowOneArray(world, space, *array, names)
                                                                       : Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    if (result != 0) return result;
  }
  for (int i = 0; i < QLIBCSzListCount(input->disks); ++i) {
    if (std::find(all.begin(), all.end(), WholeDriveName(QLIBCSzListGet(input->disks, i))) == all.end())
      return Fail(QLIBC_ERR_BAD_PARAMETERS);
  }
  const std::string path = space["path"].asString();
  for (Json::Value& s : world["spaces"]) {
    if (s["pool_path"].asString() != path) continue;
    s["dev_type"] = SPACE_DEV_MULTI_RAID;
    s["arrays"] = space["arrays"];
  }
  return 0;
}

}  // namespace

int GrowArrays(Json::Value& world, Json::Value& space, const QLIBSZLIST* disks) {
  std::vector<std::string> names;
  if (int refused = CheckNewDrives(world, disks, names)) return refused;
  const std::vector<Json::Value*> arrays = SpaceArrays(world, space);
  const bool hybrid = IsHybrid(space);
  if (names.empty() || (!hybrid && arrays.size() != 1)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::vector<std::vector<Json::Value*>> joined = ArraysToJoin(world, arrays, names, hybrid);
  for (Json::Value* array : arrays) {
    const size_t count = JoiningCount(joined, array);
    if (count > 0 && !MayGrowBy(space, *array, count)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  }
  if (int refused = JoinDrives(world, names, joined, RAID_DISK_REBUILD)) return refused;
  for (Json::Value* array : arrays) {
    const size_t count = JoiningCount(joined, array);
    if (count == 0) continue;
    Reshape(world, *array, static_cast<int>(count));
    if (int refused = CheckMemberLimit(world, space, *array, 0)) return refused;
  }
  return 0;
}

int ExpandByDrives(const _space_add_disk_input_* input) {
  if (QLIBCSzListCount(input->disks) < 1 && !input->disk_groups) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  Json::Value event;
  event["kind"] = "ZELOSpaceExpand";
  return RunDirect(input, SPACE_TASK_EXPAND_BY_DISK, event, [&](Json::Value& w, Json::Value& space) {
    return input->disk_groups ? JoinGroups(w, space, input) : GrowArrays(w, space, input->disks);
  });
}

}  // namespace zelo::sim
