// Pool batch locks within one process: which lock a space names, the handle, bad input.
#include "operation_target/batch_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "operation_target/sem_lock.h"
#include "support/sim_nas.h"
#include "zelo/qlibc.h"

using ZELO::QMX::STORAGE_MANAGER::OperationTarget::SemLock;
using zelo::test::BuiltSpace;
using zelo::test::SimNas;

namespace {

// The record of the space at path; freed by the holder.
struct SpaceRecord {
  // The member initializer sets list to null before this body runs, although it is declared last,
  // so the lookup starts from a null pointer.
  explicit SpaceRecord(const std::string& path) { ZELOSpaceInfoGet(path.c_str(), &list); }
  ~SpaceRecord() { ZELOSpaceInfoFree(list); }
  _space_info_* list = nullptr;
};

// The lock name a space's batch lock takes, or "" when it takes none.
std::string LockNameOf(const std::string& spacePath) {
  SpaceRecord space(spacePath);
  LockInfoWrapper* lock = nullptr;
  // A timeout of 0 keeps a busy lock from stalling the test.
  if (ZELOStgPoolBatchLockTimeout(&lock, space.list, 0) != 0) return "";
  std::string name;
  // The name is read from the process-wide map of held locks while the lock is held. The loop
  // keeps the last entry, so the result is meaningful only if the caller holds no other lock.
  for (const auto& [held, id] : SemLock::_semIdMap) name = held;
  ZELOStgPoolBatchUnlock(&lock);
  return name;
}

}  // namespace

TEST(PoolBatchLock, SpacesLockTheBatchLockOfTheirPool) {
  SimNas nas;
  BuiltSpace first = nas.AddHybridPool(4);
  BuiltSpace second = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace basic = nas.AddBasicSpace();
  BuiltSpace otherBasic = nas.AddBasicSpace();
  // The pool and its volume are asked one after the other and give the same name. That works
  // because LockNameOf unlocks before it returns; a second lock of one pool in a process fails.
  EXPECT_EQ(LockNameOf(first.path), "pool_batch_1");
  EXPECT_EQ(LockNameOf(first.path + "/volume_1"), "pool_batch_1");
  EXPECT_EQ(LockNameOf(second.path), "pool_batch_2");
  // Basic spaces have no pool number of their own and share lock 0, so work on one of them
  // excludes work on the other.
  EXPECT_EQ(LockNameOf(basic.path), "pool_batch_0");
  EXPECT_EQ(LockNameOf(otherBasic.path), "pool_batch_0");
  // The lock was given back by then, so its file outlasts the unlock.
  EXPECT_TRUE(nas.Exists("/run/space/lock/operation_target/pool_batch_2"));
}

TEST(PoolBatchLock, ByPathLocksThePoolOfTheSpaceFound) {
  SimNas nas;
  // The extra first pool takes number 1, so a lookup that merely picked the first pool would be
  // noticed.
  nas.AddHybridPool(4);
  BuiltSpace pool = nas.AddHybridPool(3);
  struct Case {
    _space_reference_type_ type;
    std::string path;
  };
  // A pool is named by its device path and a volume by its mount path; both must lead to lock 2.
  for (const Case& c : {Case{SPACE_REF_STORAGE_POOL, pool.path}, Case{SPACE_REF_VOLUME, pool.volumes[0]}}) {
    SCOPED_TRACE(c.path);
    LockInfoWrapper* lock = nullptr;
    ASSERT_EQ(ZELOStgPoolBatchLockByPath(&lock, c.type, c.path), 0);
    EXPECT_TRUE(SemLock::IsLocked("pool_batch_2"));
    ZELOStgPoolBatchUnlock(&lock);
  }
  for (const Case& c : {Case{SPACE_REF_STORAGE_POOL, "/dev/vg9"}, Case{SPACE_REF_VOLUME, "/volume9"},
                        Case{SPACE_REF_STORAGE_POOL, ""}}) {
    SCOPED_TRACE(c.path);
    LockInfoWrapper* lock = nullptr;
    EXPECT_EQ(ZELOStgPoolBatchLockByPath(&lock, c.type, c.path), -1);
    EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
    EXPECT_EQ(lock, nullptr);
  }
  EXPECT_TRUE(SemLock::_semIdMap.empty());
}

TEST(PoolBatchLock, SsdCacheLocksThePoolOfTheVolumeItServes) {
  SimNas nas;
  nas.AddHybridPool(4);
  BuiltSpace pool = nas.AddHybridPool(3);
  BuiltSpace cache = nas.AddSsdCache(2);
  Json::Value serves;
  // The cache has no pool of its own. The lock is found through the volume it serves, which lies
  // on the second pool, hence lock 2 and not 1.
  serves["serves"] = pool.path + "/volume_2";
  nas.SetSpace(cache.path, serves);
  SpaceRecord record(cache.path);
  LockInfoWrapper* lock = nullptr;
  ASSERT_EQ(ZELOStgPoolBatchLock(&lock, record.list), 0);
  EXPECT_TRUE(SemLock::IsLocked("pool_batch_2"));
  EXPECT_FALSE(SemLock::IsLocked("pool_batch_1"));
  ZELOStgPoolBatchUnlock(&lock);
  EXPECT_FALSE(SemLock::IsLocked("pool_batch_2"));
}

