// Operation targets and batch locks between real processes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "lock_test_util.h"
#include "operation_target/batch_lock.h"
#include "operation_target/operation_target.h"
#include "operation_target/sem_lock.h"
#include "support/sim_nas.h"
#include "zelo/qlibc.h"
#include "zelo/storage_core.h"

using locktest::Child;
using locktest::Held;
using locktest::RegisterList;
using ZELO::QMX::STORAGE_MANAGER::OperationTarget::SemLock;
using zelo::test::SimNas;
using Ready = std::function<void()>;
using Clock = std::chrono::steady_clock;

namespace {

// The steady clock is unaffected by changes to the system time, which would otherwise distort the
// timing limits below.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The caller owns the returned list and must free it with ZELOSpaceInfoFree.
_space_info_* FirstSpace(unsigned mask) {
  _space_info_* list = nullptr;
  ZELOSpaceInfoEnum(mask, &list);
  return list;
}

// Registers sets until one succeeds or a second has passed; the seconds it took, or -1.
double SecondsUntilRegistered(TargetInfoWrapper** handle, const std::vector<std::string>& paths) {
  // The limit is checked only before an attempt, so a slow last attempt can return more than one
  // second. On success the handle is the caller's to release; -1 lets callers test for failure
  // with a simple comparison against 0.
  const Clock::time_point start = Clock::now();
  while (SecondsSince(start) < 1.0) {
    if (RegisterList(handle, paths) == 0) return SecondsSince(start);
    usleep(5000);
  }
  return -1;
}

}  // namespace

// Each process takes a marker file per drive with O_EXCL while it believes it holds the
// drive: a marker already there means two holders at once.
TEST(OperationTargetProcesses, OverlappingSetsNeverShareADriveNorHoldPartOfASet) {
  SimNas nas;
  const std::vector<std::string> drives = {"sda", "sdb", "sdc", "sdd", "sde", "sdf", "sdg", "sdh"};
  const std::string markers = nas.Path("/tmp/holders/");
  ASSERT_EQ(mkdir(markers.c_str(), 0755), 0);
  constexpr int kProcesses = 6;
  std::vector<std::unique_ptr<Child>> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Neighbouring sets overlap without being equal: process 0 wants sda, sdb and sdd, process 1
    // wants sdb, sdc and sde. The modulo closes the ring, so process 5 takes sdf, sdg and, from 8
    // % 8, sda again.
    std::vector<std::string> set = {drives[p % 8], drives[(p + 1) % 8], drives[(p + 3) % 8]};
    children.push_back(std::make_unique<Child>([&, set](const Ready&) {
      std::vector<std::string> paths;
      // Partition paths are registered, while locks and markers go by drive, so the registration
      // has to reduce /dev/sda5 to sda.
      for (const auto& d : set) paths.push_back("/dev/" + d + "5");
      // Forked children inherit the same random state. Without a seed of their own they would
      // sleep for equal times and keep colliding in step.
      srand(static_cast<unsigned>(getpid()));
      int successes = 0;
      const Clock::time_point start = Clock::now();
      // A second of contention; a process that has not had its turn yet (a loaded machine)
      // goes on a little longer, since waiting callers are not queued.
      while (SecondsSince(start) < (successes == 0 ? 5.0 : 1.0)) {
        TargetInfoWrapper* handle = nullptr;
        if (RegisterList(&handle, paths) != 0) {
          if (!SemLock::_semIdMap.empty()) return 3;  // a failed registration left a part held
          usleep(static_cast<useconds_t>(200 + rand() % 800));
          continue;
        }
        // One lock per drive of the set, so three. A different count would mean a partly held set
        // or a lock left over from the registration itself.
        if (SemLock::_semIdMap.size() != set.size()) return 4;
        for (const auto& d : set) {
          int fd = open((markers + d).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
          if (fd < 0) return 2;  // someone else holds this drive too
          close(fd);
        }
        // Leaves the markers in place for a moment, giving a wrongly admitted second holder time
        // to run into them.
        usleep(300);
        // The markers must go before the release. In the other order the next holder could find a
        // leftover marker and report a clash that never happened.
        for (const auto& d : set) unlink((markers + d).c_str());
        ZELOStgOperationTargetRelease(&handle);
        ++successes;
        usleep(static_cast<useconds_t>(1000 + rand() % 2000));  // callers do work between operations
      }
      return successes > 0 ? 0 : 5;
    }));
  }
  // The exit status names the broken rule: 2 for a shared drive, 3 for a part kept after a
  // failure, 4 for a wrong number of locks, 5 for a process that never got its turn.
  for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(children[static_cast<size_t>(p)]->Wait(), 0) << "process " << p;
  for (const auto& d : drives) EXPECT_FALSE(Held(d)) << d;
}

