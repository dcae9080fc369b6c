// Space library: changes of a hybrid-RAID space's md arrays and of the layers above them.
#include "zelo/space_raid.h"

#include <string>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/sim.h"

using zelo::sim::ArrayOnDev;
using zelo::sim::Fail;
using zelo::sim::MutateWorld;
using zelo::sim::World;

namespace {

// Matches by uuid. The result points into the given world, so writing through it inside a
// MutateWorld callback edits the space itself; it is null for a null or unknown space.
Json::Value* SpaceOf(Json::Value& world, const _space_info_* space) {
  return space ? zelo::sim::FindIn(world, "spaces", "uuid", space->uuid) : nullptr;
}

// Matches on the array's name, which is how a space refers to its arrays.
bool ListsArray(const Json::Value& space, const std::string& name) {
  for (const Json::Value& listed : space["arrays"]) {
    if (listed.asString() == name) return true;
  }
  return false;
}

// False for an array that no space lists, which lets DriveFreeOfOtherSpaces ignore it.
bool IsArrayOfSomeSpace(const Json::Value& world, const std::string& name) {
  for (const Json::Value& s : world["spaces"]) {
    if (ListsArray(s, name)) return true;
  }
  return false;
}

// No array of another space has a member on the partition's drive (the system arrays belong
// to no space).
bool DriveFreeOfOtherSpaces(const Json::Value& world, const Json::Value& space, const std::string& partPath) {
  // The comparison is by drive, not by partition, so another partition of the same drive is enough
  // to refuse.
  const std::string drive = zelo::sim::DriveNameOf(partPath);
  for (const Json::Value& a : world["arrays"]) {
    const std::string name = a["name"].asString();
    // The space's own arrays may share the drive, since a hybrid space can hold several partitions
    // of one drive in different arrays.
    if (ListsArray(space, name) || !IsArrayOfSomeSpace(world, name)) continue;
    for (const Json::Value& m : a["members"]) {
      if (zelo::sim::DriveNameOf(m["dev"].asString()) == drive) return false;
    }
  }
  return true;
}

// The array is one of the space's, and every partition is free and on a drive that no other
// space uses.
bool MayJoin(Json::Value& world, const Json::Value& space, const Json::Value& array, const QLIBSZLIST* partitions) {
  // Membership in the space and free partitions are tested first, then the drive of each
  // partition. One unsuitable partition refuses the whole list.
  if (!ListsArray(space, array["name"].asString()) || !zelo::sim::PartitionsFree(world, partitions)) return false;
  for (int i = 0; i < QLIBCSzListCount(partitions); ++i) {
    if (!DriveFreeOfOtherSpaces(world, space, QLIBCSzListGet(partitions, i))) return false;
  }
  return true;
}

// Adds an event to the world's record. The space and devices keys appear only when given, while an
// empty device list still yields an empty array.
void Record(const char* kind, const _space_info_* space, const QLIBSZLIST* devices = nullptr) {
  Json::Value event;
  event["kind"] = kind;
  if (space) event["space"] = space->space_path;
  if (devices) {
    event["devices"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < QLIBCSzListCount(devices); ++i) event["devices"].append(QLIBCSzListGet(devices, i));
  }
  zelo::sim::RecordEvent(event);
}

}  // namespace

int ZELOSpaceRAIDAddDisk(const _space_info_* space, const char* mdPath, const QLIBSZLIST* partitions) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)}, {"raid", mdPath},
                 {"partitions", zelo::sim::TextsOf(partitions)});
  if (!space || !mdPath) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // Stands as the answer when the callback returns early because the array or the space is
  // unknown; the other outcomes overwrite it.
  int result = Fail(QLIBC_ERR_NOT_FOUND);
  MutateWorld([&](Json::Value& w) {
    Json::Value* array = ArrayOnDev(w, mdPath);
    Json::Value* s = SpaceOf(w, space);
    if (!array || !s) return;
    // Checked before the first AddMember, so a refused request leaves the array untouched.
    if (!MayJoin(w, *s, *array, partitions)) {
      result = Fail(QLIBC_ERR_BAD_PARAMETERS);
      return;
    }
    bool rebuild = false;
    for (int i = 0; i < QLIBCSzListCount(partitions); ++i) {
      // Asked again for each partition, because the one before it has already joined the array.
      // With 3 designed and 2 active members, 2 < 3 holds and the partition joins as
      // RAID_DISK_REBUILD; with 3 active it joins as RAID_DISK_SPARE.
      bool degraded = zelo::sim::ActiveMembers(*array) < (*array)["designed"].asInt();
      zelo::sim::AddMember(w, *array, QLIBCSzListGet(partitions, i), degraded ? RAID_DISK_REBUILD : RAID_DISK_SPARE);
      rebuild = rebuild || degraded;
    }
    // One sync covers all partitions that joined for rebuilding. If they all became spares, there
    // is nothing to recover and no sync starts.
    if (rebuild) zelo::sim::StartSync(w, *array, "recover");
    result = 0;
  });
  return zelo::sim::AfterEffect(result, -1);
}

