#pragma once
// How an md array fares with the member slots it has: the platform's own view, shared by the
// families that stop, start and judge arrays.
#include <json/json.h>

#include <set>

namespace zelo::sim {

// 1 normal, 2 degraded, 4 crashed, for an array of the level (a _tag_raid_type_ bit) and
// designed slot count whose working members sit in the given slots.
int ArrayStateOf(int level, int designed, const std::set<int>& slots);
// The same for a world array, from the slots of its members that work (neither failed nor
// spare), whatever its recorded "status" says.
int ArrayStateOfMembers(const Json::Value& array);

// The slots of the world array that its working members fill: members in sync (normal, or
// marked crashed by md but still holding their data), neither failed, spare nor rebuilding.
std::set<int> WorkingSlots(const Json::Value& array);

// The state of a world array: crashed once md marked it so ("status" 4, as a rebuild that met
// a read error leaves it), else what its working members leave of its level.
int ArrayStateOf(const Json::Value& array);

// Why a world array is crashed: 0 when it is not, 1 when it lost more members than its level
// tolerates, else the reason md recorded ("crashed_reason", 2 for an array error; 0 when it
// recorded none).
int CrashedReasonOf(const Json::Value& array);

}  // namespace zelo::sim
