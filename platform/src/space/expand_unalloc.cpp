// Growth of a space into the unallocated room of its drives, and the completion of an
// unfinished hybrid-RAID expansion (space_direct.h).
#include <algorithm>
#include <string>
#include <vector>

#include "raid/world.h"
#include "space/direct_world.h"
#include "world/model.h"
#include "zelo/raid.h"
#include "zelo/sim.h"
#include "zelo/space_direct.h"

using zelo::sim::Fail;

namespace {

// Measures how far a space's arrays can grow on the drives they already use, and applies that
// growth. One member's room comes from its drive, an array's from its tightest active member, and
// an array grows only when that exceeds its present member size. The entry points run their
// changes as callbacks of RunDirect. An unfinished expansion is either handed to MigrateDirect or
// completed by adding the recorded unfinished size, after any given drives have joined.
constexpr int kFirstDataPartition = 5;

// The room a member's partition could take on its drive: the drive's data room less its other
// data partitions.
unsigned long long RoomOfMember(const Json::Value& world, const std::string& partPath) {
  const Json::Value* drive = zelo::sim::FindIn(world, "drives", "name", zelo::sim::DriveNameOf(partPath));
  const Json::Value* own = zelo::sim::PartitionRecord(world, partPath);
  // A missing record counts as no room, which through the minimum in GrowableSize keeps the whole
  // array from growing.
  if (!drive || !own) return 0;
  unsigned long long others = 0;
  for (const Json::Value& p : (*drive)["partitions"]) {
    // The member's own partition is left out because its room includes what it already holds.
    if (p["number"].asInt() < kFirstDataPartition || p["number"] == (*own)["number"]) continue;
    // A partition without a usable size is taken to fill the drive, leaving no room for the
    // member.
    others += p["size"].isUInt64() ? p["size"].asUInt64() : zelo::sim::DataRoom(*drive);
  }
  const unsigned long long room = zelo::sim::DataRoom(*drive);
  return room > others ? room - others : 0;
}

// The member size the array can grow to: the room all its active members have.
unsigned long long GrowableSize(const Json::Value& world, const Json::Value& array) {
  unsigned long long smallest = 0;
  bool any = false;
  for (const Json::Value& m : array["members"]) {
    if (m["state"].asInt() & (RAID_DISK_FAILED | RAID_DISK_SPARE | RAID_DISK_CRASHED)) continue;
    const unsigned long long room = RoomOfMember(world, m["dev"].asString());
    // The flag tells the first member from a real minimum of 0; starting the minimum at 0 without
    // it would always give 0.
    smallest = any ? std::min(smallest, room) : room;
    any = true;
  }
  return smallest;
}

// How many members' worth of data an array of the level holds with count active members.
unsigned long long DataMembers(int level, unsigned long long count) {
  switch (level) {
    case RAID_TYPE_1: return count ? 1 : 0;
    // Four active members hold three members' worth of data; the guard keeps a count of 0 from
    // wrapping.
    case RAID_TYPE_5: return count > 1 ? count - 1 : 0;
    case RAID_TYPE_6: return count > 2 ? count - 2 : 0;
    case RAID_TYPE_10: return count / 2;
    default: return count;
  }
}

unsigned long long ActiveCount(const Json::Value& array) {
  unsigned long long count = 0;
  for (const Json::Value& m : array["members"])
    count += (m["state"].asInt() & (RAID_DISK_FAILED | RAID_DISK_SPARE | RAID_DISK_CRASHED)) ? 0 : 1;
  return count;
}

}  // namespace

unsigned long long zelo::sim::UnallocatedRoomOf(const Json::Value& world, const Json::Value& space) {
  unsigned long long room = 0;
  for (const Json::Value* array : SpaceArrays(world, space)) {
    const unsigned long long grown = GrowableSize(world, *array), now = MemberSize(world, *array);
    // RAID 5 with four active members growing from 100 to 150 each adds 50 * 3 = 150.
    if (grown > now) room += (grown - now) * DataMembers((*array)["level"].asInt(), ActiveCount(*array));
  }
  return room;
}

namespace {

// Grows the members of every array that has room; the count of arrays that grow.
int GrowIntoRoom(Json::Value& world, const Json::Value& space) {
  int grown = 0;
  for (Json::Value* array : zelo::sim::SpaceArrays(world, space)) {
    // Measured afresh for each array: partitions enlarged for an earlier array already count as
    // taken on a shared drive, so the same room is not given out twice.
    const unsigned long long size = GrowableSize(world, *array);
    if (size <= zelo::sim::MemberSize(world, *array)) continue;
    for (const Json::Value& m : (*array)["members"]) {
      // Only a failed, spare or crashed member can lack a record here; an active one would have
      // made the size 0 and the array skipped.
      if (Json::Value* part = zelo::sim::PartitionRecord(world, m["dev"].asString()))
        (*part)["size"] = static_cast<Json::UInt64>(size);
    }
    zelo::sim::StartSync(world, *array, "resize");
    ++grown;
  }
  return grown;
}

Json::Value EventOf(const char* kind) {
  Json::Value event;
  event["kind"] = kind;
  return event;
}

}  // namespace

int ZELOSpaceExpandUnalloc(const _space_add_disk_input_* input) {
  SIM_ENTER(-1);
  return zelo::sim::RunDirect(input, SPACE_TASK_EXPAND_UNALLOC, EventOf("ZELOSpaceExpandUnalloc"),
                              [](Json::Value& w, Json::Value& space) {
                                // Growing no array at all is an error, not an empty success.
                                return GrowIntoRoom(w, space) > 0 ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
                              });
}

int ZELOSpaceExpandUnfinishedZQV(const _space_add_disk_input_* input, _tag_enum_space_zqv_action_ action) {
  SIM_ENTER(-1);
  if (action == SPACE_ZQV_ACTION_MIGRATE_ZQV2)
    return zelo::sim::MigrateDirect(input, SPACE_TASK_MIGRATE_ZQV2, SPACE_TASK_EXPAND_UNFINISHED_ZQV,
                                    "ZELOSpaceExpandUnfinishedZQV");
  if (action != SPACE_ZQV_ACTION_ADD_DISK) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  Json::Value event = EventOf("ZELOSpaceExpandUnfinishedZQV");
  event["action"] = action;
  return zelo::sim::RunDirect(input, SPACE_TASK_EXPAND_UNFINISHED_ZQV, event, [&](Json::Value& w, Json::Value& space) {
    const unsigned long long unfinished = space["unfinished_size"].asUInt64();
    const bool drives = QLIBCSzListCount(input->disks) > 0;
    // With neither an unfinished size nor new drives there is nothing to complete. A missing
    // unfinished size reads as 0.
    if (!zelo::sim::IsHybrid(space) || (unfinished == 0 && !drives)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
    if (drives) {
      // Drives join first, so a refusal returns before the size is touched.
      if (int refused = zelo::sim::GrowArrays(w, space, input->disks)) return refused;
    }
    space["size"] = static_cast<Json::UInt64>(space["size"].asUInt64() + unfinished);
    // Removing the field keeps the same room from being added twice: 400 with 100 unfinished
    // becomes 500, and a repeat without drives is refused.
    space.removeMember("unfinished_size");
    return 0;
  });
}