// The answer is a setting of the whole world, 0 when unset, and does not depend on the space.
int ZELOSpaceIsAllowPoolEnableSkipCopy(const _space_info_* /*space*/) {
  SIM_ENTER(0);
  return World()["settings"].get("allow_skip_copy", 0).asInt();
}

int ZELOSpaceExpandByCreateRAID(const _space_info_* space, _tag_raid_type_ type, const QLIBSZLIST* partitions) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)}, {"partitions", zelo::sim::TextsOf(partitions)});
  // A RAID type without a level name is refused before the world is touched.
  if (!space || zelo::sim::NameOfLevel(type).empty()) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = Fail(QLIBC_ERR_NOT_FOUND);
  MutateWorld([&](Json::Value& w) {
    Json::Value* s = SpaceOf(w, space);
    if (!s) return;
    if (!zelo::sim::PartitionsFree(w, partitions)) {
      result = Fail(QLIBC_ERR_BAD_PARAMETERS);
      return;
    }
    // The array is assembled in a local value and enters the world only at the end, once its
    // members are complete.
    Json::Value array;
    array["name"] = zelo::sim::NewArrayName(w);
    array["uuid"] = zelo::sim::NewArrayUuid(w);
    array["level"] = type;
    // The designed size equals the number of partitions, and they all join as RAID_DISK_NORMAL, so
    // the new array starts complete and its sync is idle. Three partitions give a designed size of
    // 3.
    array["designed"] = QLIBCSzListCount(partitions);
    array["status"] = 1;
    array["members"] = Json::Value(Json::arrayValue);
    array["sync"]["action"] = "idle";
    array["sync"]["steps_left"] = 0;
    for (int i = 0; i < QLIBCSzListCount(partitions); ++i)
      zelo::sim::AddMember(w, array, QLIBCSzListGet(partitions, i), RAID_DISK_NORMAL);
    (*s)["arrays"].append(array["name"]);
    // The volumes and LUNs of the space sit on the same arrays.
    for (Json::Value& child : w["spaces"]) {
      // Children are found by a pool path equal to this space's path; the address test leaves out
      // the space itself. Each child takes the whole list, including the name just appended, so
      // this must follow the append to the space's list.
      if (&child != s && child["pool_path"].asString() == (*s)["path"].asString()) child["arrays"] = (*s)["arrays"];
    }
    // Append stores a copy, so members added to the local value after this would not reach the
    // world.
    w["arrays"].append(array);
    result = 0;
  });
  return zelo::sim::AfterEffect(result, -1);
}

// Only marks the member as failed: it stays in the array's list and no sync starts.
// ZELOSpaceFaultyDiskDeactivate takes such members out later.
int ZELOStgCoreRAIDSetPartFail(const char* mdPath, const char* partition) {
  SIM_ENTER_ARGS(-1, {"raid", mdPath}, {"partition", partition});
  if (!mdPath || !partition) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = Fail(QLIBC_ERR_NOT_FOUND);
  MutateWorld([&](Json::Value& w) {
    Json::Value* array = ArrayOnDev(w, mdPath);
    // An unknown array and a partition that is not its member both end as not found.
    Json::Value* member = array ? zelo::sim::MemberOf(*array, partition) : nullptr;
    if (!member) return;
    (*member)["state"] = RAID_DISK_FAILED;
    result = 0;
  });
  return zelo::sim::AfterEffect(result, -1);
}

// Leaves a trace only: the request becomes an event and no array or space changes. A null
// partition list leaves out the devices key.
int ZELOSpaceBlockUpdate(const _space_block_update_req_* request) {
  // The request is dereferenced here ahead of the null check below, hence the guard in the
  // argument.
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(request ? request->space : nullptr)});
  if (!request || !request->space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  Record("zelo_block_update", request->space, request->partitions);
  return zelo::sim::AfterEffect(0, -1);
}

// Turns a one-device RAID 1 array into a two-device one by raising its designed size, adding the
// partition as a rebuilding member and starting a recovery.
int ZELOSpaceMigrateRAID1To2Dev(const _space_raid1_migrate_req_* request) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(request ? request->space : nullptr)},
                 {"raid", request && request->raid ? request->raid->md_path : nullptr},
                 {"partition", request ? request->added : nullptr});
  if (!request || !request->space || !request->raid || !request->added) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = Fail(QLIBC_ERR_NOT_FOUND);
  MutateWorld([&](Json::Value& w) {
    Json::Value* array = ArrayOnDev(w, request->raid->md_path);
    if (!array) return;
    // Only a single-device RAID 1 array becomes a two-device one.
    if ((*array)["level"].asInt() != RAID_TYPE_1 || (*array)["designed"].asInt() != 1 ||
        zelo::sim::MemberOf(*array, request->added)) {
      // Also reached when the partition is already a member, which keeps it from being listed
      // twice. Nothing has been changed at this point.
      result = Fail(QLIBC_ERR_BAD_PARAMETERS);
      return;
    }
    (*array)["designed"] = 2;
    // Joins as rebuilding, since it does not hold the first device's data until the recovery
    // started next has run.
    zelo::sim::AddMember(w, *array, request->added, RAID_DISK_REBUILD);
    zelo::sim::StartSync(w, *array, "recover");
    result = 0;
  });
  return zelo::sim::AfterEffect(result, -1);
}

