#pragma once
// How the drive families find a world drive and read its state.
#include <json/json.h>

#include <vector>

#include "zelo/disk.h"

namespace zelo::sim {

// The world drive of a drive or partition device path ("/dev/sda", "/dev/nvme0n1p1"), or null
// (also for a text that does not start with "/dev/").
const Json::Value* DriveOfDevicePath(const char* path);
// True while a secure erase runs on the world drive (see disk_smart.h).
bool EraseRunning(const Json::Value& drive);
// The port type of a world drive (see ZELODiskPortCheck).
int PortTypeOf(const Json::Value& drive);
// The world's drives of a port type, in world order; on the loaded snapshot an index of the
// drives by port type answers, so a listing of one port costs what that port holds.
std::vector<const Json::Value*> DrivesOnPort(const Json::Value& world, int portType);
// A new list node holding the drive record of a world drive, as DiskInfoEnum lists it.
_tag_disk_info_list_* NewDriveNode(const Json::Value& drive);

}  // namespace zelo::sim
