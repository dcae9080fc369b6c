#pragma once
// The hot-spare rules that the configuration writers and the eligibility calls share
// (hotspare.h gives them).
#include <json/json.h>

#include <string>
#include <vector>

namespace zelo::sim {

// A drive that nothing uses: healthy, with no partition in use, and no hot spare.
bool IsUnusedDrive(const Json::Value& world, const Json::Value& drive);
// The drive (a spare) passes the check for the space: ZELOHotSpareValidCheck answers valid.
bool IsSuitableSpare(const Json::Value& world, const Json::Value& space, const Json::Value& drive);
// 0 when the world drive of that name can serve as a new spare, else the refusal (-1 with the
// platform error set).
int CheckCanServe(const Json::Value& world, const std::string& name);
// 0 when every drive may protect every pool of the list, else the refusal.
int CheckSparesForPools(const Json::Value& world, const std::vector<std::string>& names,
                        const std::vector<std::string>& poolPaths);

}  // namespace zelo::sim
