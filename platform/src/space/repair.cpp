// Repair of a degraded space with new drives, and the replacement of one member drive
// (space_direct.h).
#include <algorithm>
#include <string>
#include <vector>

#include "raid/world.h"
#include "space/direct_world.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/raid.h"
#include "zelo/sim.h"
#include "zelo/space_direct.h"

using zelo::sim::Fail;

namespace {

// An array designed for 4 with 3 active members misses 1; one with more active members than
// designed misses 0, never a negative number.
int Missing(const Json::Value& array) {
  return std::max(0, array["designed"].asInt() - zelo::sim::ActiveMembers(array));
}

// The failed members, and those whose drive is gone, leave the array; their partitions are free.
void DropFailedMembers(Json::Value& world, Json::Value& array) {
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& m : array["members"]) {
    const std::string dev = m["dev"].asString();
    const bool present = zelo::sim::FindIn(world, "drives", "name", zelo::sim::DriveNameOf(dev)) != nullptr;
    // The state is tested as a bit mask, so a member with the failed bit set among others is
    // dropped too.
    if (present && !(m["state"].asInt() & RAID_DISK_FAILED)) {
      kept.append(m);
      continue;
    }
    // A drive that is gone may have no partition record left; its member is still dropped from the
    // array.
    if (Json::Value* part = zelo::sim::PartitionRecord(world, dev)) {
      (*part)["use"] = "free";
      part->removeMember("array");
    }
  }
  array["members"] = kept;
}

// The arrays each new drive rebuilds: a hybrid-RAID space's drive every degraded array, any
// other space's drive the first degraded array that still misses a member. Empty when there
// are more drives than the arrays miss.
std::vector<std::vector<Json::Value*>> ArraysToRebuild(const std::vector<Json::Value*>& degraded, size_t drives,
                                                       bool hybrid) {
  std::vector<std::vector<Json::Value*>> rebuilt;
  std::vector<int> missing;
  // The counts run parallel to the degraded list and are used up as drives are assigned, while the
  // arrays themselves stay unchanged.
  for (const Json::Value* array : degraded) missing.push_back(Missing(*array));
  for (size_t i = 0; i < drives; ++i) {
    std::vector<Json::Value*> arrays;
    for (size_t j = 0; j < degraded.size(); ++j) {
      // With arrays missing 1 and 2 members, a hybrid space's first drive takes both, leaving 0
      // and 1, and the second takes only the second array. In another space the first drive takes
      // the first array, and the second and third drives take the second array.
      if (missing[j] == 0 || (!hybrid && !arrays.empty())) continue;
      arrays.push_back(degraded[j]);
      --missing[j];
    }
    // One drive without a place voids the whole plan, so a repair does not go ahead with only some
    // of the drives given.
    if (arrays.empty()) return {};
    rebuilt.push_back(arrays);
  }
  return rebuilt;
}

// An SSD cache takes SSDs only.
bool FitsSpaceKind(const Json::Value& world, const Json::Value& space, const std::vector<std::string>& names) {
  if (space["ref_type"].asInt() != SPACE_REF_SSD_CACHE) return true;
  return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
    const Json::Value* drive = zelo::sim::FindIn(world, "drives", "name", name);
    // An unknown drive, or one whose ssd entry is not a boolean, does not count as an SSD.
    return drive && (*drive)["ssd"].isBool() && (*drive)["ssd"].asBool();
  });
}

