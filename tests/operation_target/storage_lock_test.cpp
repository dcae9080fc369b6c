// The stand-in's storage locks where their behaviour is the stand-in's own choice.
#include "zelo/storage_core.h"

#include <gtest/gtest.h>

#include "support/sim_nas.h"
#include "zelo/sim.h"

using zelo::test::SimNas;

// Calls the simulated storage locks directly to pin down which paths they refuse, how a lock's
// state reads before, during and after it is held, and which error code follows a failure. Taking
// a lock returns an id, and that id, not the path, is what unlocks it.
TEST(StorageLock, PathsOutsideTheRootAreRefused) {
  SimNas nas;
  for (const char* path : {static_cast<const char*>(nullptr), "", "run/x", "/run/../x", "/run/space/.."}) {
    SCOPED_TRACE(path ? path : "null");
    EXPECT_EQ(ZELOStorageLockByFile(path, 0), -1);
    EXPECT_EQ(ZELOStorageErrGet(), ZELO_STORAGE_ERR_LOCK_FAILED);
    _storage_lock_state_ state{};
    EXPECT_EQ(ZELOStorageLockGet(path, &state), -1);
  }
  EXPECT_FALSE(nas.Exists("/x"));
}

TEST(StorageLock, StateIdsAndErrors) {
  SimNas nas;
  _storage_lock_state_ state{};
  EXPECT_EQ(ZELOStorageLockGet("/run/space/free", &state), -1);
  EXPECT_EQ(ZELOStorageErrGet(), ZELO_STORAGE_ERR_NO_LOCK);

  int first = ZELOStorageLockByFile("/run/space/free", 0);
  ASSERT_GE(first, 0);
  EXPECT_EQ(ZELOStorageLockGet("/run/space/free", &state), 0);
  EXPECT_EQ(state.unlocked, 0);
  EXPECT_EQ(ZELOStorageUnLock(first), 0);
  // A lock that was taken and released can still be queried and reads as unlocked, unlike one
  // never taken, which gives the no-lock error.
  EXPECT_EQ(ZELOStorageLockGet("/run/space/free", &state), 0);
  EXPECT_EQ(state.unlocked, 1);
  EXPECT_EQ(ZELOStorageUnLock(first), -1);  // released already
  EXPECT_EQ(ZELOStorageErrGet(), ZELO_STORAGE_ERR_NOT_OWNER);

  int second = ZELOStorageLockByFile("/run/space/free", 0);
  EXPECT_GT(second, first);  // an id is never given out twice
  EXPECT_EQ(ZELOStorageUnLock(second), 0);

  int space = ZELOSpaceLock(ZELO_SPACE_LOCK_OPERATION_TARGET, 0);
  ASSERT_GE(space, 0);
  EXPECT_TRUE(nas.Exists("/run/space/lock/space_12"));
  EXPECT_EQ(ZELOSpaceUnLock(space), 0);

  // The locks taken above count as calls too, so the counters restart to make the next lock call
  // number 1.
  zelo::sim::ResetCallCounts();
  nas.FailCall("ZELOStorageLockByFile", 1, 21);
  EXPECT_EQ(ZELOStorageLockByFile("/run/space/free", 0), -1);
  EXPECT_EQ(ZELOStorageErrGet(), 21);  // a failed call reports the fault's code
}
