// md arrays: the safety test and the deactivation of a drive, and whether a drive is out of service.
#include <string>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/raid.h"
#include "zelo/sim.h"

using zelo::sim::ArrayOnDev;
using zelo::sim::Fail;
using zelo::sim::MutateWorld;
using zelo::sim::World;

namespace {

// These two arrays are left out both when safety is judged and when members are removed, so a
// deactivated drive keeps its place in them.
bool IsSystemArray(const std::string& mdPath) { return mdPath == "/dev/md0" || mdPath == "/dev/md1"; }

// Compares drive names, so a member on any partition of the drive counts.
bool HoldsDrive(const _tag_raid_info_& raid, const std::string& driveName) {
  for (const _tag_raid_disk_* m = raid.members; m; m = m->next)
    if (zelo::sim::DriveNameOf(m->dev_path) == driveName) return true;
  return false;
}

// How many members may be missing before data is lost: a RAID 1 designed for 3 drives can lose 2,
// a RAID 5 one. Levels not listed tolerate none.
int ToleratedLosses(const Json::Value& array) {
  switch (array["level"].asInt()) {
    case RAID_TYPE_1:
      return array["designed"].asInt() - 1;
    case RAID_TYPE_5:
    case RAID_TYPE_10:
      return 1;
    case RAID_TYPE_6:
    case RAID_TYPE_K6:
      return 2;
    default:
      return 0;
  }
}

// The drive's world member of the array is failed or spare, or the array can spare it.
bool ArrayCanLose(const Json::Value& array, const std::string& driveName) {
  for (const Json::Value& m : array["members"]) {
    if (zelo::sim::DriveNameOf(m["dev"].asString()) != driveName) continue;
    // A failed or spare member carries no active data, so taking it out costs the array nothing.
    if (m["state"].asInt() & (RAID_DISK_FAILED | RAID_DISK_SPARE)) continue;
    const int activeLeft = zelo::sim::ActiveMembers(array) - 1;
    // For a RAID 5 designed for 4 with 4 active, 3 stay and the gap of 1 is allowed. With 3
    // active, 2 stay and the gap of 2 is too large.
    if (array["designed"].asInt() - activeLeft > ToleratedLosses(array)) return false;
  }
  return true;
}

// The safety answer for the world as it is; -1 with the platform error for an unknown drive.
int SafetyOf(const Json::Value& world, const _tag_raid_info_* raids, const std::string& driveName,
             _tag_raid_info_** holder) {
  const Json::Value* drive = zelo::sim::FindIn(world, "drives", "name", driveName);
  // A drive that is already deactivated gets the same error as an unknown one, so a second
  // deactivation fails.
  if (!drive || (*drive)["state"].asString() == "deactivated") return Fail(QLIBC_ERR_NOT_FOUND);
  for (const _tag_raid_info_* raid = raids; raid; raid = raid->next) {
    if (IsSystemArray(raid->md_path) || !HoldsDrive(*raid, driveName)) continue;
    // The holder is reported before the answer is known, so the caller learns which array is
    // concerned when the answer is 0 as well. The cast drops the const of the caller's own list.
    if (holder) *holder = const_cast<_tag_raid_info_*>(raid);
    const Json::Value* array = ArrayOnDev(world, raid->md_path);
    // An array in the caller's list that the world does not have cannot object, so the answer is
    // 1.
    return !array || ArrayCanLose(*array, driveName) ? 1 : 0;
  }
  return 1;
}

// Leaves the designed count alone, so after losing an active member the array counts as one short,
// and DecideRepair works from the same difference.
void RemoveMembersOf(Json::Value& array, const std::string& driveName) {
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& m : array["members"])
    if (zelo::sim::DriveNameOf(m["dev"].asString()) != driveName) kept.append(m);
  array["members"] = kept;
}

}  // namespace

// Returns 1 for safe, 0 for unsafe and -1 on error. *raid stays null when no array outside the
// system ones holds the drive.
int RAIDDiskIsDeactivationSafe(const _tag_raid_info_* raids, const char* drive, _tag_raid_info_** raid) {
  SIM_ENTER_ARGS(-1, {"drive", drive});
  if (!drive || !raid) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  *raid = nullptr;
  return SafetyOf(World(), raids, zelo::sim::DriveNameOf(drive), raid);
}

int RAIDDiskDeactivate(const _tag_raid_info_* raids, const char* drive) {
  SIM_ENTER_ARGS(-1, {"drive", drive});
  if (!drive) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::string name = zelo::sim::DriveNameOf(drive);
  int result = -1;
  MutateWorld([&](Json::Value& w) {
    // The test runs inside the mutation, on the same world that is about to change. An answer
    // other than 1 returns before anything is altered; with 1 the drive's record is known to
    // exist, so the lookup below cannot give null.
    result = SafetyOf(w, raids, name, nullptr);
    if (result != 1) return;
    for (Json::Value& array : w["arrays"])
      if (!IsSystemArray("/dev/" + array["name"].asString())) RemoveMembersOf(array, name);
    (*zelo::sim::FindIn(w, "drives", "name", name))["state"] = "deactivated";
  });
  // An unsafe drive is reported as a bad parameter. For -1, SafetyOf has already set the error, so
  // the line below just passes the failure on.
  if (result == 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return zelo::sim::AfterEffect(result == 1 ? 0 : -1, -1);
}

// Returns 1 or 0 for a drive the world knows; an unknown one is an error, not a 0.
int RAIDDiskIsDeactivated(const char* drive) {
  SIM_ENTER_ARGS(-1, {"drive", drive});
  if (!drive) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = zelo::sim::FindIn(World(), "drives", "name", zelo::sim::DriveNameOf(drive));
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  return (*record)["state"].asString() == "deactivated" ? 1 : 0;
}
