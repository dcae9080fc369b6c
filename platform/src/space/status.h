#pragma once
// The status record of a space as the platform derives it from the world (see _space_status_
// in zelo/space.h), shared by the space records and the status queries.
#include <json/json.h>

#include <set>
#include <string>

#include "zelo/space.h"

namespace zelo::sim {

_space_status_ SpaceStatusOf(const Json::Value& world, const Json::Value& space);

// The progress record (build file) written for the path, as its JSON object; false when none.
bool BuildFileOfPath(const std::string& path, Json::Value& record);
// The names of the drives ("sdi") that the progress records name among their drives: the builds
// they record, running or waiting in the queue, hold them.
std::set<std::string> DrivesInBuildFiles();

}  // namespace zelo::sim
