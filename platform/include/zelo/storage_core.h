#pragma once
// Storage core services: whether drives are free for a new operation.
//
// Choices of the stand-in: a process registers the drives it works on in the world, key
// "disk_registrations": [{"drive": "sda", "pid": 1234}].
#include "zelo/space.h"

// 1 when the drive (device path or name) is idle: no RAID member of a space in spaces (the
// whole list) is on it, and no process other than pid registered it. 0 when busy, also for a
// null drive.
int ZELOStorageIsDiskIdle(const char* drive, const _space_info_* spaces, int pid);
