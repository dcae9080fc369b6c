// Storage locks: open-file-description locks on files under the root (see storage_core.h).
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/storage_core.h"

#include "storage_core/lock_state.h"
#include "zelo/sysroot.h"

namespace {

struct HeldLock {
  int fd;
  pid_t owner;
  dev_t dev;  // the locked file, to find a second lock of it by this process
  ino_t ino;
};

thread_local int tStorageErr = ZELO_STORAGE_ERR_NONE;
std::map<int, HeldLock>& HeldLocks() {
  static auto* held = new std::map<int, HeldLock>();  // never destroyed: used from atexit paths
  return *held;
}
int gNextLockId = 0;  // copied into a forked child, so a child never reuses its parent's ids

// A forked child shares its parent's open file descriptions, and with them the locks. Closing
// the child's copies leaves the parent's locks in place, keeps a long-lived child from holding
// them after the parent died, and leaves the child nothing it could release them with.
void DropInheritedLocks() {
  for (const auto& [id, lock] : HeldLocks()) close(lock.fd);
  HeldLocks().clear();
}
[[maybe_unused]] const int gAtForkRegistered = pthread_atfork(nullptr, nullptr, DropInheritedLocks);

thread_local int tStorageErrLine = 0;

// The line is where the stand-in gave up, for the error's file-and-line report.
// __builtin_LINE as default argument: the caller's line (gcc and clang both have it).
int Fail(int storageError, int line = __builtin_LINE()) {
  tStorageErr = storageError;
  tStorageErrLine = line;
  return -1;
}

// Stand-in calls failed through the fault table report the fault's code as storage error.
bool EnterFails(const char* call, const Json::Value& args) {
  if (!zelo::sim::Enter(call, args)) return false;
  tStorageErr = QLIBCErrGet();
  return true;
}

bool IsSafeSystemPath(const char* path) {
  if (!path || path[0] != '/') return false;
  const std::string text(path);
  return text.find("/../") == std::string::npos && text.size() >= 3 && text.compare(text.size() - 3, 3, "/..") != 0;
}

flock WholeFile(short type) {
  flock range{};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;
  range.l_pid = 0;  // required for OFD locks
  return range;
}

bool TryLock(int fd) {
  flock range = WholeFile(F_WRLCK);
  return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

bool IsBusy(int err) { return err == EAGAIN || err == EACCES; }

// Waits in real time: the other holders are real processes that release on their own clock,
// so the simulated clock that lets tasks run at full speed must not shorten this wait.
int WaitForLock(int fd, int wait) {
  if (wait < 0) {
    flock range = WholeFile(F_WRLCK);
    while (fcntl(fd, F_OFD_SETLKW, &range) != 0) {
      if (errno != EINTR) return ZELO_STORAGE_ERR_LOCK_FAILED;
    }
    return ZELO_STORAGE_ERR_NONE;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(wait);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (TryLock(fd)) return ZELO_STORAGE_ERR_NONE;
    if (!IsBusy(errno)) return ZELO_STORAGE_ERR_LOCK_FAILED;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return ZELO_STORAGE_ERR_LOCK_TIMEOUT;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

// True when this process already holds a lock on the file: a second open file description
// would wait for itself forever.
bool HeldHere(const struct stat& file) {
  for (const auto& [id, lock] : HeldLocks()) {
    if (lock.owner == getpid() && lock.dev == file.st_dev && lock.ino == file.st_ino) return true;
  }
  return false;
}

int LockFile(const char* path, int wait) {
  if (!IsSafeSystemPath(path)) return Fail(ZELO_STORAGE_ERR_LOCK_FAILED);
  int fd = open(zelo::SysPath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct stat file {};
  if (fd < 0) return Fail(ZELO_STORAGE_ERR_LOCK_FAILED);
  int err = fstat(fd, &file) != 0 || HeldHere(file) ? ZELO_STORAGE_ERR_LOCK_FAILED : WaitForLock(fd, wait);
  if (err != ZELO_STORAGE_ERR_NONE) {
    close(fd);
    return Fail(err);
  }
  int id = gNextLockId++;
  HeldLocks()[id] = HeldLock{fd, getpid(), file.st_dev, file.st_ino};
  tStorageErr = ZELO_STORAGE_ERR_NONE;
  return id;
}

int UnlockId(int id) {
  auto it = HeldLocks().find(id);
  if (it == HeldLocks().end()) return Fail(ZELO_STORAGE_ERR_NOT_OWNER);
  HeldLock lock = it->second;
  HeldLocks().erase(it);
  if (lock.owner != getpid()) {
    // Inherited without the fork handler having run: drop the copy, never the owner's lock.
    close(lock.fd);
    return Fail(ZELO_STORAGE_ERR_NOT_OWNER);
  }
  flock range = WholeFile(F_UNLCK);
  fcntl(lock.fd, F_OFD_SETLK, &range);
  close(lock.fd);  // the last descriptor of the description: the lock is gone either way
  tStorageErr = ZELO_STORAGE_ERR_NONE;
  return 0;
}

bool MakeDirs(const std::string& dir) {
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

zelo::sim::LockHolder zelo::sim::HolderOfLock(const std::string& systemPath) {
  int fd = open(zelo::SysPath(systemPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LockHolder::kNone;
  struct stat file {};
  flock range = WholeFile(F_WRLCK);
  bool locked = fstat(fd, &file) == 0 && fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
  close(fd);
  if (!locked) return LockHolder::kNone;
  return HeldHere(file) ? LockHolder::kThisProcess : LockHolder::kOtherProcess;
}

int zelo::sim::TakeFileLock(const std::string& systemPath, int wait) {
  const std::string dir = systemPath.substr(0, systemPath.find_last_of('/'));
  if (dir.empty() || !MakeDirs(zelo::SysPath(dir))) return Fail(ZELO_STORAGE_ERR_LOCK_FAILED);
  return LockFile(systemPath.c_str(), wait);
}

int zelo::sim::ReleaseFileLock(int id) { return UnlockId(id); }

namespace {

// The lock of a kind: the lock by file "/run/space/lock/<prefix><kind>".
int LockOfKind(const char* call, const char* prefix, int kind, int wait) {
  Json::Value args;
  args["kind"] = kind;
  args["wait"] = wait;
  if (EnterFails(call, args)) return -1;
  const std::string dir = "/run/space/lock";
  if (!MakeDirs(zelo::SysPath(dir))) return Fail(ZELO_STORAGE_ERR_LOCK_FAILED);
  return LockFile((dir + "/" + prefix + std::to_string(kind)).c_str(), wait);
}

}  // namespace

int ZELOSpaceLock(int kind, int wait) { return LockOfKind(__func__, "space_", kind, wait); }

int ZELOSpaceUnLock(int id) {
  if (EnterFails(__func__, Json::Value(id))) return -1;
  return UnlockId(id);
}

int ZELOStorageLockByFile(const char* path, int wait) {
  Json::Value args;
  args["path"] = path ? path : "";
  args["wait"] = wait;
  if (EnterFails(__func__, args)) return -1;
  return LockFile(path, wait);
}

int ZELOStorageLockGet(const char* path, _storage_lock_state_* state) {
  if (EnterFails(__func__, Json::Value(path ? path : ""))) return -1;
  if (!state || !IsSafeSystemPath(path)) return Fail(ZELO_STORAGE_ERR_LOCK_FAILED);
  int fd = open(zelo::SysPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(errno == ENOENT ? ZELO_STORAGE_ERR_NO_LOCK : ZELO_STORAGE_ERR_LOCK_FAILED);
  // A fresh description conflicts with every holder, this process's own locks included.
  flock range = WholeFile(F_WRLCK);
  int got = fcntl(fd, F_OFD_GETLK, &range);
  close(fd);
  if (got != 0) return Fail(ZELO_STORAGE_ERR_LOCK_FAILED);
  state->unlocked = range.l_type == F_UNLCK ? 1 : 0;
  tStorageErr = ZELO_STORAGE_ERR_NONE;
  return 0;
}

int ZELOStorageUnLock(int id) {
  if (EnterFails(__func__, Json::Value(id))) return -1;
  return UnlockId(id);
}

int ZELOStorageErrGet() { return tStorageErr; }

const char* ZELOStorageErrFileGet() { return tStorageErr == ZELO_STORAGE_ERR_NONE ? "" : __FILE__; }

int ZELOStorageErrLineGet() { return tStorageErr == ZELO_STORAGE_ERR_NONE ? 0 : tStorageErrLine; }

int ZELOStorageLock(int kind, int wait) { return LockOfKind(__func__, "storage_", kind, wait); }
