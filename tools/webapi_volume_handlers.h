#pragma once
// The volume listing requests zelowebapi serves:
//   ZELO.Storage.CGI.Volume list, get
#include <json/json.h>

#include <string>

#include "webapi_reply.h"

namespace zelo::webapi {

// The handler of "API/method", or null when these requests do not include it.
Handler FindVolumeHandler(const std::string& key);

// A mount path "/volume<N>" of a volume of the unit: true with path set, else false with why.
bool UnitVolumePath(const Json::Value& value, std::string& path, std::string& why);

}  // namespace zelo::webapi
