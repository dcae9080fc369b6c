#pragma once
// Drive events, as the drive log shows them.
//
// World grain: "drive_events": [{"drive": "sdb", "event": "bad_sector", "args": "sdb 12",
// "time": unix seconds}], oldest first. The sentence of each event comes from the mapping file
// "/usr/zelo/etc.defaults/disk_log_convert_mapping.conf" (a section per event with its "section"
// and its template "key") and the UI strings. The drive log is the "disk" category of the system
// log: such an entry about a drive adds its event (entry 99, a deactivation: "disk_deactivate"
// with the drive's device path).

struct ZELO_DISK_LOG_EVENT {
  char event[64];
  char args[256];
  long long time;
  ZELO_DISK_LOG_EVENT* next;
};

// The events of the drive (a device path), oldest first, as a list freed with
// ZELODiskLogEventFree; *events null when none. The count, or -1 (0x1400 for no such drive).
int ZELODiskLogEventEnum(const char* drivePath, ZELO_DISK_LOG_EVENT** events);
void ZELODiskLogEventFree(ZELO_DISK_LOG_EVENT* events);
