#pragma once
// Usage accounting on the simulated NAS: Btrfs volumes with subvolumes, the stand-in
// "/sbin/btrfs" that lists them, and readers of the kernel's accounting of a volume.
#include <json/json.h>

#include <string>
#include <vector>

#include "support/sim_nas.h"

namespace zelo::test {

// A mounted Btrfs volume the library can open: its mount directory under the root, and the
// project's subvolume lister installed as "/sbin/btrfs".
void PrepareUsageVolume(const SimNas& nas, const std::string& volume);

// Adds a subvolume (path relative to the volume root) using bytes; its id.
int AddSubvolume(const std::string& volume, const std::string& path, unsigned long long used);

// The kernel's accounting record of the volume (null while it never was enabled), and a way
// to set its fields (the state, or the knobs of zelo/btrfs_usage.h).
Json::Value Accounting(const SimNas& nas, const std::string& volume);
void SetAccounting(const SimNas& nas, const std::string& volume, const Json::Value& fields);

// The type the kernel holds for a subvolume of the volume (-1 when none).
int SubvolumeType(const SimNas& nas, const std::string& volume, const std::string& path);

// Waits until no fork of this process that leads a session of its own is left, other than its
// own children: the detached children of the library have ended. False when some still run after seconds.
bool WaitForDetachedChildren(int seconds = 30);

// The usage events sent to the UI, in order.
std::vector<Json::Value> UsageEvents(const SimNas& nas);

}  // namespace zelo::test
