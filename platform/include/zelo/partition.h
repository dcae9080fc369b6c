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
// Writes the device path of partition number of the drive (a drive present in the world)
// into buf. 0, or -1.
int ZELODiskDevicePartitionPathGet(const char* drivePath, int number, char* buf, int size);

#include "zelo/qlibc.h"

// Appends the device path of every partition of every drive ("/dev/sda5") to *list, which
// the caller allocated. flags: 0 for all partitions (the only value used). Count appended,
// or -1 (0x0D00 for a null list).
int PartitionPathEnum(int flags, QLIBSZLIST** list);

// Partition kinds of the maker's layout, by the world's "use" of a partition: 1 "system",
// 2 "swap", 4 "reserved", 8 "cache", 32 "md" (data; partitions 3 and 5). A selector is a mask of
// these kinds.
enum : int {
  PARTITION_USE_SYSTEM = 1,
  PARTITION_USE_SWAP = 2,
  PARTITION_USE_RESERVED = 4,
  PARTITION_USE_CACHE = 8,
  PARTITION_USE_DATA = 32,
};
// Lists, in a new list, the device paths ("/dev/sda5") of every partition of every drive whose
// kind is in the selector, in drive and partition order. The count, or -1 (no list then).
int PartitionZeloLayoutEnum(int selector, QLIBSZLIST** list);
