// What the interface does about a drive's compatibility state.
#include "disk_lib/disk_lib.h"
#include "util/log.h"
#include "zelo/disk_report.h"

namespace ZELO::QMX::STORAGE_MANAGER {

Json::Value Disk::DiskCompatibilityAction(const char* devicePath) {
  Json::Value action(Json::objectValue);
  if (!devicePath) {
    ZLOG(LOG_ERR, "Invalid inputed parameter");
    return action;
  }
  ZELO_DISK_COMPATIBILITY_ACTION answer{};
  if (ZELODiskCompatibilityActionGet(devicePath, &answer) < 0) {
    ZLOG(LOG_ERR, "Failed to get disk compatibility action for %s, use default value(unverified)", devicePath);
    // Clears whatever the failed call may have written, so the three flags below all come out
    // false while the object still carries its keys.
    answer = {};
  }
  // Only an exact 1 turns a flag on: an answer of 0, 2 or -1 reads as false.
  action["notification"] = answer.notification == 1;
  action["selectable"] = answer.selectable == 1;
  action["alert"] = answer.alert == 1;
  return action;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
