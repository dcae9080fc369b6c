// Health of one space and the smallest drive it takes, from the world's space and arrays.
#include "zelo/space_health.h"

#include <algorithm>
#include <string>

#include "raid/health.h"
#include "raid/world.h"
#include "space/members.h"
#include "space/status.h"
#include "world/model.h"
#include "zelo/sim.h"

using zelo::sim::Fail;
using zelo::sim::World;

namespace zelo::sim {

// Answers questions about a space's condition by following its path to its record, then its array
// names to array records and their members to drives. Health is the worst array state, and the
// smallest drive size comes from the drives of active members unless the space records one. Both
// health and member drives are kept per snapshot for the world's own records and computed directly
// for others. The public queries pass through OnSpace, so their answers run only on a record that
// exists.
const Json::Value* SpaceRecordOf(const Json::Value& world, const _space_info_* space) {
  return space ? FindIn(world, "spaces", "path", space->space_path) : nullptr;
}

// Names that are not strings or match no array are dropped, so the result can be shorter than the
// space's list, or empty; callers must allow for that.
std::vector<const Json::Value*> ArraysOfSpace(const Json::Value& world, const Json::Value& space) {
  std::vector<const Json::Value*> arrays;
  for (const Json::Value& name : space["arrays"]) {
    if (!name.isString()) continue;
    if (const Json::Value* array = FindIn(world, "arrays", "name", name.asString())) arrays.push_back(array);
  }
  return arrays;
}

namespace {

std::vector<const Json::Value*> FindActiveMemberDrives(const Json::Value& world, const Json::Value& space) {
  constexpr int kInactive = RAID_DISK_FAILED | RAID_DISK_SPARE | RAID_DISK_CRASHED;
  std::vector<const Json::Value*> drives;
  for (const Json::Value* array : ArraysOfSpace(world, space)) {
    for (const Json::Value& m : (*array)["members"]) {
      if (m["state"].asInt() & kInactive) continue;
      const Json::Value* drive = FindIn(world, "drives", "name", DriveNameOf(m["dev"].asString()));
      // A drive can carry members of several arrays but is listed once. Comparing pointers is
      // enough, since the records all come from the same world.
      if (drive && std::find(drives.begin(), drives.end(), drive) == drives.end()) drives.push_back(drive);
    }
  }
  return drives;
}

}  // namespace

// Found once per snapshot for its own space records: the health, scrubbing and drive-count
// queries of every listed space ask for them.
std::vector<const Json::Value*> ActiveMemberDrives(const Json::Value& world, const Json::Value& space) {
  static auto* found = new SnapshotMemo<std::vector<const Json::Value*>>();  // never destroyed: atexit paths
  // A changed copy, such as the one MinDiskSizeOf makes, may list other arrays than the world's
  // record, so it must not share a kept answer.
  if (!IsOwnSpaceRecord(world, space)) return FindActiveMemberDrives(world, space);
  return found->Of(world, space, [&] { return FindActiveMemberDrives(world, space); });
}

bool MinDiskSizeOf(const Json::Value& world, const Json::Value& space, unsigned long long& size) {
  return MinDiskSizeOf(world, space, space["arrays"], size);
}

bool MinDiskSizeOf(const Json::Value& world, const Json::Value& space, const Json::Value& arrayNames,
                   unsigned long long& size) {
  // A recorded size wins over the drives, whatever arrays the caller named.
  if (space["min_disk_size"].isUInt64()) {
    size = space["min_disk_size"].asUInt64();
    return true;
  }
  // The copy carries the narrowed array list into ActiveMemberDrives while the world's record
  // stays as it is.
  Json::Value only = space;
  only["arrays"] = arrayNames;
  const auto drives = ActiveMemberDrives(world, only);
  // With no active drive there is no minimum; size is left unset and the caller must check the
  // result.
  if (drives.empty()) return false;
  size = (*drives.front())["size"].asUInt64();
  for (const Json::Value* drive : drives) size = std::min<unsigned long long>(size, (*drive)["size"].asUInt64());
  return true;
}

std::string WholeDriveName(const std::string& text) {
  const std::string name = DriveNameOf(text);
  // Both "sda" and "/dev/sda" give "sda". For "/dev/sda1" the text is neither form of the drive's
  // name, so the result is empty.
  return !name.empty() && (text == name || text == "/dev/" + name) ? name : "";
}

bool HasPartitionInUse(const Json::Value& drive) {
  for (const Json::Value& p : drive["partitions"]) {
    const std::string use = p["use"].asString();
    if (use == "md" || use == "cache") return true;
  }
  return false;
}

// Judged once per snapshot for its own space records, like their member drives.
int HealthOf(const Json::Value& world, const Json::Value& space) {
  const auto judge = [&] {
    int worst = SPACE_HEALTH_NORMAL;
    // A higher state number counts as worse. A space with no array found stays normal.
    for (const Json::Value* array : ArraysOfSpace(world, space)) worst = std::max(worst, ArrayStateOf(*array));
    return worst;
  };
  static auto* judged = new SnapshotMemo<int>();  // never destroyed: used from atexit paths
  return IsOwnSpaceRecord(world, space) ? judged->Of(world, space, judge) : judge();
}

int CrashedReasonOfSpace(const Json::Value& world, const Json::Value& space) {
  for (const Json::Value* array : ArraysOfSpace(world, space)) {
    // The first array with reason 1 or 2 decides; other reasons are passed over and the search
    // goes on.
    if (const int reason = CrashedReasonOf(*array); reason == 1 || reason == 2) return reason;
  }
  return 0;
}

bool IsPastRedundancy(const Json::Value& world, const Json::Value& space) {
  if (HealthOf(world, space) == SPACE_HEALTH_CRASHED) return true;
  const std::vector<const Json::Value*> arrays = ArraysOfSpace(world, space);
  // The second test judges each array from its members alone, so a state of 4 there counts even
  // when the overall health is not crashed. ExpandChild relies on this to refuse growth.
  return std::any_of(arrays.begin(), arrays.end(), [](const Json::Value* a) { return ArrayStateOfMembers(*a) == 4; });
}

}  // namespace zelo::sim

