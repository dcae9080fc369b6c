#pragma once
// Storage core stand-in: whether drives are free for a new operation, and the storage locks
// shared by every process of the NAS.
//
// Choices of the stand-in, drives: a drive is registered while its operation-target lock file
// "/run/space/lock/operation_target/disk_<drive>" is held.
//
// Choices of the stand-in, locks:
// - Every lock is a real open-file-description lock (fcntl F_OFD_SETLK/F_OFD_SETLKW, a write
//   lock over the whole file) on a file under the system root. The kernel drops it when the
//   holding process ends, however it ends, and a holder can ask about a lock (F_OFD_GETLK on a
//   descriptor of its own) without dropping it, which POSIX record locks would not allow.
// - A lock by file is backed by the file at the path given (a system path, resolved through
//   the root); the file is created when missing and never removed, so two processes always
//   lock the same inode. Paths must be absolute and free of ".." components.
// - The space lock of a kind is the lock by file "/run/space/lock/space_<kind>".
// - Waits are in seconds of real time: -1 waits without limit, 0 tries once, N > 0 waits up to
//   N seconds.
// - Lock ids are small non-negative numbers, never reused within a process and its children.
//   A lock belongs to the process that took it: a forked child drops the descriptors it
//   inherited (the parent keeps the lock; the child can neither release it nor keep it alive),
//   and a release by any other process is refused. Lock descriptors are close-on-exec.
// - Storage errors (ZELOStorageErrGet, per thread): 0 none, 3 no such lock (the file of a lock
//   state query does not exist), 20 the lock stayed held by someone else for the whole wait,
//   22 the lock could not be taken for another reason (bad path, file not openable, lock call
//   failed), 23 the lock id is not one this process holds. A call failed through the fault
//   table sets the storage error to the fault's error code.
#include "zelo/space.h"

// 1 when the drive (device path or name) is idle: no RAID member of a space in spaces (the
// whole list) is on it, and no process other than pid holds it as an operation target. 0 when busy, also for a
// null drive.
int ZELOStorageIsDiskIdle(const char* drive, const _space_info_* spaces, int pid);

enum : int {
  ZELO_STORAGE_ERR_NONE = 0,
  ZELO_STORAGE_ERR_NO_LOCK = 3,
  ZELO_STORAGE_ERR_LOCK_TIMEOUT = 20,
  ZELO_STORAGE_ERR_LOCK_FAILED = 22,
  ZELO_STORAGE_ERR_NOT_OWNER = 23,
};

enum : int {
  ZELO_SPACE_LOCK_OPERATION_TARGET = 12,  // taken while operation targets are registered or released
};

// State of a lock as ZELOStorageLockGet reports it.
struct _storage_lock_state_ {
  int unlocked;  // 0 while the lock is held by anyone (this process included), 1 when free
};

// Takes the space lock of a kind. A lock id (>= 0), or -1 with the storage error set.
int ZELOSpaceLock(int kind, int wait);
// Releases a space lock by id. 0, or -1 with the storage error set.
int ZELOSpaceUnLock(int id);

// Takes the lock backed by the file at path. A lock id (>= 0), or -1 with the storage error set.
int ZELOStorageLockByFile(const char* path, int wait);
// Fills state for the lock at path. 0, or -1 with the storage error set (3: no such lock).
int ZELOStorageLockGet(const char* path, _storage_lock_state_* state);
// Releases a lock by id. 0, or -1 with the storage error set.
int ZELOStorageUnLock(int id);
// The storage error of this thread's last failed storage-lock call.
int ZELOStorageErrGet();

// ---- conversion of a single-volume hybrid-RAID space into a storage pool ----
// The record, fields in this order: the volume's space record, the drives the task adds, and
// three callbacks the platform runs during the conversion.
struct _space_zqv_to_pool_req_ {
  const _space_info_* space;
  QLIBSZLIST* disks;
  _space_progress_callback_ progress;
  int (*rename_uuid)(const char* newSpacePath, const char* oldUUID, const char* newUUID);
  int (*volume_post_delete)();
};
// Stand-in rules: the world space must be a hybrid-RAID volume (ref_type 1, dev_type 1) whose
// space path equals its pool path; anything else fails with 0x0D00, an unknown space with
// 0x1400. Its space path is either its volume group ("/dev/vg1") or its logical volume
// ("/dev/vg1/volume_1"). The space becomes a storage pool whose space path is the volume group
// (its new space path), with a new UUID (derived from the volume's, so a conversion made
// again gives the same one), its "reuse_id" (the next free one when it has none)
// and a volume group whose one logical volume is the volume. The volume becomes that pool's
// child, in the list right after it: space path its logical volume (the old space path when
// that names one, else its "dev_path", else the first of its "vg"."lvs", else
// "<group>/volume_<n>" from its mount path "/volume<n>"), its UUID, mount path and size kept;
// the world "volumes" entry's "device" is set to it. Then the callbacks run in order: progress
// {step 5, the record's drives}, rename (new space path, old UUID, new UUID), volume
// post-delete; their results are not read. The event {"kind": "zqv_volume_to_pool", "space":
// old space path, "drives": [...]} is recorded.
// 0, or -1 with the platform error set.
int ZELOStgCoreSpaceConvertZQVVolumeToPool(const _space_zqv_to_pool_req_* request);

// ---- storage locks of a kind ----
// The storage lock of a kind (2 the hot-spare configuration) is the lock by file
// "/run/space/lock/storage_<kind>". A lock id, or -1 with the storage error set; release it
// with ZELOStorageUnLock.
int ZELOStorageLock(int kind, int wait);
// The source file and line of this thread's last storage error ("" and 0 when there is none).
const char* ZELOStorageErrFileGet();
int ZELOStorageErrLineGet();

// ---- partition geometry ----
// Where partition number of the drive (device path or name) starts and how long it is, in
// 512-byte sectors: the partition record's "start" and "size_sectors"; by default a data
// partition 3 starts at 0x900000, 4 and above at 0x900000 + 0x3EE0 (after the hybrid-RAID
// reserve), 1 at 0x800 and 2 at 0x400800, and its length follows the partition's size. 1 with
// both filled, 0 when the drive has no such partition (0x1400), -1 for bad parameters.
int ZELOStgCorePartitionStartSizeGet(const char* drive, int number, unsigned long long* start,
                                     unsigned long long* size);

// ---- hybrid-RAID spaces that only look normal ----
// 1 when the hybrid-RAID space's volume group misses a physical volume, which the health of
// the arrays it still runs does not show: its designed count of physical volumes (world
// "vg"."pv_count", else the number of arrays it names) is above the number of its arrays that
// run (an array whose drives all left stops). 0 otherwise (also for a space of another device
// type); -1 for a null or unknown space. *reserved is set to 0.
int ZELOStgCoreSpaceIsZQVFakeNoraml(const _space_info_* space, int* reserved);
// The drives a migration of the hybrid-RAID space to the second hybrid-RAID level takes: 1 when
// its arrays are all RAID 1 or RAID 5, else 0 (also for a space of another device type); -1
// for a null or unknown space.
int ZELOStgCoreSpaceZQVMigrateMinDiskCountGet(const _space_info_* space);
