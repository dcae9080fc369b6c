// Assemble objects: whether the members at hand would assemble into an array.
#include <cstdlib>
#include <set>
#include <string>

#include "raid/health.h"
#include "raid/superblock.h"
#include "zelo/raid_assemble.h"
#include "zelo/sim.h"

namespace {

int EstimatedState(const _tag_RAID_ASSEMBLE_OBJ_& obj) {
  // A set counts two members with the same role once, so a duplicate cannot make the array look
  // more complete.
  std::set<int> slots;
  for (int i = 0; i < QLIBCSzListCount(obj.members); ++i) {
    _tag_raid_sb_ sb{};
    // A member whose superblock cannot be read or names another array adds no slot.
    if (zelo::sim::SuperblockOf(QLIBCSzListGet(obj.members, i), sb) && std::string(sb.uuid) == obj.uuid)
      slots.insert(sb.role);
  }
  return zelo::sim::ArrayStateOf(obj.level, obj.designed_disk_count, slots);
}

}  // namespace

_tag_RAID_ASSEMBLE_OBJ_* SpaceCtrlRAIDObjAlloc() {
  SIM_ENTER(nullptr);
  auto* obj = static_cast<_tag_RAID_ASSEMBLE_OBJ_*>(std::calloc(1, sizeof(_tag_RAID_ASSEMBLE_OBJ_)));
  if (!obj) return nullptr;
  // 16 is just the starting room; the list grows when more members are pushed.
  obj->members = QLIBCSzListAlloc(16);
  if (!obj->members) {
    std::free(obj);
    return nullptr;
  }
  return obj;
}

// Frees the whole chain behind obj, not obj alone, so no later object may be used afterwards.
void SpaceCtrlRAIDObjFree(_tag_RAID_ASSEMBLE_OBJ_* obj) {
  while (obj) {
    _tag_RAID_ASSEMBLE_OBJ_* next = obj->next;
    QLIBCSzListFree(obj->members);
    std::free(obj);
    obj = next;
  }
}

// Answers whether the object is in the one state asked about: 1 for yes, 0 for no, -1 for a state
// other than 1, 2 or 4.
int SpaceCtrlRAIDObjStatusCheck(const _tag_RAID_ASSEMBLE_OBJ_* obj, int state) {
  SIM_ENTER(-1);
  if (!obj || (state != 1 && state != 2 && state != 4)) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  const Json::Value& decided = zelo::sim::World()["decisions"]["SpaceCtrlRAIDObjStatusCheck"][obj->uuid];
  // A whole number stored in the world under the object's uuid wins over the estimate from the
  // superblocks.
  const int found = decided.isInt() ? decided.asInt() : EstimatedState(*obj);
  return found == state ? 1 : 0;
}
