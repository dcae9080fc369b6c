// Drive events from the "disk" entries of the system log (see log_entry.h).
#include "disk/log_entry.h"

#include <string>

#include "world/model.h"
#include "zelo/clock.h"
#include "zelo/sim.h"

namespace zelo::sim {

namespace {

// Turns one kind of system-log entry into a drive event in the world. The id, the shape of the
// texts and the path prefix are checked first, so an entry that does not fit returns without
// touching the world.
constexpr int kDeactivatedEntry = 99;

}  // namespace

void RecordDriveLogEntry(int id, const Json::Value& texts) {
  if (id != kDeactivatedEntry || !texts.isArray() || texts.empty() || !texts[texts.size() - 1].isString()) return;
  const std::string path = texts[texts.size() - 1].asString();
  if (path.rfind("/dev/", 0) != 0) return;
  const std::string name = path.substr(5);
  MutateWorld([&](Json::Value& world) {
    // Lookup and append share one mutation, so the event is added to the same world in which the
    // drive was found.
    if (!FindIn(world, "drives", "name", name)) return;
    Json::Value event;
    event["drive"] = name;
    event["event"] = "disk_deactivate";
    event["args"] = path;
    event["time"] = static_cast<Json::Int64>(zelo::Now());
    world["drive_events"].append(event);
  });
}

}  // namespace zelo::sim
