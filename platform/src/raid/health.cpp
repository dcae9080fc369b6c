/*
 * Works out whether an array is normal, degraded or crashed from the slots its working members
 * fill. WorkingSlots picks those slots out of a world array, and the slot-based ArrayStateOf
 * weighs them against what the level tolerates. On top of that, the array-based ArrayStateOf lets
 * a recorded crash override the count. Nothing here changes the world.
 */
#include "raid/health.h"

#include "zelo/raid.h"

namespace zelo::sim {

namespace {

// With 4 slots the pairs are 0-1 and 2-3: slots {0, 3} keep one of each and survive, while {0, 1}
// lose the second pair.
bool PairLost(int designed, const std::set<int>& slots) {
  for (int first = 0; first < designed; first += 2) {
    if (!slots.count(first) && !slots.count(first + 1)) return true;  // an unpaired last slot stands alone
  }
  return false;
}

}  // namespace

int ArrayStateOf(int level, int designed, const std::set<int>& slots) {
  int present = 0;
  // Slots outside 0 to designed - 1 don't count as present. For RAID 5 with 4 designed slots, {0,
  // 1, 2, 7} gives 3 present and 1 lost, so 2 (degraded).
  for (int slot : slots) present += slot >= 0 && slot < designed ? 1 : 0;
  const int lost = designed - present;
  bool crashed = designed <= 0;
  switch (level) {
    case RAID_TYPE_1: crashed = crashed || present == 0; break;
    case RAID_TYPE_5:
    case RAID_TYPE_K6: crashed = crashed || lost >= 2; break;
    case RAID_TYPE_6: crashed = crashed || lost >= 3; break;
    case RAID_TYPE_10: crashed = crashed || PairLost(designed, slots); break;
    default: crashed = crashed || lost > 0; break;  // RAID 0, linear
  }
  if (crashed) return 4;
  return lost > 0 ? 2 : 1;
}

std::set<int> WorkingSlots(const Json::Value& array) {
  std::set<int> slots;
  for (const Json::Value& m : array["members"]) {
    const int state = m.get("state", RAID_DISK_NORMAL).asInt();
    // A failed or spare bit rules a member out even if a working bit is set too. A member with no
    // recorded state counts as normal.
    if ((state & (RAID_DISK_NORMAL | RAID_DISK_CRASHED)) && !(state & (RAID_DISK_FAILED | RAID_DISK_SPARE)))
      slots.insert(m["slot"].asInt());
  }
  return slots;
}

int ArrayStateOfMembers(const Json::Value& array) {
  return ArrayStateOf(array["level"].asInt(), array["designed"].asInt(), WorkingSlots(array));
}

namespace {
bool MarkedCrashed(const Json::Value& array) { return array["status"].isInt() && array["status"].asInt() == 4; }
}  // namespace

int ArrayStateOf(const Json::Value& array) { return MarkedCrashed(array) ? 4 : ArrayStateOfMembers(array); }

int CrashedReasonOf(const Json::Value& array) {
  // Lost members are tested first, so they give 1 even when md recorded another reason.
  if (ArrayStateOfMembers(array) == 4) return 1;
  return MarkedCrashed(array) ? array["crashed_reason"].asInt() : 0;
}

}  // namespace zelo::sim
