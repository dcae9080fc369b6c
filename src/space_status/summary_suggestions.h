#pragma once
// The suggestions a listing shows beside a top-level space (a storage pool, an unused RAID array,
// a volume or LUN that is its own pool): chosen by the suggestion rules over the space and each
// of its volumes and LUNs. Any other space (an SSD cache, a volume or LUN inside a pool) gets
// none: its advice is shown beside its pool.
#include <json/json.h>

#include <vector>

#include "space_status/suggestion.h"
#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

// Appends the space's suggestions to what suggestions already holds.
void GetSummarySuggestions(const _space_info_* space, std::vector<Suggestion>& suggestions);
// Replaces json with the array of the space's suggestions (empty when there are none).
void GetSummarySuggestions(const _space_info_* space, Json::Value& json);

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
