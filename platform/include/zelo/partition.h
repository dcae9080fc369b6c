#pragma once
// Partitions and the partition layout.
//
// World grain: each drive's "partitions": [{"number": 5, "use": "md", "array": "md2"}];
// the layout version is world "unit"."partition_layout" (default 8).

// Writes the partition-layout version. 0 on success, -1 on failure.
int PartitionLayoutGet(int* version);

// ---- partition numbers and paths ----
// Choices of the stand-in: a partition number is the trailing number of a device path
// ("/dev/sda5" 5, "/dev/nvme0n1p3" 3); a whole drive has number 0.

// The partition number of a device path: 0 for a whole drive, -1 for a text that is no
// device path.
int ZELOStorageDiskPartitionNumGet(const char* path);
// Writes the drive's device path without partition number into buf. 0, or -1.
int DiskPartitionNumRemove(const char* path, char* buf, int size);
// Writes the device path of partition number of the drive (a drive present in the world)
// into buf. 0, or -1.
int ZELODiskDevicePartitionPathGet(const char* drivePath, int number, char* buf, int size);
