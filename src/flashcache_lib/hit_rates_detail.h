#pragma once
// What the hit-rate files of the unit share.
#include <json/json.h>

namespace ZELO::QMX::STORAGE_MANAGER {

// The period keys of the hit-rates object and of the statistics service's reply, in order.
extern const char* const kHistoryPeriods[6];

// {"success": false, "data_size": 0, "io_hit": 0, "io_need_acceleration": 0}
Json::Value DefaultHitRate();

}  // namespace ZELO::QMX::STORAGE_MANAGER
