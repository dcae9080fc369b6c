#pragma once
// Partitions and the partition layout.
//
// World grain: each drive's "partitions": [{"number": 5, "use": "md", "array": "md2"}];
// the layout version is world "unit"."partition_layout" (default 8).

// Writes the partition-layout version. 0 on success, -1 on failure.
int PartitionLayoutGet(int* version);

#include "zelo/qlibc.h"

// Appends the device path of every partition of every drive ("/dev/sda5") to *list, which
// the caller allocated. flags: 0 for all partitions (the only value used). Count appended,
// or -1 (0x0D00 for a null list).
int PartitionPathEnum(int flags, QLIBSZLIST** list);
