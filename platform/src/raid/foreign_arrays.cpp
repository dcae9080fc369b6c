// Arrays left on drives that no running array holds: the partition scan, the assemble objects
// grouped from their superblocks, and the md cache's superblock record.
#include <cstdlib>
#include <set>
#include <string>

#include "raid/superblock.h"
#include "raid/world.h"
#include "world/model.h"
#include "zelo/raid_assemble.h"
#include "zelo/sim.h"

namespace {

using zelo::sim::CopyField;
using zelo::sim::Fail;

// Partitions numbered below this are left out of SpaceCtrlParitionScan, so partitions 1 and 2 of a
// drive never reach the list and 3 is the first that can.
constexpr int kFirstDataPartition = 3;
constexpr int kKnownFilters = RAID_OBJ_FILTER_RUNNING | RAID_OBJ_FILTER_EMPTY | RAID_OBJ_FILTER_SYSTEM;

// Returns null when the allocation fails, and the caller then has to free what it built so far. An
// array without a known md name gets an empty md_path rather than a bare "/dev/"; a name of "md2"
// gives "/dev/md2".
_tag_RAID_ASSEMBLE_OBJ_* NewObject(const zelo::sim::LeftArray& left) {
  _tag_RAID_ASSEMBLE_OBJ_* obj = SpaceCtrlRAIDObjAlloc();
  if (!obj) return nullptr;
  CopyField(obj->uuid, left.uuid);
  CopyField(obj->md_path, left.md.empty() ? "" : "/dev/" + left.md);
  CopyField(obj->dev_name, left.md);
  obj->designed_disk_count = left.designed;
  obj->level = static_cast<_tag_raid_type_>(left.level);
  return obj;
}

// Each filter bit drops an object on its own, so one match is enough, and a filter of 0 keeps
// every object. The running test goes by UUID, since a left array's md name may be empty or in use
// by another array.
bool Dropped(const _tag_RAID_ASSEMBLE_OBJ_& obj, int filter) {
  const std::string md = obj.dev_name;
  if ((filter & RAID_OBJ_FILTER_RUNNING) && zelo::sim::FindIn(zelo::sim::World(), "arrays", "uuid", obj.uuid))
    return true;
  if ((filter & RAID_OBJ_FILTER_EMPTY) && QLIBCSzListCount(obj.members) == 0) return true;
  return (filter & RAID_OBJ_FILTER_SYSTEM) && (md == "md0" || md == "md1");
}

}  // namespace

// Gives 1 with the record filled, 0 when the partition has none, and -1 for a null argument.
// SuperblockOf zeroes the record first, so on 0 its earlier content is gone.
int RAIDSBCacheGet(const char* partition, _tag_raid_sb_* sb) {
  SIM_ENTER(-1);
  if (!partition || !sb) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return zelo::sim::SuperblockOf(partition, *sb) ? 1 : 0;
}

// Returns the length of the new list, which passes to the caller. On failure the list is freed
// here and *partitions stays as it was.
int SpaceCtrlParitionScan(QLIBSZLIST** partitions) {
  SIM_ENTER(-1);
  if (!partitions) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  QLIBSZLIST* list = QLIBCSzListAlloc(64);
  if (!list) return Fail(QLIBC_ERR_IO);
  for (const Json::Value& drive : zelo::sim::Walked(zelo::sim::World()["drives"])) {
    for (const Json::Value& p : drive["partitions"]) {
      if (!p["number"].isInt() || p["number"].asInt() < kFirstDataPartition) continue;
      const std::string device = zelo::sim::PartitionDeviceOf(drive["name"].asString(), p["number"].asInt());
      if (zelo::sim::RunningArrayOf(device)) continue;
      if (QLIBCSzListPush(&list, device.c_str()) < 0) {
        QLIBCSzListFree(list);
        return Fail(QLIBC_ERR_IO);
      }
    }
  }
  *partitions = list;
  return QLIBCSzListCount(list);
}

// Groups partitions by the UUID in their superblocks, one object for each UUID in order of first
// sight. Level, designed count and md name come from the first partition seen; later ones add only
// their device. Three partitions with UUIDs A, B, A give 2 objects, the first with two members.
int SpaceCtrlRAIDObjEnum(const QLIBSZLIST* partitions, _tag_RAID_ASSEMBLE_OBJ_** objects, int flags) {
  SIM_ENTER_ARGS(-1, {"partitions", zelo::sim::TextsOf(partitions)});
  if (!partitions || !objects || flags != 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  _tag_RAID_ASSEMBLE_OBJ_* head = nullptr;
  _tag_RAID_ASSEMBLE_OBJ_** tail = &head;
  int count = 0;
  std::set<std::string> seen;
  for (int i = 0; i < QLIBCSzListCount(partitions); ++i) {
    const std::string device = QLIBCSzListGet(partitions, i);
    zelo::sim::LeftArray left;
    // The set goes first, so a device listed twice is looked up once and can't become a member
    // twice. Partitions that are running or carry no UUID are passed over without an error.
    if (!seen.insert(device).second || !zelo::sim::LeftArrayOf(device, left)) continue;
    _tag_RAID_ASSEMBLE_OBJ_* obj = head;
    while (obj && left.uuid != obj->uuid) obj = obj->next;
    if (!obj) {
      obj = NewObject(left);
      if (!obj) {
        SpaceCtrlRAIDObjFree(head);
        return Fail(QLIBC_ERR_IO);
      }
      *tail = obj;
      tail = &obj->next;
      ++count;
    }
    // The object is already linked into the list, so freeing head on failure covers it too, and
    // *objects is left unset.
    if (QLIBCSzListPush(&obj->members, device.c_str()) < 0) {
      SpaceCtrlRAIDObjFree(head);
      return Fail(QLIBC_ERR_IO);
    }
  }
  *objects = head;
  return count;
}

// Removes the matching objects from the caller's list in place and returns how many remain. An
// unknown filter bit is refused before anything is removed.
int SpaceCtrlRAIDObjFilterSilently(int filter, int flags, _tag_RAID_ASSEMBLE_OBJ_** objects) {
  SIM_ENTER(-1);
  if (!objects || flags != 0 || (filter & ~kKnownFilters) != 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int left = 0;
  // Walking by the address of each link lets the first object go like any other: *objects itself
  // then moves on to the next one.
  for (_tag_RAID_ASSEMBLE_OBJ_** link = objects; *link;) {
    _tag_RAID_ASSEMBLE_OBJ_* obj = *link;
    if (!Dropped(*obj, filter)) {
      ++left;
      link = &obj->next;
      continue;
    }
    *link = obj->next;
    // Cut the object off before freeing it: the same call frees whole lists in
    // SpaceCtrlRAIDObjEnum, and here the rest of the list must live on.
    obj->next = nullptr;
    SpaceCtrlRAIDObjFree(obj);
  }
  return left;
}
