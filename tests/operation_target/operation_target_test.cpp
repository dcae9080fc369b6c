// Operation targets within one process: names, the all-or-none registration, the handle.
#include "operation_target/operation_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lock_test_util.h"
#include "operation_target/sem_lock.h"
#include "operation_target/target_info.h"
#include "operation_target/target_mgr.h"
#include "support/sim_nas.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/storage_core.h"

using namespace ZELO::QMX::STORAGE_MANAGER::OperationTarget;
using zelo::test::SimNas;

using locktest::Held;
using locktest::RegisterList;

// Checks how drive paths become named operation targets, how a set of targets is locked as a
// whole, and how the named locks underneath behave. A path is reduced to its drive and collected
// in a TargetInfo; registration then takes one lock per target and returns a handle, which the
// release call takes back and clears. SemLock keeps the ids of the held locks in a static map that
// outlives a test, so a test has to release what it took for the next one to find the map empty.
TEST(TargetId, LockNameIsPrefixNumberAndName) {
  SimNas nas;
  EXPECT_EQ(TargetId(TARGET_TYPE_DISK, std::string("sdc")).toString(), "disk_sdc");
  TargetId numbered(TARGET_TYPE_DISK, 7);
  EXPECT_EQ(numbered.toString(), "disk_7");
  // The cast makes a type that has no type string. The whole name then comes back empty, without
  // the "_sdc" part, and the mistake is logged.
  EXPECT_EQ(TargetId(static_cast<TargetType>(5), std::string("sdc")).toString(), "");
  // The match ends at the colon after the file name, so a message that moves within its source
  // file still passes.
  EXPECT_TRUE(nas.LogContains("operation_target/target_info.cpp:"));
  EXPECT_TRUE(nas.LogContains("BUG: Cannot find type string"));
}

TEST(TargetId, OrdersByTypeThenNumberThenName) {
  const TargetId sdb(TARGET_TYPE_DISK, std::string("sdb"));
  const TargetId sdbb(TARGET_TYPE_DISK, std::string("sdbb"));
  const TargetId sdc(TARGET_TYPE_DISK, std::string("sdc"));
  const TargetId numbered(TARGET_TYPE_DISK, -1);
  // The shorter name sorts first when it is a prefix of the longer one, and sdbb still comes
  // before sdc. An order by length would put sdc before sdbb.
  EXPECT_TRUE(sdb < sdbb);
  EXPECT_TRUE(sdbb < sdc);
  EXPECT_FALSE(sdc < sdb);
  EXPECT_TRUE(numbered < sdb);  // number -1 before 0, signed
  // An ordered set needs a strict order. If an id were less than itself, duplicates could no
  // longer be recognised.
  EXPECT_FALSE(sdb < sdb);
  EXPECT_EQ(sdb, TargetId(TARGET_TYPE_DISK, std::string("sdb")));
}

TEST(TargetInfo, DrivePathsAndTheirPartitionsNameOneTarget) {
  SimNas nas;
  TargetInfo info;
  EXPECT_TRUE(info.AddDisk("/dev/sdb"));
  EXPECT_TRUE(info.AddDisk("/dev/sdb5"));
  // The partition suffix here is "p3", not just the digit, because the drive name nvme0n1 itself
  // ends in a digit.
  EXPECT_TRUE(info.AddDisk("/dev/nvme0n1p3"));
  // Three successful adds leave two ids: sdb5 reduces to sdb, which is already there, so adding it
  // again is no error.
  ASSERT_EQ(info.GetTargetIds().size(), 2u);
  EXPECT_EQ(info.GetTargetIds().begin()->toString(), "disk_nvme0n1");
  EXPECT_EQ(info.GetTargetIds().rbegin()->toString(), "disk_sdb");
}

