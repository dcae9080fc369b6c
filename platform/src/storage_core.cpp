// Storage core services: drive idleness.
#include "zelo/storage_core.h"

#include <string>

#include "world_model.h"
#include "zelo/sim.h"

namespace {

// Tells whether a drive is idle: it must be no member of an array in the caller's space list and
// have no registration by a process other than pid. Both checks compare names normalized by
// DriveNameOf, so the caller may pass a device path.
bool UsedBySpace(const std::string& drive, const _space_info_* spaces) {
  for (const _space_info_* s = spaces; s; s = s->next) {
    for (const _tag_raid_info_* raid = s->raid_list; raid; raid = raid->next) {
      for (const _tag_raid_disk_* m = raid->members; m; m = m->next) {
        if (zelo::sim::DriveNameOf(m->dev_path) == drive) return true;
      }
    }
  }
  return false;
}

bool RegisteredByOther(const std::string& drive, int pid) {
  for (const Json::Value& r : zelo::sim::World()["disk_registrations"]) {
    if (!r["drive"].isString() || zelo::sim::DriveNameOf(r["drive"].asString()) != drive) continue;
    // The caller's own registration does not count; one without an integer pid counts as
    // another's.
    if (!r["pid"].isInt() || r["pid"].asInt() != pid) return true;
  }
  return false;
}

}  // namespace

int ZELOStorageIsDiskIdle(const char* drive, const _space_info_* spaces, int pid) {
  SIM_ENTER(0);
  // Without a drive name the answer is 0, not idle.
  if (!drive || !drive[0]) return 0;
  const std::string name = zelo::sim::DriveNameOf(drive);
  return UsedBySpace(name, spaces) || RegisteredByOther(name, pid) ? 0 : 1;
}