// Validates the drives, plans which arrays they rebuild, clears out dead members, joins the new
// drives and then starts the recoveries.
int Rebuild(Json::Value& world, Json::Value& space, const QLIBSZLIST* disks) {
  std::vector<std::string> names;
  if (int refused = zelo::sim::CheckNewDrives(world, disks, names)) return refused;
  if (!FitsSpaceKind(world, space, names)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::vector<Json::Value*> degraded;
  for (Json::Value* array : zelo::sim::SpaceArrays(world, space)) {
    if (zelo::sim::IsDegraded(*array)) degraded.push_back(array);
  }
  // Planned before failed members are dropped, so that a request with too many drives is refused
  // while the arrays are still intact.
  const auto rebuilt = ArraysToRebuild(degraded, names.size(), zelo::sim::IsHybrid(space));
  if (degraded.empty() || rebuilt.empty()) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // Done before the join, so the new members do not end up next to the failed ones they stand in
  // for.
  for (Json::Value* array : degraded) DropFailedMembers(world, *array);
  if (int refused = zelo::sim::JoinDrives(world, names, rebuilt, RAID_DISK_REBUILD)) return refused;
  // Each degraded array is synced, and only after all the drives have joined.
  for (Json::Value* array : degraded) zelo::sim::StartSync(world, *array, "recover");
  return 0;
}

// The arrays where the replaced drive holds a member, all of them normal; empty otherwise.
std::vector<std::pair<Json::Value*, std::string>> MembersOnDrive(Json::Value& world, const Json::Value& space,
                                                                 const std::string& drive) {
  std::vector<std::pair<Json::Value*, std::string>> found;
  for (Json::Value* array : zelo::sim::SpaceArrays(world, space)) {
    for (const Json::Value& m : (*array)["members"]) {
      if (zelo::sim::DriveNameOf(m["dev"].asString()) != drive) continue;
      // One member in another state voids the result, including arrays already found, so a drive
      // is replaced by copying only when all its members are normal.
      if (m["state"].asInt() != RAID_DISK_NORMAL) return {};
      found.emplace_back(array, m["dev"].asString());
    }
  }
  return found;
}

// Replaces a drive while its members remain in their arrays: the new drive joins each of those
// arrays as a rebuilding member and is linked to the partition it takes over.
int CopyDrive(Json::Value& world, Json::Value& space, const std::string& replaced, const QLIBSZLIST* disks) {
  std::vector<std::string> names;
  if (int refused = zelo::sim::CheckNewDrives(world, disks, names)) return refused;
  const auto members = MembersOnDrive(world, space, replaced);
  // Exactly one new drive can take the place of the old one.
  if (members.empty() || names.size() != 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::vector<Json::Value*> arrays;
  for (const auto& member : members) arrays.push_back(member.first);
  // The outer list has one entry per new drive, so the single drive gets all the arrays.
  if (int refused = zelo::sim::JoinDrives(world, names, {arrays}, RAID_DISK_REBUILD)) return refused;
  for (const auto& [array, dev] : members) {
    Json::Value& list = (*array)["members"];
    // Relies on JoinDrives putting the new member at the end of the list. The dev text is a copy
    // made by MembersOnDrive, so it stays valid although the list has grown since.
    list[list.size() - 1]["replaces"] = dev;  // the partition that just joined
    zelo::sim::StartSync(world, *array, "recover");
  }
  return 0;
}

}  // namespace

// Needs at least one disk. The work is done by Rebuild, which RunDirect is given as a callback
// together with the event describing the request.
int ZELOSpaceRepair(const _space_add_disk_input_* input) {
  SIM_ENTER(-1);
  if (!input || QLIBCSzListCount(input->disks) < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  Json::Value event;
  event["kind"] = "ZELOSpaceRepair";
  event["fast_repair"] = input->fast_repair != 0;
  return zelo::sim::RunDirect(input, SPACE_TASK_REPAIR, event,
                              [&](Json::Value& w, Json::Value& space) { return Rebuild(w, space, input->disks); });
}

int ZELOSpaceDiskReplace(const _space_add_disk_input_* input) {
  SIM_ENTER(-1);
  // Null input yields an empty name, so the test below refuses it along with a disk that has no
  // whole-drive name.
  const std::string replaced = input ? zelo::sim::WholeDriveName(input->replaced_disk) : "";
  if (replaced.empty()) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  Json::Value event;
  event["kind"] = "ZELOSpaceDiskReplace";
  event["replaced"] = "/dev/" + replaced;
  return zelo::sim::RunDirect(input, SPACE_TASK_REPLACE, event, [&](Json::Value& w, Json::Value& space) {
    return CopyDrive(w, space, replaced, input->disks);
  });
}