TEST(TargetInfo, RefusesPathsThatNameNoSingleDrive) {
  SimNas nas;
  // Directory parts are refused even where the path would resolve to a drive, as /dev/sda/../sdb
  // does. The last entry is a plain name of 36 characters, refused for its length.
  for (const char* path : {"", "/dev/", "/dev/..", "/dev/../../etc/passwd", "/dev/sda/../sdb", "/dev/a/b",
                           "/dev/sdabcdefghijklmnopqrstuvwxyzabcdefgh"}) {
    SCOPED_TRACE(path);
    TargetInfo info;
    EXPECT_FALSE(info.AddDisk(path));
    EXPECT_TRUE(info.GetTargetIds().empty());
    TargetInfoWrapper* handle = nullptr;
    // A single unusable path fails the registration, while a list skips such entries and still
    // succeeds.
    EXPECT_EQ(ZELOStgOperationTargetRegisterDisk(&handle, path), -1);
    EXPECT_EQ(handle, nullptr);
  }
  EXPECT_TRUE(nas.LogContains("Failed to get disk name /dev/../../etc/passwd"));
  EXPECT_TRUE(nas.LogContains("Failed to prepare target info"));
  TargetInfo info;
  // The casts choose between the two AddDisk overloads; a bare nullptr would be ambiguous.
  EXPECT_FALSE(info.AddDisk(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(info.AddDisk(static_cast<QLIBSZLIST*>(nullptr)));
  EXPECT_TRUE(nas.LogContains("Bad parameters"));
}

TEST(OperationTarget, RegistersUntilReleased) {
  SimNas nas;
  TargetInfoWrapper* handle = nullptr;
  ASSERT_EQ(RegisterList(&handle, {"/dev/sdb", "/dev/sdc5", "/dev/sdb3"}), 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(nas.Exists("/run/space/lock/operation_target/disk_sdb"));
  EXPECT_TRUE(Held("sdb"));
  EXPECT_TRUE(Held("sdc"));
  // Three paths were given but two locks are held, since sdb and sdb3 are the same target.
  EXPECT_EQ(SemLock::_semIdMap.size(), 2u);
  EXPECT_EQ(QLIBCErrGet(), 0);
  // The lock directory is made by the platform's mkdir, with the path under the root.
  auto runs = nas.Events("exec");
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0]["argv"][0].asString(), "/bin/mkdir");
  EXPECT_EQ(runs[0]["argv"][2].asString(), nas.Path("/run/space/lock/operation_target"));

  // Release takes the address of the handle so that it can set it to null, which is what makes a
  // repeated call harmless.
  ZELOStgOperationTargetRelease(&handle);
  EXPECT_EQ(handle, nullptr);
  EXPECT_FALSE(Held("sdb"));
  EXPECT_FALSE(Held("sdc"));
  EXPECT_TRUE(SemLock::_semIdMap.empty());
  ZELOStgOperationTargetRelease(&handle);  // a second release is a no-op
  ZELOStgOperationTargetRelease(nullptr);
}

TEST(OperationTarget, DriveHeldByThisProcessIsOccupied) {
  SimNas nas;
  TargetInfoWrapper* first = nullptr;
  ASSERT_EQ(ZELOStgOperationTargetRegisterDisk(&first, "/dev/sdb"), 0);
  TargetInfoWrapper* second = nullptr;
  // sda is free, but a set is taken whole or not at all, so the occupied sdb must leave sda
  // unlocked as well.
  EXPECT_EQ(RegisterList(&second, {"/dev/sda", "/dev/sdb"}), -1);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(nas.LogContains("Target disk_sdb is occupied"));
  EXPECT_FALSE(Held("sda"));
  ZELOStgOperationTargetRelease(&first);
}

TEST(OperationTarget, HandleMustBeGivenAndEmpty) {
  SimNas nas;
  TargetInfoWrapper* handle = nullptr;
  ASSERT_EQ(ZELOStgOperationTargetRegisterDisk(&handle, "/dev/sdb"), 0);
  TargetInfoWrapper* held = handle;
  // A handle in use is refused: overwriting it would lose the pointer needed to release sdb, and
  // the drive would stay occupied.
  EXPECT_EQ(ZELOStgOperationTargetRegisterDisk(&handle, "/dev/sdc"), -1);
  EXPECT_EQ(handle, held);
  EXPECT_FALSE(Held("sdc"));
  EXPECT_EQ(ZELOStgOperationTargetRegisterDisk(nullptr, "/dev/sdc"), -1);
  EXPECT_EQ(ZELOStgOperationTargetRegisterDisk(&handle, nullptr), -1);
  EXPECT_EQ(ZELOStgOperationTargetRegisterDiskList(&handle, nullptr), -1);
  EXPECT_TRUE(nas.LogContains("Bad parameters"));
  ZELOStgOperationTargetRelease(&handle);
}

TEST(OperationTarget, EmptyListRegistersAnEmptySet) {
  SimNas nas;
  TargetInfoWrapper* handle = nullptr;
  // An empty set counts as a success and yields a real handle, so it has to be released like any
  // other.
  EXPECT_EQ(RegisterList(&handle, {}), 0);
  EXPECT_NE(handle, nullptr);
  ZELOStgOperationTargetRelease(&handle);
  EXPECT_EQ(RegisterList(&handle, {"/dev/..", ""}), 0);  // every entry unusable
  EXPECT_NE(handle, nullptr);
  ZELOStgOperationTargetRelease(&handle);
  EXPECT_EQ(handle, nullptr);
}

// The second of three targets cannot be locked: the first is given back, the third never
// tried, and the platform error tells why.
TEST(OperationTarget, FailedTargetRollsBackTheOthers) {
  struct Case {
    int storageError;
    int platformError;
  };
  // Timeout and failure each have a platform code of their own. Another storage error, here 5, is
  // reported as pending.
  for (Case c : {Case{ZELO_STORAGE_ERR_LOCK_TIMEOUT, QLIBC_ERR_LOCK_TIMEOUT},
                 Case{ZELO_STORAGE_ERR_LOCK_FAILED, QLIBC_ERR_LOCK_FAILED}, Case{5, QLIBC_ERR_LOCK_PENDING}}) {
    SCOPED_TRACE(c.storageError);
    SimNas nas;
    // Targets are locked in sorted order, so the second call is the one for sdb.
    nas.FailCall("ZELOStorageLockByFile", 2, c.storageError);
    zelo::sim::ResetCallCounts();
    TargetInfoWrapper* handle = nullptr;
    EXPECT_EQ(RegisterList(&handle, {"/dev/sda", "/dev/sdb", "/dev/sdc"}), -1);
    EXPECT_EQ(handle, nullptr);
    // The error is read after the rollback, so giving sda back must not overwrite the code of the
    // lock that failed.
    EXPECT_EQ(QLIBCErrGet(), c.platformError);
    EXPECT_EQ(zelo::sim::CallCount("ZELOStorageLockByFile"), 2);
    EXPECT_EQ(zelo::sim::CallCount("ZELOStorageUnLock"), 1);
    EXPECT_TRUE(nas.LogContains("Failed to register disk_sdb"));
    EXPECT_TRUE(nas.LogContains("Failed to get some targets"));
    for (const char* drive : {"sda", "sdb", "sdc"}) EXPECT_FALSE(Held(drive)) << drive;
    EXPECT_TRUE(SemLock::_semIdMap.empty());
  }
}

TEST(OperationTarget, NoSpaceLockNoRegistration) {
  SimNas nas;
  nas.FailCall("ZELOSpaceLock", 1, ZELO_STORAGE_ERR_LOCK_TIMEOUT);
  zelo::sim::ResetCallCounts();
  TargetInfoWrapper* handle = nullptr;
  EXPECT_EQ(ZELOStgOperationTargetRegisterDisk(&handle, "/dev/sda"), -1);
  EXPECT_EQ(handle, nullptr);
  EXPECT_TRUE(nas.LogContains("Failed to get check lock"));
  // The space lock comes before the target locks; without it no target is even tried.
  EXPECT_EQ(zelo::sim::CallCount("ZELOStorageLockByFile"), 0);
  EXPECT_FALSE(Held("sda"));
}

TEST(OperationTarget, ReleaseGoesOnWithoutTheSpaceLock) {
  SimNas nas;
  TargetInfoWrapper* handle = nullptr;
  ASSERT_EQ(RegisterList(&handle, {"/dev/sda", "/dev/sdb"}), 0);
  // The fault is set after registering, because registration cannot succeed without the space
  // lock. Release must go on regardless, or the drives would stay occupied.
  nas.FailEvery("ZELOSpaceLock", ZELO_STORAGE_ERR_LOCK_TIMEOUT);
  ZELOStgOperationTargetRelease(&handle);
  EXPECT_TRUE(nas.LogContains("Failed to get check lock"));
  EXPECT_FALSE(Held("sda"));
  EXPECT_FALSE(Held("sdb"));
}

TEST(OperationTarget, ReleaseOfATargetNotMineGoesOnWithTheOthers) {
  SimNas nas;
  TargetInfo info;
  ASSERT_TRUE(info.AddDisk("/dev/sda"));
  ASSERT_TRUE(info.AddDisk("/dev/sdb"));
  // sdb is locked directly and sda is left alone, so the set names one target that is held and one
  // that is not.
  ASSERT_TRUE(SemLock::Lock("disk_sdb", 0));
  EXPECT_FALSE(SemLock::Unlock("disk_sda"));
  EXPECT_TRUE(nas.LogContains("Try to unlock locks that doesn't belongs to me: disk_sda"));
  TargetMgr::GetTargetMgr()->Release(info);
  EXPECT_TRUE(nas.LogContains("Failed to release disk_sda"));
  // sda sorts first, so its failure comes before sdb's turn and shows that the loop does not stop
  // there.
  EXPECT_FALSE(Held("sdb"));
  EXPECT_EQ(TargetMgr::GetTargetMgr(), TargetMgr::GetTargetMgr());
}

TEST(SemLock, RefusesNamesOutsideTheLockDirectory) {
  SimNas nas;
  // "x..y" is refused although it has no slash. The last name has 65 characters, one more than the
  // longest accepted, which is tried below with 64.
  for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("x..y"),
                                  std::string("../../etc/passwd"), std::string(65, 'a')}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SemLock::Lock(name, 0));
    EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
    EXPECT_TRUE(SemLock::IsLocked(name));  // not a free lock: nothing may take it
  }
  EXPECT_TRUE(SemLock::Lock(std::string(64, 'a'), 0));
  EXPECT_TRUE(SemLock::Unlock(std::string(64, 'a')));
  EXPECT_FALSE(nas.Exists("/run/space/lock/etc"));
  EXPECT_TRUE(nas.LogContains("Bad lock name [a/b]"));
}

TEST(SemLock, LockStateThatCannotBeReadCountsAsHeld) {
  SimNas nas;
  EXPECT_FALSE(SemLock::IsLocked("disk_sdq"));  // no lock file: not held
  nas.FailEvery("ZELOStorageLockGet", ZELO_STORAGE_ERR_LOCK_FAILED);
  // The same name was free a moment ago; with the state unreadable, the answer must lean towards
  // held so that nobody takes the drive.
  EXPECT_TRUE(SemLock::IsLocked("disk_sdq"));
  EXPECT_TRUE(nas.LogContains("Failed to get lock info of /run/space/lock/operation_target/disk_sdq"));
}

TEST(SemLock, LockDirectoryThatCannotBeMadeTakesNoLock) {
  SimNas nas;
  // A plain file in the directory's place makes mkdir fail, and no lock id may be recorded after
  // that.
  nas.WriteFile("/run/space/lock/operation_target", "not a directory");
  EXPECT_FALSE(SemLock::Lock("disk_sda", 0));
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_LOCK_PENDING);
  EXPECT_TRUE(nas.LogContains("Failed to create lock folder"));
  EXPECT_TRUE(SemLock::_semIdMap.empty());
}
