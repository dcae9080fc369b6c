#pragma once
// Further QLIBC calls: key-value checks of key files and the system edition.
//
// The virtual edition is world "unit"."virtual" (default false).

// 1 when the key file at path (a system path) sets key to value (flags: 0 = case-sensitive
// comparison, 1 = case-insensitive), 0 when it does not or the file is missing.
int QLIBCFileCheckKeyValue(const char* path, const char* key, const char* value, int flags);

// 1 on the virtual edition of the system, 0 on a hardware unit.
int QLIBCIsVTMQ();
