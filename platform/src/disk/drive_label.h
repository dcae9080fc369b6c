#pragma once
// The names messages give a world drive.
#include <json/json.h>

#include <string>

namespace zelo::sim {

// "Disk <slot>" for a drive of the unit, "Expansion Unit <u> Disk <slot>" for one of expansion
// unit u; localised "%_DISK_% <slot>" and "%_EBOX_% <u> %_DISK_% <slot>".
std::string DriveLabel(const Json::Value& drive, bool english);

}  // namespace zelo::sim
