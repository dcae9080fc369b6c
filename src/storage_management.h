#pragma once
/* The storage core's C interface, for the system's other programs: hot-spare repair and
 * replacement, drive deactivation, and the hooks around a volume unmount. Usable from C and
 * C++. Each runs to completion on the caller's thread. */
#ifdef __cplusplus
extern "C" {
#endif

struct _space_add_disk_input_;
struct QLIBSZLIST;

/* Repairs the input's space with its new drives (or drive groups): a hybrid-RAID space through
 * the journaled task when the unit supports the task queue (0 done, -1 failed), any other
 * space through the platform's repair, whose result is returned unchanged. -1 for a null input,
 * one without a space, or one with neither drives nor drive groups. */
int ZELOStgMgmtHotspareRepair(const struct _space_add_disk_input_* input);
/* Replaces the input's replaced drive by its new drive, on the same two roads as the repair. -1
 * for a null input or one without a space or new drives. */
int ZELOStgMgmtHotspareReplace(const struct _space_add_disk_input_* input);
/* Takes a drive of this unit out of service, named by its kernel name ("sdb") or its device
 * path ("/dev/sdb"): 1 deactivated, 0 not (also for a null or unknown name). */
int ZELOStgMgmtDiskDeactivate(const char* name);
/* Before the listed volumes (mount paths) are unmounted: moves the database store off them. 1
 * when they may be unmounted, 0 when the store could not be moved or for a null list. */
int ZELOStgMgmtUnmountVolumePreAction(struct QLIBSZLIST* volumes);
/* After an unmount: brings the database store back and restarts its service when it is down. */
void ZELOStgMgmtUnmountVolumePostAction(void);

#ifdef __cplusplus
}
#endif