TEST(OperationTargetProcesses, KilledHolderFreesItsDrivesAtOnce) {
  SimNas nas;
  Child holder([](const Ready& ready) {
    TargetInfoWrapper* handle = nullptr;
    if (RegisterList(&handle, {"/dev/sda", "/dev/sdb"}) != 0) return 1;
    // Signals only after the registration succeeded, so the parent's failing attempt is sure to
    // meet a held drive.
    ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady());
  TargetInfoWrapper* handle = nullptr;
  EXPECT_EQ(RegisterList(&handle, {"/dev/sdb"}), -1);
  EXPECT_EQ(handle, nullptr);
  // SIGKILL leaves the holder no chance to run its release, so the locks must fall with the
  // process. Kill does not wait for the process to end, which is why the next step retries.
  holder.Kill();
  double seconds = SecondsUntilRegistered(&handle, {"/dev/sda", "/dev/sdb"});
  EXPECT_GE(seconds, 0.0);
  EXPECT_LT(seconds, 1.0);
  ZELOStgOperationTargetRelease(&handle);
}

// Power lost in the middle of a registration, with the space lock and one target held.
TEST(OperationTargetProcesses, HolderEndingMidRegistrationLeavesNothingHeld) {
  SimNas nas;
  nas.ExitAt("ZELOStorageLockByFile", 2);
  Child dying([](const Ready&) {
    TargetInfoWrapper* handle = nullptr;
    return RegisterList(&handle, {"/dev/sda", "/dev/sdb", "/dev/sdc"}) == 0 ? 0 : 1;
  });
  // Status 9 comes from the simulated exit. The child's own code returns 0 or 1, so 9 proves that
  // it ended inside the registration.
  EXPECT_EQ(dying.Wait(), 9);
  nas.ClearFaults();
  TargetInfoWrapper* handle = nullptr;
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(RegisterList(&handle, {"/dev/sda", "/dev/sdb", "/dev/sdc"}), 0);
  EXPECT_LT(SecondsSince(start), 1.0);
  ZELOStgOperationTargetRelease(&handle);
}

// A target taken outside the space lock, by a holder the held test cannot see (its lock
// state read fails as "no such lock"): the registration waits the one second of a target
// lock, reports the time-out and gives back what it took.
TEST(OperationTargetProcesses, TargetLockTimesOutAfterOneSecond) {
  SimNas nas;
  Child holder([](const Ready& ready) {
    // Takes the lock directly, bypassing the registration and its space lock, so the parent can
    // get as far as waiting for sdb.
    if (!SemLock::Lock("disk_sdb", 0)) return 1;
    ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady());
  // Set after the child is ready, so its own locking is undisturbed.
  nas.FailEvery("ZELOStorageLockGet", ZELO_STORAGE_ERR_NO_LOCK);
  TargetInfoWrapper* handle = nullptr;
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(RegisterList(&handle, {"/dev/sda", "/dev/sdb"}), -1);
  double seconds = SecondsSince(start);
  // Only sdb is contended, so the wait is one target's second; reaching two would mean waiting
  // more than once.
  EXPECT_GE(seconds, 1.0);
  EXPECT_LT(seconds, 2.0);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_LOCK_TIMEOUT);
  EXPECT_EQ(handle, nullptr);
  // The held test reads the lock state through the call that was made to fail, so the faults must
  // be cleared first. Then sda, taken before the wait on sdb, must be free again, and sdb must
  // still belong to the child.
  nas.ClearFaults();
  EXPECT_FALSE(Held("sda"));
  EXPECT_TRUE(Held("sdb"));
}

TEST(PoolBatchLockProcesses, SecondProcessTimesOutThenWaitsForTheRelease) {
  SimNas nas;
  nas.AddHybridPool(4);
  Child holder([](const Ready& ready) {
    _space_info_* pool = FirstSpace(SPACE_REF_STORAGE_POOL);
    LockInfoWrapper* lock = nullptr;
    int result = ZELOStgPoolBatchLock(&lock, pool);
    ZELOSpaceInfoFree(pool);
    if (result != 0) return 1;
    ready();
    // The holder keeps the lock for 1.5 seconds: long enough for the attempts with limits of 0 and
    // 1 second to run out, after which the unlimited one waits for roughly the remaining half
    // second.
    usleep(1500 * 1000);
    ZELOStgPoolBatchUnlock(&lock);
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady());
  _space_info_* pool = FirstSpace(SPACE_REF_STORAGE_POOL);
  LockInfoWrapper* lock = nullptr;

  Clock::time_point start = Clock::now();
  EXPECT_EQ(ZELOStgPoolBatchLockTimeout(&lock, pool, 0), -1);
  EXPECT_LT(SecondsSince(start), 0.5);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_LOCK_TIMEOUT);

  start = Clock::now();
  EXPECT_EQ(ZELOStgPoolBatchLockTimeout(&lock, pool, 1), -1);
  EXPECT_GE(SecondsSince(start), 1.0);
  EXPECT_LT(SecondsSince(start), 1.5);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_LOCK_TIMEOUT);
  EXPECT_EQ(lock, nullptr);

  EXPECT_EQ(ZELOStgPoolBatchLock(&lock, pool), 0);  // without limit: until the holder lets go
  // A success also clears the time-out error left by the two failed attempts.
  EXPECT_EQ(QLIBCErrGet(), 0);
  EXPECT_EQ(holder.Wait(), 0);
  ZELOStgPoolBatchUnlock(&lock);
  ZELOSpaceInfoFree(pool);
}

