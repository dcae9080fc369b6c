#pragma once
// The statistics service of the simulated NAS (see zelo/transmitor.h): what it answers, for
// zelostatd and the tests.
#include <json/json.h>

namespace zelo::sim {

// The service's reply to one request, from what the world keeps of the caches.
Json::Value StatServiceReply(const Json::Value& request);

}  // namespace zelo::sim
