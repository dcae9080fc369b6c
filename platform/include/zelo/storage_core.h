#pragma once
// Storage core stand-in: whether drives are free for a new operation, and the storage locks
// shared by every process of the NAS.
//
// Choices of the stand-in, drives: a process registers the drives it works on in the world,
// key "disk_registrations": [{"drive": "sda", "pid": 1234}].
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
// whole list) is on it, and no process other than pid registered it. 0 when busy, also for a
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

// ---- storage locks of a kind ----
// The storage lock of a kind (2 the hot-spare configuration) is the lock by file
// "/run/space/lock/storage_<kind>". A lock id, or -1 with the storage error set; release it
// with ZELOStorageUnLock.
int ZELOStorageLock(int kind, int wait);
// The source file and line of this thread's last storage error ("" and 0 when there is none).
const char* ZELOStorageErrFileGet();
int ZELOStorageErrLineGet();