namespace {

// Runs answer on the world record of the space; -1 when there is none.
template <typename Answer>
int OnSpace(const _space_info_* space, Answer answer) {
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = zelo::sim::SpaceRecordOf(World(), space);
  return record ? answer(*record) : Fail(QLIBC_ERR_NOT_FOUND);
}

int HealthIs(const _space_info_* space, int health) {
  // Three outcomes reach the caller: 1, 0, or a failure that is also nonzero, so the result must
  // not be tested as a plain truth value.
  return OnSpace(space, [&](const Json::Value& s) { return zelo::sim::HealthOf(World(), s) == health ? 1 : 0; });
}

}  // namespace

int ZELOSpaceIsNormal(const _space_info_* space) {
  SIM_ENTER(-1);
  return HealthIs(space, zelo::sim::SPACE_HEALTH_NORMAL);
}

int ZELOSpaceIsDegrade(const _space_info_* space) {
  SIM_ENTER(-1);
  return HealthIs(space, zelo::sim::SPACE_HEALTH_DEGRADED);
}

int ZELOSpaceIsCrashed(const _space_info_* space) {
  SIM_ENTER(-1);
  return HealthIs(space, zelo::sim::SPACE_HEALTH_CRASHED);
}

int ZELOSpaceIsRaid5PlusSpare(const _space_info_* space) {
  SIM_ENTER(-1);
  return OnSpace(space, [](const Json::Value& s) {
    const auto arrays = zelo::sim::ArraysOfSpace(World(), s);
    // Only the space's first array is considered; later ones affect neither the level nor the
    // spare search.
    if (arrays.empty() || (*arrays.front())["level"].asInt() != RAID_TYPE_5) return 0;
    for (const Json::Value& m : (*arrays.front())["members"]) {
      // The state must equal the spare value exactly, unlike the bit test in
      // FindActiveMemberDrives: a spare with a further bit set does not count.
      if (m["state"].asInt() == RAID_DISK_SPARE) return 1;
    }
    return 0;
  });
}

int ZELOSpaceMinDiskSizeGet(_space_min_disk_size_req_* request) {
  SIM_ENTER(-1);
  if (!request || (request->size_kind != SPACE_MIN_SIZE_DISK && request->size_kind != SPACE_MIN_SIZE_SPARE))
    return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return OnSpace(request->space, [&](const Json::Value& s) {
    Json::Value arrays = s["arrays"];
    if (request->raid_path) {
      const std::string md = request->raid_path;
      // Accepts both "/dev/md2" and "md2"; searching back from position 0 matches the prefix only
      // at the start.
      const std::string name = md.rfind("/dev/", 0) == 0 ? md.substr(5) : md;
      const auto& names = s["arrays"];
      // The array must belong to this space, or the answer would describe another space's drives.
      if (std::find(names.begin(), names.end(), Json::Value(name)) == names.end()) return Fail(QLIBC_ERR_BAD_PARAMETERS);
      arrays = Json::Value(Json::arrayValue);
      arrays.append(name);
    }
    unsigned long long size = 0;
    if (!zelo::sim::MinDiskSizeOf(World(), s, arrays, size)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
    // Written only on success, so a failed request keeps its former size.
    request->size = size;
    return 0;
  });
}
