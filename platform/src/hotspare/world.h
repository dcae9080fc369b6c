#pragma once
// The hot-spare rules that the configuration writers and the eligibility calls share
// (hotspare.h gives them).
#include <json/json.h>

#include <string>
#include <vector>

namespace zelo::sim {

// 0 when the world drive of that name can serve as a new spare, else the refusal (-1 with the
// platform error set).
int CheckCanServe(const Json::Value& world, const std::string& name);
// 0 when every drive may protect every pool of the list, else the refusal.
int CheckSparesForPools(const Json::Value& world, const std::vector<std::string>& names,
                        const std::vector<std::string>& poolPaths);

}  // namespace zelo::sim