TEST(LockOwnership, ForkedChildCannotReleaseItsParentsLocks) {
  SimNas nas;
  TargetInfoWrapper* handle = nullptr;
  ASSERT_EQ(ZELOStgOperationTargetRegisterDisk(&handle, "/dev/sda"), 0);
  LockInfoWrapper* lock = nullptr;
  ASSERT_EQ(ZELOStgPoolBatchLockByReuseId(&lock, "reuse_1"), 0);

  // The child works on copies of both pointers. Its release calls set those copies to null, yet
  // the locks stay with the parent, whose own handles remain usable.
  Child releaser([&](const Ready&) {
    ZELOStgOperationTargetRelease(&handle);
    ZELOStgPoolBatchUnlock(&lock);
    return handle == nullptr && lock == nullptr ? 0 : 1;
  });
  EXPECT_EQ(releaser.Wait(), 0);
  EXPECT_TRUE(nas.LogContains("Failed to release disk_sda"));
  EXPECT_TRUE(Held("sda"));
  EXPECT_TRUE(SemLock::IsLocked("pool_batch_1"));

  Child taker([](const Ready&) {
    TargetInfoWrapper* other = nullptr;
    LockInfoWrapper* otherLock = nullptr;
    bool drive = ZELOStgOperationTargetRegisterDisk(&other, "/dev/sda") == 0;
    bool pool = Locker::Lock(&otherLock, 1, 0) == 0;
    // The status is a sum of bits: 1 if the drive was taken, 2 if the pool was taken, 4 if the
    // last error was not a time-out. The expected 0 also shows that a forked child is treated as
    // another process, since a second lock by the holder itself would report a failed lock
    // instead.
    return (drive ? 1 : 0) + (pool ? 2 : 0) + (QLIBCErrGet() == QLIBC_ERR_LOCK_TIMEOUT ? 0 : 4);
  });
  EXPECT_EQ(taker.Wait(), 0);

  ZELOStgOperationTargetRelease(&handle);
  ZELOStgPoolBatchUnlock(&lock);
  // Once the parent has released through its own handles, a new process gets both locks, so the
  // child's earlier attempt did not spoil them.
  Child after([](const Ready&) {
    TargetInfoWrapper* other = nullptr;
    LockInfoWrapper* otherLock = nullptr;
    return ZELOStgOperationTargetRegisterDisk(&other, "/dev/sda") == 0 && Locker::Lock(&otherLock, 1, 0) == 0 ? 0 : 1;
  });
  EXPECT_EQ(after.Wait(), 0);
}