TEST(PoolBatchLock, SpaceWithoutAPoolIsRefused) {
  SimNas nas;
  // This cache serves no volume, and the unused RAID has no reuse id, so the search for a pool
  // ends at a different step for each.
  BuiltSpace cache = nas.AddSsdCache(2);
  BuiltSpace unused = nas.AddUnusedRaid(2, RAID_TYPE_1);
  for (const auto& [path, message] :
       {std::pair{cache.path, "Failed to get volume space of cache [" + cache.path + "]"},
        std::pair{unused.path, "Failed to get reuse id of " + unused.path}}) {
    SCOPED_TRACE(path);
    SpaceRecord record(path);
    LockInfoWrapper* lock = nullptr;
    EXPECT_EQ(ZELOStgPoolBatchLock(&lock, record.list), -1);
    EXPECT_EQ(lock, nullptr);
    // The arguments were well formed, so the error is not the bad-parameters one that a null
    // record gives.
    EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_LOCK_PENDING);
    EXPECT_TRUE(nas.LogContains(message));
  }
  EXPECT_TRUE(SemLock::_semIdMap.empty());
}

TEST(PoolBatchLock, HandleMustBeGivenAndEmpty) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(2);
  SpaceRecord record(pool.path);
  LockInfoWrapper* lock = nullptr;
  EXPECT_EQ(ZELOStgPoolBatchLock(&lock, nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  EXPECT_EQ(ZELOStgPoolBatchLock(nullptr, record.list), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  ASSERT_EQ(ZELOStgPoolBatchLock(&lock, record.list), 0);
  LockInfoWrapper* held = lock;
  // Pool 2 is free, since the held lock belongs to pool 1, so the failure can come only from the
  // handle being in use. The handle must keep its old value, or the held lock could no longer be
  // released.
  EXPECT_EQ(Locker::Lock(&lock, 2, 0), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  EXPECT_EQ(lock, held);
  EXPECT_FALSE(SemLock::IsLocked("pool_batch_2"));
  EXPECT_TRUE(nas.LogContains("operation_target/batch_lock.cpp:"));
  ZELOStgPoolBatchUnlock(&lock);
  EXPECT_EQ(lock, nullptr);
  ZELOStgPoolBatchUnlock(&lock);  // no-op
  ZELOStgPoolBatchUnlock(nullptr);
}

// A second lock of a pool this process already holds would wait for itself forever.
TEST(PoolBatchLock, SecondLockOfTheSamePoolInOneProcessFailsAtOnce) {
  SimNas nas;
  LockInfoWrapper* first = nullptr;
  LockInfoWrapper* second = nullptr;
  ASSERT_EQ(Locker::Lock(&first, 3, -1), 0);
  // The timeout of -1 sets no limit, so the call must notice the process's own hold before it
  // waits. It reports a failed lock rather than a time-out.
  EXPECT_EQ(Locker::Lock(&second, 3, -1), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_LOCK_FAILED);
  EXPECT_EQ(second, nullptr);
  Locker::Unlock(&first);
}

TEST(PoolBatchLock, ReuseIdTextNamesTheLock) {
  SimNas nas;
  // The "reuse_" prefix is optional, and both forms give the number that ends the lock name.
  for (const auto& [text, name] : {std::pair{"reuse_2", "pool_batch_2"}, std::pair{"17", "pool_batch_17"}}) {
    LockInfoWrapper* lock = nullptr;
    ASSERT_EQ(ZELOStgPoolBatchLockByReuseId(&lock, text), 0) << text;
    EXPECT_TRUE(SemLock::IsLocked(name));
    ZELOStgPoolBatchUnlock(&lock);
    EXPECT_FALSE(SemLock::IsLocked(name));
  }
  EXPECT_EQ(Locker::GetPoolLockId(5), "pool_batch_5");
}

TEST(PoolBatchLock, ReuseIdTextThatIsNoNumberIsRefused) {
  SimNas nas;
  // The text becomes part of a lock file's name, so path pieces such as "../1" must not get
  // through. Signs, spaces and trailing letters are refused too, and "1234567890" fails although
  // it is all digits, so length is limited as well.
  for (const char* text : {"", "..", "../1", "1/2", "reuse_", "reuse_../1", "1234567890", "-1", " 1", "1x"}) {
    SCOPED_TRACE(text);
    LockInfoWrapper* lock = nullptr;
    EXPECT_EQ(ZELOStgPoolBatchLockByReuseId(&lock, text), -1);
    EXPECT_EQ(lock, nullptr);
    EXPECT_TRUE(nas.LogContains(std::string("Failed to parse reuse id ") + text));
  }
  // A null text is reported as a bad parameter.
  LockInfoWrapper* lock = nullptr;
  EXPECT_EQ(ZELOStgPoolBatchLockByReuseId(&lock, nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  EXPECT_TRUE(SemLock::_semIdMap.empty());
}

TEST(PoolBatchLock, EmptyReuseIdOnAModelWithoutRaidIsPoolZero) {
  SimNas nas;
  // With RAID support switched off, the empty text refused in the test above stands for pool 0,
  // the lock that basic spaces use.
  nas.Mutate([](Json::Value& w) { w["support"]["support_raid"] = 0; });
  LockInfoWrapper* lock = nullptr;
  ASSERT_EQ(ZELOStgPoolBatchLockByReuseId(&lock, ""), 0);
  EXPECT_TRUE(SemLock::IsLocked("pool_batch_0"));
  ZELOStgPoolBatchUnlock(&lock);
}
