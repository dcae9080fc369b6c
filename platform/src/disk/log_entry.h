#pragma once
// The drive log is the "disk" category of the system log: what the platform logs there about a
// drive is one of that drive's events.
#include <json/json.h>

namespace zelo::sim {

// The event of a "disk" system-log entry of that id and texts, appended to the drive events of
// the drive its last text names ("/dev/sdb"); nothing for an id without a drive event or a text
// that names no drive of the world. Entry 99, a drive taken out of service, is the event
// "disk_deactivate" with the drive's device path as its argument.
void RecordDriveLogEntry(int id, const Json::Value& texts);

}  // namespace zelo::sim
