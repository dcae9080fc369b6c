// Space library: drive initialisation for a space, data-partition plans, system partitions.
#include "zelo/disk_init.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/sim.h"

using zelo::sim::Fail;
using zelo::sim::MutateWorld;
using zelo::sim::PartitionRecord;
using zelo::sim::World;

namespace {

const unsigned long long kSystemRoom = 8ULL << 30;  // system and swap partitions
const unsigned long long kMinDataPartition = 1ULL << 30;
// Numbers 1 and 2 go to system and swap, and any partition numbered 5 or higher is treated as
// data.
const int kFirstDataPartition = 5;

unsigned long long RoomOf(const Json::Value& drive) {
  unsigned long long size = drive["size"].asUInt64();
  // The comparison keeps the unsigned subtraction from wrapping: a drive of 8 GiB or less has no
  // room at all, and one of 100 GiB has 92 GiB.
  return size > kSystemRoom ? size - kSystemRoom : 0;
}

// The member size of each array of the space, in the space's order.
std::vector<unsigned long long> TiersOf(const Json::Value& world, const _space_info_* space) {
  std::vector<unsigned long long> tiers;
  const Json::Value* s = space ? zelo::sim::FindIn(world, "spaces", "uuid", space->uuid) : nullptr;
  // With no space, or one whose uuid is not in the world, there are no tiers, and LayoutOf then
  // gives a drive one partition for all its room.
  if (!s) return tiers;
  for (const Json::Value& name : (*s)["arrays"]) {
    const Json::Value* array = zelo::sim::FindIn(world, "arrays", "name", name.asString());
    if (!array) continue;
    unsigned long long tier = 0;
    for (const Json::Value& m : (*array)["members"]) {
      const Json::Value* drive = zelo::sim::FindIn(world, "drives", "name", zelo::sim::DriveNameOf(m["dev"].asString()));
      if (!drive) continue;
      unsigned long long room = RoomOf(*drive);
      // A tier of 0 means no member has been measured yet. Rooms of 8, 4 and 6 TiB give 8, then 4,
      // then 4, so the smallest member sets the tier.
      tier = tier == 0 ? room : std::min(tier, room);
    }
    if (tier > 0) tiers.push_back(tier);
  }
  return tiers;
}

// The data-partition sizes a drive of that room gets in a space of those tiers.
std::vector<unsigned long long> LayoutOf(unsigned long long room, const std::vector<unsigned long long>& tiers) {
  std::vector<unsigned long long> sizes;
  for (unsigned long long tier : tiers) {
    // The walk stops at the first tier that does not fit, so the partitions match the tiers by
    // position. Room 10 with tiers 4 and 8 (in TiB) yields 4, then stops with 6 left, which
    // becomes the last partition.
    if (room < tier) break;
    sizes.push_back(tier);
    room -= tier;
  }
  // A remainder under 1 GiB is left unused.
  if (room >= kMinDataPartition) sizes.push_back(room);
  return sizes;
}

bool InAnArray(const Json::Value& drive) {
  for (const Json::Value& p : drive["partitions"]) {
    // One partition in use by an array is enough, whatever its number.
    if (p["use"].asString() == "md") return true;
  }
  return false;
}

bool HasDataPartitions(const Json::Value& drive) {
  for (const Json::Value& p : drive["partitions"]) {
    if (p["number"].asInt() >= kFirstDataPartition) return true;
  }
  return false;
}

// The data partitions of the drive as they are, or as initialising it would make them.
std::vector<int> DataNumbersOf(const Json::Value& drive, const std::vector<unsigned long long>& tiers) {
  std::vector<int> numbers;
  // Existing data partitions win over the computed layout. That is why ZELOSpaceDiskInit can build
  // its answer after the change and report the partitions it made.
  if (HasDataPartitions(drive)) {
    for (const Json::Value& p : drive["partitions"]) {
      if (p["number"].asInt() >= kFirstDataPartition) numbers.push_back(p["number"].asInt());
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
  size_t count = LayoutOf(RoomOf(drive), tiers).size();
  // The computed partitions are numbered without gaps, so a layout of two sizes gives 5 and 6, the
  // numbers ZELOSpaceDiskInit assigns.
  for (size_t i = 0; i < count; ++i) numbers.push_back(kFirstDataPartition + static_cast<int>(i));
  return numbers;
}

// One node per drive, in request order; null when a drive is not present.
_space_partition_list_* BuildPlan(const Json::Value& world, const _space_disk_init_req_* request) {
  const std::vector<unsigned long long> tiers = TiersOf(world, request->space);
  _space_partition_list_* head = nullptr;
  _space_partition_list_** tail = &head;
  for (int i = 0; i < QLIBCSzListCount(request->disks); ++i) {
    const std::string name = zelo::sim::DriveNameOf(QLIBCSzListGet(request->disks, i));
    const Json::Value* drive = zelo::sim::FindIn(world, "drives", "name", name);
    if (!drive) {
      // The nodes built so far are released, so the caller gets either the full plan or null.
      ZELOSpacePartitionListFree(head);
      return nullptr;
    }
    auto* node = static_cast<_space_partition_list_*>(std::calloc(1, sizeof(_space_partition_list_)));
    zelo::sim::CopyField(node->disk_path, "/dev/" + name);
    node->partitions = QLIBCSzListAlloc(8);
    for (int number : DataNumbersOf(*drive, tiers))
      QLIBCSzListPush(&node->partitions, zelo::sim::PartitionDeviceOf(name, number).c_str());
    *tail = node;
    tail = &node->next;
  }
  return head;
}

bool IsValidRequest(const _space_disk_init_req_* request, _space_partition_list_** list) {
  // The drive list must not be empty: BuildPlan would return null for it, which the callers report
  // as a drive not found.
  return request && list && request->space && QLIBCSzListCount(request->disks) > 0;
}

}  // namespace

int ZELOSpaceDiskInit(const _space_disk_init_req_* request, int /*flags*/, _space_partition_list_** list) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(request ? request->space : nullptr)},
                 {"drives", zelo::sim::TextsOf(request ? request->disks : nullptr)});
  if (!IsValidRequest(request, list)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = 0;
  MutateWorld([&](Json::Value& w) {
    // The tiers are computed once, so all drives of the request are laid out against the same
    // sizes.
    const std::vector<unsigned long long> tiers = TiersOf(w, request->space);
    // All drives are checked before any is changed, so one bad drive leaves the others' partitions
    // alone. An absent drive gives QLIBC_ERR_NOT_FOUND, and one used by an array gives
    // QLIBC_ERR_BAD_PARAMETERS.
    for (int i = 0; i < QLIBCSzListCount(request->disks) && result == 0; ++i) {
      Json::Value* drive = zelo::sim::FindIn(w, "drives", "name", zelo::sim::DriveNameOf(QLIBCSzListGet(request->disks, i)));
      if (!drive || InAnArray(*drive)) result = Fail(drive ? QLIBC_ERR_BAD_PARAMETERS : QLIBC_ERR_NOT_FOUND);
    }
    if (result != 0) return;
    for (int i = 0; i < QLIBCSzListCount(request->disks); ++i) {
      Json::Value& drive = *zelo::sim::FindIn(w, "drives", "name", zelo::sim::DriveNameOf(QLIBCSzListGet(request->disks, i)));
      // The new table replaces the old one entirely, so earlier data partitions do not survive.
      Json::Value parts(Json::arrayValue);
      parts.append(PartitionRecord(1, "system", 0));
      parts.append(PartitionRecord(2, "swap", 0));
      int number = kFirstDataPartition;
      for (unsigned long long size : LayoutOf(RoomOf(drive), tiers)) parts.append(PartitionRecord(number++, "free", size));
      drive["partitions"] = parts;
    }
  });
  if (result != 0) return result;
  *list = BuildPlan(World(), request);
  return *list ? 0 : Fail(QLIBC_ERR_NOT_FOUND);
}

