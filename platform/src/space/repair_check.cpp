// What a repair of a space with a new drive may take: the array's repairability and the size a
// new member needs, the fast-repair check, and taking one record out of a space list (space.h).
#include <string>

#include "raid/world.h"
#include "space/direct_world.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/space.h"

using zelo::sim::Fail;

namespace {

// The world space whose arrays include the array named name, or null.
const Json::Value* HolderOf(const Json::Value& world, const std::string& name) {
  for (const Json::Value& space : world["spaces"]) {
    for (const Json::Value& array : space["arrays"]) {
      if (array.asString() == name) return &space;
    }
  }
  return nullptr;
}

// A missing or non-integer task reads as no build, so such a space does not block a repair.
bool Building(const Json::Value& space) { return space["task"].isInt() && space["task"].asInt() != 0; }

bool Crashed(const Json::Value& array) { return array["status"].isInt() && array["status"].asInt() == 4; }

bool Working(const Json::Value& array) {
  const Json::Value& sync = array["sync"];
  return sync.isObject() && sync.get("action", "idle").asString() != "idle";
}

}  // namespace

int ZELOSpaceIsRAIDCanDo(int action, const _tag_raid_info_* raid, unsigned long long* limit) {
  SIM_ENTER_ARGS(0, {"raid", raid ? raid->md_path : nullptr});
  if (action != SPACE_RAID_ACTION_REPAIR || !raid || !limit) {
    Fail(QLIBC_ERR_BAD_PARAMETERS);
    return 0;
  }
  Json::Value world = zelo::sim::World();  // MemberSize reads through the mutable forms
  // The array and space pointers lead into this local copy of the world, so neither may be kept
  // beyond the call.
  const Json::Value* array = zelo::sim::ArrayOnDev(world, raid->md_path);
  // A refusal here returns 0 and leaves *limit unwritten; bad arguments return 0 too, but go
  // through Fail first. The array has to be degraded, yet neither crashed nor at work.
  if (!array || Crashed(*array) || Working(*array) || !zelo::sim::IsDegraded(*array)) return 0;
  const Json::Value* space = HolderOf(world, (*array)["name"].asString());
  if (!space || Building(*space)) return 0;
  *limit = zelo::sim::MemberSize(world, *array);
  return 1;
}

int ZELOSpaceDiskLimitCheck(const QLIBSZLIST* drives, const unsigned long long* limit) {
  SIM_ENTER_ARGS(-1, {"drives", zelo::sim::TextsOf(drives)});
  if (!drives || !limit || QLIBCSzListCount(drives) < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = zelo::sim::World();
  for (int i = 0; i < QLIBCSzListCount(drives); ++i) {
    const Json::Value* drive = zelo::sim::FindIn(world, "drives", "name", zelo::sim::DriveNameOf(QLIBCSzListGet(drives, i)));
    if (!drive) return Fail(QLIBC_ERR_NOT_FOUND);
    // Room equal to the limit is enough. The first drive that is unknown or too small fails the
    // whole list.
    if (zelo::sim::DataRoom(*drive) < *limit) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  }
  return 0;
}

int ZELOFastRepairCheck(const _space_info_* space, int* out) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space || !out) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = zelo::sim::FindIn(zelo::sim::World(), "spaces", "path", space->space_path);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  const bool fast = (*record)["fast_repair"].isBool() && (*record)["fast_repair"].asBool();
  *out = fast ? 1 : 0;
  // The result runs opposite to *out: 0 with *out 1 when fast repair is on, 1 with *out 0 when it
  // is off or not recorded, and -1 on failure.
  return fast ? 0 : 1;
}

int ZELOSpaceInfoMove(_space_info_** out, _space_info_** list, _space_info_* record) {
  SIM_ENTER(-1);
  if (!out || !list || !record) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // link is the address of the pointer that leads to the current record, so head and inner records
  // unlink alike: taking B from A, B, C makes A's next point to C, while taking A changes *list
  // itself.
  for (_space_info_** link = list; *link; link = &(*link)->next) {
    if (*link != record) continue;
    *link = record->next;
    // Cleared only after *link has taken over the rest of the list, which would otherwise be lost.
    record->next = nullptr;
    *out = record;
    return 0;
  }
  return Fail(QLIBC_ERR_BAD_PARAMETERS);
}