// Reads a world setting and gives 0 when it is unset.
int ZELOFastRepairConfigAutoScrubbingGet() {
  SIM_ENTER(-1);
  return World()["settings"].get("fast_repair_auto_scrubbing", 0).asInt();
}

int SpaceFastRepairFeedHintsStart(const _space_info_* space) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // The hints change nothing in the world's arrays; the call shows up only as an event without
  // devices.
  Record("fast_repair_hints", space);
  return zelo::sim::AfterEffect(0, -1);
}

// Starts a resize on each expansible array of the space and returns how many there were, pushing
// their device paths onto the caller's list. The list must already exist: a null list pointer is
// refused.
int SpaceRAIDUnallocatedExpand(const _space_info_* space, QLIBSZLIST** list) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space || !list || !*list) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = Fail(QLIBC_ERR_NOT_FOUND);
  MutateWorld([&](Json::Value& w) {
    Json::Value* s = SpaceOf(w, space);
    if (!s) return;
    // From here the result is a counter, so a known space without expansible arrays returns 0
    // rather than an error.
    result = 0;
    for (const Json::Value& name : (*s)["arrays"]) {
      Json::Value* array = zelo::sim::FindIn(w, "arrays", "name", name.asString());
      // A listed name with no entry among the world's running arrays is passed over and not
      // counted.
      if (!array || !(*array)["expansible"].asBool()) continue;
      zelo::sim::StartSync(w, *array, "resize");
      QLIBCSzListPush(list, ("/dev/" + name.asString()).c_str());
      ++result;
    }
  });
  return zelo::sim::AfterEffect(result, -1);
}

// Marks the space's volume group as grown and, on request, its logical volume as well. Sizes are
// not computed here; ZELOVSpaceResizeAll does that.
int SpaceLVMUnallocatedExpand(const _space_info_* space, bool expandLv) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = Fail(QLIBC_ERR_NOT_FOUND);
  MutateWorld([&](Json::Value& w) {
    Json::Value* s = SpaceOf(w, space);
    // A space without a volume group object counts as not found, the same as an unknown space.
    if (!s || !(*s)["vg"].isObject()) return;
    (*s)["vg"]["grown"] = true;
    // Without expandLv an earlier mark is left as it was, not cleared.
    if (expandLv) (*s)["vg"]["lv_grown"] = true;
    result = 0;
  });
  return zelo::sim::AfterEffect(result, -1);
}

int ZELOVSpaceResizeAll(const _vspace_resize_req_* request, int /*flags*/, void* /*reserved*/) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(request ? request->space : nullptr)});
  if (!request || !request->space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // The space grows to what its arrays offer now (a finished reshape, a new array).
  MutateWorld([&](Json::Value& w) {
    Json::Value* s = SpaceOf(w, request->space);
    if (!s) return;
    // Summed in 64 bits over the arrays found in the world; a listed array that is not there adds
    // nothing.
    unsigned long long capacity = 0;
    for (const Json::Value& name : (*s)["arrays"]) {
      if (const Json::Value* array = zelo::sim::FindIn(w, "arrays", "name", name.asString()))
        capacity += zelo::sim::ArrayCapacity(w, *array);
    }
    // The size only ever grows. With a stored size of 800, a sum of 1000 replaces it, while a sum
    // of 600, for example with one array stopped, leaves 800.
    if (capacity > (*s)["size"].asUInt64()) (*s)["size"] = static_cast<Json::UInt64>(capacity);
  });
  Record("vspace_resize", request->space);
  return zelo::sim::AfterEffect(0, -1);
}

// Removes failed members from the space's running arrays, marks their drives as deactivated and
// returns the number of members removed.
int ZELOSpaceFaultyDiskDeactivate(const _space_info_* space) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = Fail(QLIBC_ERR_NOT_FOUND);
  MutateWorld([&](Json::Value& w) {
    Json::Value* s = SpaceOf(w, space);
    if (!s) return;
    result = 0;
    for (const Json::Value& name : (*s)["arrays"]) {
      Json::Value* array = zelo::sim::FindIn(w, "arrays", "name", name.asString());
      if (!array) continue;
      // The members to keep go into a new list that replaces the old one after the loop, so the
      // list is not altered while it is being walked.
      Json::Value kept(Json::arrayValue);
      for (const Json::Value& m : (*array)["members"]) {
        if (m["state"].asInt() != RAID_DISK_FAILED) {
          kept.append(m);
          continue;
        }
        // The drive may have left the world already; the member is dropped and counted all the
        // same.
        if (Json::Value* drive = zelo::sim::FindIn(w, "drives", "name", zelo::sim::DriveNameOf(m["dev"].asString())))
          (*drive)["state"] = "deactivated";
        // Counts members, not drives: one drive with failed partitions in two arrays adds 2.
        ++result;
      }
      (*array)["members"] = kept;
    }
  });
  return zelo::sim::AfterEffect(result, -1);
}
