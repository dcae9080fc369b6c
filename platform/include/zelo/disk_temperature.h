#pragma once
// Drive temperatures: the sensor reading and the per-drive cache file that keeps it.
//
// Choices of the stand-in:
// - A drive's sensor reads the world drive's "temperature" (degrees Celsius). A drive without
//   an integer "temperature", or one whose "state" is "deactivated" (no longer attached to the
//   kernel), has no reading.
// - The cache writer records what it wrote in the drive's "cache" object, so the cache files
//   the stand-in keeps from the world (see disk.h) hold the written value from then on, as the
//   platform's own file does, until the next write.

// The temperature of a drive named as the drive queries name it (disk.h: "sda" or "/dev/sda";
// a partition names none). -1 when there is no such drive (0x1400) or it gives no reading
// (0x0500).
int ZELODiskTemperatureGet(const char* drivePath);
// Writes value as the drive's cache file key ("/run/zelostorage/disks/<name>/<key>"); name is
// the drive's kernel name ("sda"). 0, or -1: 0x0D00 for a null or unusable name or key, 0x1400
// for a name that is no drive of the unit, 0x0500 when the file cannot be written.
int ZELODiskUpdateIntValueCacheFile(const char* name, const char* key, int value);
