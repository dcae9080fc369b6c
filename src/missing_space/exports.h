#pragma once
/* The space table's C interface, for the system's other programs: what the table knows of
 * drives, volumes and missing spaces, and its update cycle. Usable from C and C++.
 *
 * Strings are C strings; a null argument gives false (or -1). Lists that a function allocates
 * belong to the caller, who frees them with QLIBCSzListFree; outputs are written only on
 * success. None of these takes the table lock or changes the table, except
 * ZELOSpaceTableUpdateAll. */
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

struct _space_info_;
struct QLIBSZLIST;

/* The readiness marker "/run/zelostorage/.space_table_ready" exists. */
bool ZELOSpaceTableIsReady(void);
/* An entry has a volume record of that volume UUID. */
bool ZELOSpaceTableHasVolume(const char* volumeUuid);
/* Appends to *disks the drive paths of the space's failed drives that it no longer holds as
 * present members, in ascending order. False when the table has no entry of the space. */
bool ZELOSpaceTableGetUnusedFailedDisks(const struct _space_info_* space, struct QLIBSZLIST** disks);
/* The exact member device path is held as failed and not in use. */
bool ZELOSpaceTableCheckDevFaulty(const char* devPath);
/* The drive is held as an in-use member marked failed. */
bool ZELOSpaceTableCheckDiskError(const char* drivePath);
/* The entry that holds the drive records it as faulty. */
bool ZELOSpaceTableCheckDiskFaulty(const char* drivePath);
/* No entry, present or missing, carries the drive; false also when its serial or the table
 * cannot be read. */
bool ZELOSpaceTableCheckDiskIdle(const char* drivePath);
/* A space (a pool) is missing; true also when the table cannot be read, as it may hold one. */
bool ZELOSpaceTableHasMissingSpace(void);
bool ZELOSpaceTableHasMissingPool(void);
/* A new list of the UUIDs of the missing SSD caches into *uuids: their count, or -1 (also when
 * the table cannot be read). */
int ZELOSpaceMissingCacheSSDUUIDEnum(struct QLIBSZLIST** uuids);
/* The entry with an array of that UUID asked that its arrays be left alone at assembly. */
bool ZELOSpaceTableRaidShouldSkipAssemble(const char* raidUuid);
/* A new list of the locations of missing or failed members into *locations, which must hold a
 * null pointer. */
bool ZELOSpaceTableAbnormalDiskLocationEnum(struct QLIBSZLIST** locations);
/* Announces the live pool of the entry of that space UUID as degraded or crashed, naming the
 * drives it lost or that failed in it (an event-log entry and a mail). False, nothing sent, for
 * a UUID the table does not hold and for a pool that is neither or cannot be read. */
bool ZELOSpaceTableSpaceAbnormalNotify(const char* uuid);
/* Brings the table in line with the live spaces (debounced; only once the system booted). */
void ZELOSpaceTableUpdateAll(void);

#ifdef __cplusplus
}
#endif