// A child that outlives its parent does not keep the parent's drives occupied.
TEST(LockOwnership, LongLivedChildDoesNotKeepADeadParentsLocks) {
  SimNas nas;
  const std::string pidFile = nas.Path("/tmp/grandchild.pid");
  Child parent([&](const Ready& ready) {
    TargetInfoWrapper* handle = nullptr;
    if (ZELOStgOperationTargetRegisterDisk(&handle, "/dev/sda") != 0) return 1;
    // The grandchild inherits the parent's open lock descriptors and keeps them open after the
    // parent is killed. The lock must not live on through them.
    pid_t grandchild = fork();
    if (grandchild == 0) {
      pause();
      _exit(0);
    }
    // The ready signal carries no data, so the pid travels in a file. It is closed before ready()
    // is called, so the test reads a complete number.
    FILE* out = fopen(pidFile.c_str(), "w");
    fprintf(out, "%d\n", grandchild);
    fclose(out);
    ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(parent.WaitReady());
  parent.Kill();
  EXPECT_EQ(parent.Wait(), -1);
  pid_t grandchild = std::stoi(nas.ReadFile("/tmp/grandchild.pid"));
  // Signal 0 delivers nothing and only checks that the process exists. Without this check the
  // drive might be free simply because the grandchild had ended.
  EXPECT_EQ(kill(grandchild, 0), 0);  // still alive
  TargetInfoWrapper* handle = nullptr;
  double seconds = SecondsUntilRegistered(&handle, {"/dev/sda"});
  // Killed before the result is checked, because no Child object looks after this process.
  kill(grandchild, SIGKILL);
  EXPECT_GE(seconds, 0.0);
  ZELOStgOperationTargetRelease(&handle);
}

TEST(LockOwnership, LockDescriptorsCloseOnExec) {
  SimNas nas;
  TargetInfoWrapper* handle = nullptr;
  ASSERT_EQ(RegisterList(&handle, {"/dev/sda", "/dev/sdb"}), 0);
  const std::string lockDir = nas.Path("/run/space/lock/operation_target/");
  int lockFds = 0;
  DIR* fds = opendir("/proc/self/fd");
  ASSERT_NE(fds, nullptr);
  while (dirent* entry = readdir(fds)) {
    char target[4096] = {};
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    // The entries "." and ".." are not links, so readlink fails on them and they are skipped. It
    // adds no terminator, hence the zeroed buffer and the size reduced by one.
    if (readlink(link.c_str(), target, sizeof(target) - 1) <= 0) continue;
    // A search limited to position 0 is a prefix test, so descriptors outside the lock directory
    // are ignored.
    if (std::string(target).rfind(lockDir, 0) != 0) continue;
    ++lockFds;
    EXPECT_TRUE(fcntl(std::stoi(entry->d_name), F_GETFD) & FD_CLOEXEC) << target;
  }
  closedir(fds);
  // Two drives give two descriptors. The count also keeps the test from passing when the loop
  // matched nothing and checked no flag.
  EXPECT_EQ(lockFds, 2);
  ZELOStgOperationTargetRelease(&handle);
}