int ZELOSpaceDiskDataPartitionPlan(const _space_disk_init_req_* request, int /*flags*/, _space_partition_list_** list,
                                   const int* /*one*/, void* /*reserved*/) {
  SIM_ENTER(-1);
  // The plan changes nothing in the world and does not refuse drives used by an array. The caller
  // releases the result with ZELOSpacePartitionListFree.
  if (!IsValidRequest(request, list)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  *list = BuildPlan(World(), request);
  return *list ? 0 : Fail(QLIBC_ERR_NOT_FOUND);
}

void ZELOSpacePartitionListFree(_space_partition_list_* list) {
  while (list) {
    _space_partition_list_* next = list->next;
    QLIBCSzListFree(list->partitions);
    std::free(list);
    list = next;
  }
}

_space_partition_list_* ZELOSpacePartitionListClone(const _space_partition_list_* list) {
  SIM_ENTER(nullptr);
  _space_partition_list_* head = nullptr;
  _space_partition_list_** tail = &head;
  for (; list; list = list->next) {
    auto* node = static_cast<_space_partition_list_*>(std::calloc(1, sizeof(_space_partition_list_)));
    zelo::sim::CopyField(node->disk_path, list->disk_path);
    // Each copy gets its own partition list, because ZELOSpacePartitionListFree releases that list
    // with the node; sharing it would free it twice.
    node->partitions = QLIBCSzListAlloc(8);
    QLIBCSzListOr(&node->partitions, list->partitions, 0);
    *tail = node;
    tail = &node->next;
  }
  return head;
}

int IsModelNeedDiskJoinSystem() {
  SIM_ENTER(0);
  // A world that does not set "join_system" answers 1.
  return World()["unit"].get("join_system", 1).asInt();
}

int ZELOSpaceDiskSysPartitionJoin(const QLIBSZLIST* disks) {
  SIM_ENTER_ARGS(-1, {"drives", zelo::sim::TextsOf(disks)});
  if (QLIBCSzListCount(disks) < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = 0;
  MutateWorld([&](Json::Value& w) {
    // The arrays must exist before the loop below dereferences what ArrayOnDev finds. This step
    // runs even when a drive turns out to be absent.
    zelo::sim::EnsureSystemArrays(w);
    for (int i = 0; i < QLIBCSzListCount(disks); ++i) {
      if (!zelo::sim::FindIn(w, "drives", "name", zelo::sim::DriveNameOf(QLIBCSzListGet(disks, i))))
        result = Fail(QLIBC_ERR_NOT_FOUND);
    }
    // No drive joins either array unless all of them are present.
    if (result != 0) return;
    for (const char* md : {"/dev/md0", "/dev/md1"}) {
      Json::Value& array = *zelo::sim::ArrayOnDev(w, md);
      bool added = false;
      for (int i = 0; i < QLIBCSzListCount(disks); ++i) {
        const std::string drive = "/dev/" + zelo::sim::DriveNameOf(QLIBCSzListGet(disks, i));
        // A drive already in the array is skipped and does not raise "designed", so repeating the
        // call for the same drives adds nothing.
        if (zelo::sim::MemberOf(array, drive)) continue;
        zelo::sim::AddMember(w, array, drive, RAID_DISK_REBUILD);
        array["designed"] = array["designed"].asInt() + 1;
        added = true;
      }
      // One recovery starts per array after all its new members are in, not one per drive, and
      // none when nothing was added.
      if (added) zelo::sim::StartSync(w, array, "recover");
    }
  });
  return zelo::sim::AfterEffect(result, -1);
}

int ZELOSpaceDiskCheckSystemStatus(const char* disk, int /*flags*/, int* inRoot, int* inSwap) {
  SIM_ENTER(-1);
  if (!disk) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::string drive = "/dev/" + zelo::sim::DriveNameOf(disk);
  int root = zelo::sim::ArrayHasMember(World(), "/dev/md0", drive) ? 1 : 0;
  if (inRoot) *inRoot = root;
  if (inSwap) *inSwap = zelo::sim::ArrayHasMember(World(), "/dev/md1", drive) ? 1 : 0;
  // The return value covers the root array only. A drive that is just in the swap array gives 0,
  // and the caller learns of it through inSwap. Both output pointers may be null.
  return root;
}
