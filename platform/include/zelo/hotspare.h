#pragma once
// Hot-spare configuration: the drives that stand by to repair or replace members of pools.
//
// Choices of the stand-in: world "hot_spares" is an array of {"drive": "sde", "pools":
// ["/dev/vg1", ...]}; a drive is named by kernel name or device path. Emitting the list
// records the event {"kind": "hotspare_list_emit", "drives": [names]}. The "Lockless" calls
// expect the caller to hold the storage lock 2 (storage_core.h).

// What a count query matches.
enum : int {
  HOTSPARE_QUERY_ALL = 0,
  HOTSPARE_QUERY_DRIVE = 1,  // the spare on drive
};

struct _hotspare_query_ {
  int kind;
  const char* drive;
};

// The count of configured spares the query matches, or -1 for a bad query.
int ZELOHotSpareCount(const _hotspare_query_* query);
// Removes the drive from the configuration. 0 (also when it was not a spare), or -1.
int ZELOHotSpareConfigDeleteLockless(const char* drive);
// Publishes the configured spares to the rest of the system. 0, or -1.
int ZELOHotSpareEmitHotSpareList();
