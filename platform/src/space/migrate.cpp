// Migration of a space to another RAID layout with new drives (space_direct.h).
#include <string>
#include <vector>

#include "raid/world.h"
#include "space/direct_world.h"
#include "world/model.h"
#include "zelo/raid.h"
#include "zelo/sim.h"
#include "zelo/space_direct.h"

namespace zelo::sim {

namespace {

// Counted over active members after the new drives join; a hot spare does not count.
constexpr int kMinRaid5Members = 3;

// What a migration of one array does: the level it needs and reaches, and how its new members
// sync ("recover" adds mirrors, "reshape" restripes).
struct Change {
  int from;
  int to;
  const char* sync;
};

// False for a migration not listed here, and also when the array's present level is not the one
// the migration starts from.
bool ChangeOf(int migration, int level, Change& change) {
  switch (migration) {
    case SPACE_TASK_MIGRATE_RAID1:
    case SPACE_TASK_MIGRATE_ADD_MIRROR:
      change = {RAID_TYPE_1, RAID_TYPE_1, "recover"};
      break;
    case SPACE_TASK_MIGRATE_RAID5:
      change = {RAID_TYPE_1, RAID_TYPE_5, "reshape"};
      break;
    case SPACE_TASK_MIGRATE_RAID5_SPARE:
      // Accepts two starting levels: a RAID 5 array keeps its level, and a RAID 1 array is
      // converted. Any other level fails the comparison at the end, because from is then RAID 1.
      change = {level == RAID_TYPE_5 ? RAID_TYPE_5 : RAID_TYPE_1, RAID_TYPE_5, "reshape"};
      break;
    case SPACE_TASK_MIGRATE_RAID6:
      change = {RAID_TYPE_5, RAID_TYPE_6, "reshape"};
      break;
    default:
      return false;
  }
  return level == change.from;
}

// JoinDrives takes a list of arrays for each drive; here three drives give three lists that each
// hold the same array.
std::vector<std::vector<Json::Value*>> OneArrayEach(size_t drives, Json::Value* array) {
  return std::vector<std::vector<Json::Value*>>(drives, std::vector<Json::Value*>{array});
}

// The array takes count new members in the change's way.
void Apply(Json::Value& world, Json::Value& array, const Change& change, int count) {
  array["designed"] = array["designed"].asInt() + count;
  // The target level goes into a field of its own, and only when it differs; "level" is not
  // changed here. Adding a mirror therefore sets no reshape level.
  if (change.to != array["level"].asInt()) array["reshape_level"] = change.to;
  StartSync(world, array, change.sync);
}

// Migrations 8 to 12 of a space of one array that is not hybrid RAID.
int MigrateOneArray(Json::Value& world, Json::Value& space, int migration, const std::vector<std::string>& names,
                    unsigned int limit) {
  const std::vector<Json::Value*> arrays = SpaceArrays(world, space);
  Change change{};
  // The size test must come before the array is read, since a space may name no array.
  if (IsHybrid(space) || arrays.size() != 1 || !ChangeOf(migration, (*arrays[0])["level"].asInt(), change))
    return Fail(QLIBC_ERR_BAD_PARAMETERS);
  Json::Value& array = *arrays[0];
  const bool basic = space["dev_type"].asInt() == SPACE_DEV_BASIC;
  const bool toSpare = migration == SPACE_TASK_MIGRATE_RAID5_SPARE;
  // For the spare migration the last drive given becomes the hot spare: three drives mean two
  // joining members and one spare, and a single drive means none joining.
  const int joining = static_cast<int>(names.size()) - (toSpare ? 1 : 0);
  const int active = ActiveMembers(array) + joining;
  // A two-drive mirror can become RAID 5 with one new drive (2 + 1 = 3). With a spare it needs
  // two, since one drive alone would leave 2 active members.
  if (IsDegraded(array) || (migration == SPACE_TASK_MIGRATE_RAID1 && (!basic || names.size() != 1)) ||
      (change.to == RAID_TYPE_5 && active < kMinRaid5Members))
    return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::vector<std::string> rebuilding(names.begin(), names.begin() + joining);
  if (int refused = JoinDrives(world, rebuilding, OneArrayEach(rebuilding.size(), &array), RAID_DISK_REBUILD))
    return refused;
  if (toSpare) {
    if (int refused = JoinDrives(world, {names.back()}, OneArrayEach(1, &array), RAID_DISK_SPARE)) return refused;
  }
  // A RAID 5 array that was given only a spare gains no member, so there is nothing to sync.
  if (joining > 0) Apply(world, array, change, joining);
  if (basic) {
    for (Json::Value& s : world["spaces"]) {
      // Spaces in the pool carry their own copy of the type, so all records with this pool path
      // change together; the space itself is among them when it is its own pool.
      if (s["pool_path"] == space["path"]) s["dev_type"] = SPACE_DEV_RAID;
    }
  }
  return CheckMemberLimit(world, space, array, limit);
}

// A hybrid-RAID space moves to two-drive protection: every new drive joins every array.
int MigrateToSecondLevel(Json::Value& world, Json::Value& space, const std::vector<std::string>& names,
                         unsigned int limit) {
  const std::vector<Json::Value*> arrays = SpaceArrays(world, space);
  if (!IsHybrid(space)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // All arrays are checked before any drive joins, so an unsuitable later array is found before an
  // earlier one changes.
  for (const Json::Value* array : arrays) {
    const int level = (*array)["level"].asInt();
    if (IsDegraded(*array) || (level != RAID_TYPE_1 && level != RAID_TYPE_5)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  }
  if (int refused =
          JoinDrives(world, names, std::vector<std::vector<Json::Value*>>(names.size(), arrays), RAID_DISK_REBUILD))
    return refused;
  for (Json::Value* array : arrays) {
    const bool mirror = (*array)["level"].asInt() == RAID_TYPE_1;
    Apply(world, *array,
          mirror ? Change{RAID_TYPE_1, RAID_TYPE_1, "recover"} : Change{RAID_TYPE_5, RAID_TYPE_6, "reshape"},
          static_cast<int>(names.size()));
    if (int refused = CheckMemberLimit(world, space, *array, limit)) return refused;
  }
  // Reached only when every array has passed its member limit.
  space["zqv_level"] = 2;
  return 0;
}

}  // namespace

// The migration picks the layout change, while the task is what RunDirect receives; they are
// separate so that a caller can run a migration under another task. The kind names the event.
int MigrateDirect(const _space_add_disk_input_* input, _space_building_task_ migration, _space_building_task_ task,
                  const char* kind) {
  // At least one drive is required; the spare migration takes the last name from the list and
  // relies on this.
  if (!input || QLIBCSzListCount(input->disks) < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  Json::Value event;
  event["kind"] = kind;
  event["migration"] = migration;
  return RunDirect(input, task, event, [&](Json::Value& w, Json::Value& space) {
    std::vector<std::string> names;
    if (int refused = CheckNewDrives(w, input->disks, names)) return refused;
    // This migration works on all arrays of a hybrid space. The others need exactly one array, and
    // unknown values are refused there by ChangeOf.
    if (migration == SPACE_TASK_MIGRATE_ZQV2) return MigrateToSecondLevel(w, space, names, input->raid_group_limit);
    return MigrateOneArray(w, space, migration, names, input->raid_group_limit);
  });
}

}  // namespace zelo::sim

int ZELOSpaceMigrate(const _space_add_disk_input_* input, _space_building_task_ migration) {
  SIM_ENTER(-1);
  return zelo::sim::MigrateDirect(input, migration, migration, "ZELOSpaceMigrate");
}
