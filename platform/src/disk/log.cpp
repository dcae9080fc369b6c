// Drive events from the world's "drive_events" (see disk_log.h).
#include "zelo/disk_log.h"

#include <cstdlib>

#include "disk/drive_record.h"
#include "raid/world.h"
#include "world/model.h"
#include "zelo/sim.h"

// Collects one drive's events into a linked list in world order and returns how many there are.
// The list is emptied before the lookup, so an unknown drive leaves the caller with null. The
// nodes belong to the caller, who releases them with ZELODiskLogEventFree.
int ZELODiskLogEventEnum(const char* drivePath, ZELO_DISK_LOG_EVENT** events) {
  SIM_ENTER(-1);
  if (!events) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  *events = nullptr;
  const Json::Value* drive = zelo::sim::DriveOfDevicePath(drivePath);
  if (!drive) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  ZELO_DISK_LOG_EVENT** tail = events;
  int count = 0;
  for (const Json::Value& e : zelo::sim::World()["drive_events"]) {
    if (!e["drive"].isString() || e["drive"].asString() != (*drive)["name"].asString() || !e["event"].isString()) continue;
    // Zeroed memory leaves next null, so the list is ended properly after each append.
    auto* node = static_cast<ZELO_DISK_LOG_EVENT*>(std::calloc(1, sizeof(ZELO_DISK_LOG_EVENT)));
    if (!node) {
      // The nodes built so far are released here, so a failed call hands over nothing to free.
      ZELODiskLogEventFree(*events);
      *events = nullptr;
      return zelo::sim::Fail(QLIBC_ERR_IO);
    }
    zelo::sim::CopyField(node->event, e["event"].asString());
    zelo::sim::CopyField(node->args, e["args"].isString() ? e["args"].asString() : "");
    node->time = e["time"].isInt64() ? e["time"].asInt64() : 0;
    *tail = node;
    tail = &node->next;
    ++count;
  }
  return count;
}

void ZELODiskLogEventFree(ZELO_DISK_LOG_EVENT* events) {
  while (events) {
    // The link is read before its node is freed.
    ZELO_DISK_LOG_EVENT* next = events->next;
    std::free(events);
    events = next;
  }
}
