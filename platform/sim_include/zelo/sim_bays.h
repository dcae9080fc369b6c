#pragma once
// Drives leaving and entering their bays, as a user pulls them out and slides them back in.
//
// World grain:
// - A pulled drive moves from "drives" to "pulled_drives" (its whole record); its cache files
//   go with it. Each md member on it leaves its array's "members" for the array's
//   "pulled_members", and its partition keeps the member's superblock ("sb": uuid, host, role).
// - An array that keeps members is degraded or crashed by its level (raid_assemble.h's rule);
//   one that keeps none stops: it moves from "arrays" to "stopped_arrays".
// - A space all of whose arrays stopped goes offline: it moves from "spaces" to
//   "offline_spaces", the file systems mounted from it from "volumes" to "offline_volumes",
//   and SSD-cache configurations of it get "missing": 1.
// - A drive slid back returns its members to their arrays in the state they had (a running
//   array takes them at once, a stopped one keeps them until it is assembled).
// - Assembling starts every stopped array whose members are all back and brings back every
//   offline space whose arrays all run again, as the platform does at boot.
#include <json/json.h>

#include <string>

namespace zelo::sim {

// Pulls the drive in bay slot of unit (0 the unit itself). Its name, or "" when the bay is empty.
std::string PullDrive(int unit, int slot);
// Slides the drive pulled from that bay back. Its name, or "" when none was pulled from there.
std::string InsertDrive(int unit, int slot);
// The count of arrays started.
int AssembleReturnedArrays();

}  // namespace zelo::sim

// ---- a blank drive slid into a bay ----
namespace zelo::sim {

struct BlankDrive {
  bool ssd = false;
  unsigned long long size = 0;  // bytes; 0 for the default (4 TB hard drive, 480 GB SSD)
  int sector = 512;
};
// A new drive with no partitions in bay slot of unit, where the kernel gives it a name no drive
// of the world (in or pulled) has: "sd" and letters after the count of drives known. Its
// name, or "" when a drive sits in that bay.
std::string InsertBlankDrive(int unit, int slot, const BlankDrive& spec = BlankDrive());
// The count of the unit's own "sd" drives, in their bays or pulled: the kernel names the next one
// after them. Drives of expansion units, NVMe drives and those in cache slots count not.
int UnitDiskDriveCount(const Json::Value& world);

}  // namespace zelo::sim

// ---- drive ports switched off and on ----
namespace zelo::sim {

// Switches the port (a port type of disk.h and the port's number) off or back on, as the
// platform does: world "disabled_ports" changes and the platform's key file
// "/tmp/port_disable_tab" is written anew ("<type>-<port>=yes" a line; removed when no port is
// off). A drive in the port stays in the world. False when nothing changed.
bool SwitchPortOff(int type, int port);
bool SwitchPortOn(int type, int port);

}  // namespace zelo::sim
