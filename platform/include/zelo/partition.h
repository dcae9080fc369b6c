#pragma once
// Partitions and the partition layout.
//
// World grain: each drive's "partitions": [{"number": 5, "use": "md", "array": "md2"}];
// the layout version is world "unit"."partition_layout" (default 8).

// Writes the partition-layout version. 0 on success, -1 on failure.
int PartitionLayoutGet(int* version);
