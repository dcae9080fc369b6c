#pragma once
// Drive names from device paths.
//
// Choices of the stand-in:
// - The device-directory prefix is "/dev/"; a path without it is returned unchanged.
// - A partition number is the trailing digits of a name ("sda5" -> "sda"), or "p" and digits
//   after a digit for nvme and mmcblk names ("nvme0n1p3" -> "nvme0n1"); "nvme0n1" has none.
#include <cstddef>

// The path past its leading "/dev/", or the path itself; null for null (and for a failed call).
const char* ZELODiskDevPrefixSkip(const char* path);
// Writes name (a device path or a name) without its partition number into buf. 0, or -1 when name is null or empty or
// the result does not fit in size bytes.
int DiskPartitionNumRemove(const char* name, char* buf, size_t size);
