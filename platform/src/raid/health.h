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

}  // namespace zelo::sim
