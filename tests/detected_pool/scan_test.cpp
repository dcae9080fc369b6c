// The detected-pool scan: which drives it looks at, the numbers it gives and keeps, its
// announcements, the two files and the scan in a child process.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "detected_pool/fixture.h"
#include "zelo/storage_core.h"

using namespace zelo::test;

TEST(DetectedPoolScan, WithoutForeignDrivesWritesAnEmptyListAndAnnouncesNothing) {
  ForeignUnit unit;
  unit.nas.AddDrive();  // a blank drive carries nothing
  EXPECT_EQ(DetectedPool::DoScanDetectedPools(), 0);
  // PoolFile returns null when there is no file, and null counts as empty too. The check for an
  // array is what proves that the scan wrote a list.
  EXPECT_TRUE(unit.PoolFile().isArray() && unit.PoolFile().empty());
  EXPECT_EQ(unit.Announcements(), 0u);
}

TEST(DetectedPoolScan, FindsThePoolOfAnotherUnitAndKeepsItsNumberAcrossScans) {
  ForeignUnit unit;
  const ForeignPool foreign = AddForeignHybridPool(2);
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 1);

  const Json::Value pool = unit.PoolWith(foreign.uuids[0]);
  // PoolWith returns null for an unknown UUID, so the test stops here instead of comparing the
  // fields of nothing.
  ASSERT_TRUE(pool.isObject());
  EXPECT_EQ(pool["num_id"].asInt(), 1);
  EXPECT_EQ(pool["dev_type"].asInt(), SPACE_DEV_ZQV) << "its array lies on the hybrid-RAID partitions";
  EXPECT_EQ(pool["hostname"].asString(), "OTHER-NAS");
  EXPECT_EQ(pool["reuse_id"].asString(), "reuse_1");
  EXPECT_EQ(pool["disks"].size(), 2u);
  EXPECT_EQ(pool["status"].asString(), "detected");
  // The action file is keyed by the pool's number as text. The scan gives a new pool its entry
  // there, before anything has been done with it.
  EXPECT_EQ(unit.ActionFile()["1"]["status"].asString(), "none");
  // A new pool is announced in two ways, as a notification and as an entry in the system log, each
  // exactly once.
  const auto announced = Notifications(unit.nas, "StgMgrPoolDetectedNotification");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(EventsWith(unit.nas, "log", "id", 0x13000090).size(), 1u);

  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 1);
  EXPECT_EQ(unit.Numbers(), std::vector<int>{1});
  EXPECT_EQ(unit.Announcements(), 1u) << "a pool found again is not announced again";
  EXPECT_EQ(DetectedPool::DumpAll().size(), 1u);
}

TEST(DetectedPoolScan, APoolOnTheRaidDataPartitionIsAPlainRaidPool) {
  ForeignUnit unit;
  ForeignPoolSpec spec;
  spec.hybrid = false;
  spec.drives = 3;
  spec.level = RAID_TYPE_5;
  const ForeignPool foreign = AddForeignPool(spec);
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 1);
  EXPECT_EQ(unit.PoolWith(foreign.uuids[0])["dev_type"].asInt(), SPACE_DEV_RAID);
  EXPECT_EQ(unit.PoolWith(foreign.uuids[0])["raids"][0]["raidLevel"].asString(), "raid_5");
}

TEST(DetectedPoolScan, NewPoolsTakeANumberThatNoPoolHadBefore) {
  ForeignUnit unit;
  const ForeignPool first = AddForeignHybridPool(1);
  const ForeignPool second = AddForeignHybridPool(1);
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 2);
  // New pools are numbered in the order of their UUIDs, so either pool may be number 1. The sum 1
  // + 2 = 3 holds both ways, and the two references below sort out which is which.
  ASSERT_EQ(unit.NumberOf(first) + unit.NumberOf(second), 3);
  const ForeignPool& numberOne = unit.NumberOf(first) == 1 ? first : second;
  const ForeignPool& numberTwo = unit.NumberOf(first) == 1 ? second : first;

  // Pool 1 goes; a new one comes: pool 2 keeps 2, the new pool gets 3.
  unit.Pull(numberOne);
  const ForeignPool third = AddForeignHybridPool(1);
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 2);
  EXPECT_EQ(unit.NumberOf(numberTwo), 2);
  // Number 1 is free by now but is not handed out again, so a caller that still holds it cannot
  // reach a different pool.
  EXPECT_EQ(unit.NumberOf(third), 3);
  // Two from the first scan and one for the third pool; the pool that stayed adds nothing.
  EXPECT_EQ(unit.Announcements(), 3u);

  // Pool 3, the highest, goes after it failed to assemble: the next new pool takes 4, and 3
  // keeps its status.
  DetectedPool failed(3);
  // Leaves a failure under number 3, so that the check on number 4 below shows that a new pool
  // starts with a status of its own.
  ASSERT_TRUE(failed.SetAssembling(false, true));
  unit.Pull(third);
  const ForeignPool fourth = AddForeignHybridPool(1);
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 2);
  EXPECT_EQ(unit.NumberOf(fourth), 4);
  EXPECT_EQ(unit.ActionFile()["4"]["status"].asString(), "none");
  EXPECT_EQ(unit.Numbers(), (std::vector<int>{2, 4})) << "kept pools first, then the new ones";
  EXPECT_FALSE(DetectedPool(3).IsValid()) << "a request for pool 3 finds no pool";

  // Without the pool file (a restart) numbering begins again.
  std::remove(unit.nas.Path(DetectedPool::kPoolFile).c_str());
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 2);
  // The pools that were 2 and 4 become 1 and 2, although the action file still has an entry for 4.
  // The memory of used numbers is tied to the pool file.
  EXPECT_EQ(unit.Numbers(), (std::vector<int>{1, 2}));
}

// A retried removal of a pool that is gone reaches no pool found after it.
TEST(DetectedPoolScan, RemovalOfAPoolThatWentNeverReachesTheNextPool) {
  ForeignUnit unit;
  const ForeignPool first = AddForeignHybridPool(1);
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 1);
  ASSERT_TRUE(DetectedPool(1).Remove());
  // Comes after the first pool was removed, so the list is empty when this one is found. That is
  // the case in which reusing number 1 would be most tempting.
  const ForeignPool next = AddForeignHybridPool(1);
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 1);
  // Taken before the repeated removal, so that any wiped superblock or block on the new pool's
  // drive would show as a difference.
  const Json::Value drives = unit.nas.World()["drives"];

  EXPECT_FALSE(DetectedPool(1).Remove());
  EXPECT_EQ(unit.NumberOf(next), 2);
  EXPECT_EQ(unit.nas.World()["drives"], drives) << "the new pool's drives are untouched";
}

// Member paths come back from a file: one that is no device path makes the pool unusable before
// any superblock call sees it.
TEST(DetectedPoolFile, MemberThatIsNoDevicePathMakesThePoolInvalid) {
  ForeignUnit unit;
  AddForeignHybridPool(2);
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 1);
  const Json::Value drives = unit.nas.World()["drives"];
  for (const char* path : {"/dev/../etc/passwd", "/etc/passwd", "/dev/sdb/5", ""}) {
    // Only the path of the first member is replaced. Everything else is what a real scan wrote, so
    // the refusal can come only from the path.
    Json::Value file = unit.PoolFile();
    file[0]["raids"][0]["devices"][0]["path"] = path;
    unit.nas.WriteFile(DetectedPool::kPoolFile, zelo::toString(file));
    // Each path has to cause its own message; one left by the path before it would hide a path
    // that was let through.
    unit.nas.ClearLogs();
    DetectedPool pool(1);
    EXPECT_FALSE(pool.IsValid()) << path;
    EXPECT_FALSE(pool.Remove()) << path;
    EXPECT_FALSE(pool.Assemble()) << path;
    EXPECT_TRUE(unit.nas.LogContains("of a detected pool is no device path")) << path;
  }
  EXPECT_EQ(unit.nas.World()["drives"], drives) << "no superblock or block was cleared";
  EXPECT_TRUE(unit.nas.Events("space_online_assemble").empty());
}

TEST(DetectedPoolScan, LeavesOutWhatThisUnitKnowsOrCannotAssemble) {
  ForeignUnit unit;
  // The local pool goes missing: its drives carry arrays the space table knows.
  unit.nas.PullDrives(unit.local);
  // Runs while the drives are out, so the unit sees its own pool as missing before they return.
  // The arrays are then on drives of no running pool, as a foreign pool's would be, and only the
  // space table tells them apart.
  Cycle(unit.nas);
  unit.nas.InsertDrives(unit.local);
  ForeignPoolSpec broken;
  broken.hybrid = false;
  broken.level = RAID_TYPE_0;
  broken.absent = 1;  // a RAID 0 member the other unit kept: crashed
  const ForeignPool crashed = AddForeignPool(broken);
  ForeignPoolSpec cacheOnly;
  cacheOnly.refType = SPACE_REF_SSD_CACHE;
  cacheOnly.ssd = true;
  const ForeignPool cache = AddForeignPool(cacheOnly);  // no pool names it

  // Three sets of arrays are present and each is left out for a different reason: the first is
  // known to the space table, the second is crashed, and the third is a cache that no pool uses.
  EXPECT_EQ(DetectedPool::DoScanDetectedPools(), 0);
  EXPECT_EQ(unit.Announcements(), 0u);
  EXPECT_TRUE(unit.nas.LogContains("remove invalid detected pool (/dev/vg1)"));
}

TEST(DetectedPoolScan, AnUnreadablePoolFileStopsTheScanInsteadOfRenumbering) {
  ForeignUnit unit;
  AddForeignHybridPool(2);
  unit.nas.WriteFile(DetectedPool::kPoolFile, "[{\"num_id\": 4,");
  EXPECT_EQ(DetectedPool::DoScanDetectedPools(), -1);
  // The damaged text must stay exactly as it was. Writing a fresh list over it would lose the
  // numbers already given out.
  EXPECT_EQ(unit.nas.ReadFile(DetectedPool::kPoolFile), "[{\"num_id\": 4,");
  EXPECT_EQ(unit.Announcements(), 0u);
  EXPECT_TRUE(unit.nas.LogContains("Failed to scan detected pools"));
}

TEST(DetectedPoolScan, FailuresOfTheScanWriteNothing) {
  const char* calls[] = {"ZELOStorageLock", "SpaceCtrlParitionScan", "SpaceCtrlRAIDObjEnum",
                         "SpaceCtrlRAIDObjFilterSilently"};
  for (const char* call : calls) {
    ForeignUnit unit;
    AddForeignHybridPool(2);
    Fault fault;
    fault.call = call;
    fault.nth = 0;
    // Narrows the fault to the lock that the scan takes, so locks of other kinds still work and
    // the failure is the scan's own.
    if (std::string(call) == "ZELOStorageLock") fault.args["kind"] = 8;
    unit.nas.AddFault(fault);
    EXPECT_EQ(DetectedPool::DoScanDetectedPools(), -1) << call;
    // The fixture never writes a pool file, so its absence shows that the failed scan did not
    // leave even an empty list.
    EXPECT_FALSE(unit.nas.Exists(DetectedPool::kPoolFile)) << call;
  }
}

TEST(DetectedPoolScan, SkipsWhileHighAvailabilityRunsOrTheSystemBoots) {
  for (const char* key : {"ha", "boot_step"}) {
    ForeignUnit unit;
    AddForeignHybridPool(2);
    // Gives the unit a list first, so that the end of the loop can tell a hidden list from one
    // left as it was.
    ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 1);
    unit.nas.Mutate([&](Json::Value& w) {
      if (std::string(key) == "ha") w["unit"]["ha"]["running"] = true;
      else w["unit"]["boot_step"] = 2;
    });
    // A second pool arrives once the scan is barred. A scan that ran all the same would return 2,
    // not the 0 that stands for a skipped one.
    AddForeignHybridPool(1);
    EXPECT_EQ(DetectedPool::DoScanDetectedPools(), 0) << key;
    if (std::string(key) == "ha") {
      // With high availability running, readers get nothing even though the earlier scan found a
      // pool. During boot they still get the one pool of the first scan, without the new arrival.
      EXPECT_TRUE(DetectedPool::DumpAll().empty());
    } else {
      EXPECT_EQ(DetectedPool::DumpAll().size(), 1u) << "the list stays as it was";
    }
  }
}

TEST(DetectedPoolScan, RunsInADetachedChildThatIsNeverTheCallersZombie) {
  ForeignUnit unit;
  AddForeignHybridPool(2);
  const int child = DetectedPool::ScanDetectedPoolsAsync();
  ASSERT_GT(child, 0);
  // waitpid sets errno only when it fails, so an old value has to be cleared before the check
  // below.
  errno = 0;
  // WNOHANG keeps the test from blocking should the process turn out to be a child after all.
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "the scanning process is not the caller's child";
  // The scan runs in another process, so its result can be seen only through the pool file, which
  // has to be polled.
  EXPECT_TRUE(WaitUntil([&] { return unit.Numbers() == std::vector<int>{1}; }));
  // Signal 0 delivers nothing and only asks whether the process exists. A zombie would still
  // answer, so this also waits until someone has reaped it, and it keeps the simulated unit alive
  // until the scan is over.
  EXPECT_TRUE(WaitUntil([&] { return kill(child, 0) != 0; }));
}

TEST(DetectedPoolScan, TheChildTakesTheScanLockWithATimeOut) {
  ForeignUnit unit;
  AddForeignHybridPool(2);
  // The child inherits the environment as it is when it starts, so the variable is needed only
  // around that call and is taken away again at once for this process.
  setenv("ZELO_PLATFORM_TRACE", "1", 1);
  const int child = DetectedPool::ScanDetectedPoolsAsync();
  unsetenv("ZELO_PLATFORM_TRACE");
  ASSERT_GT(child, 0);
  // The trace is complete only after the child has ended; reading it earlier could miss the lock
  // call.
  ASSERT_TRUE(WaitUntil([&] { return kill(child, 0) != 0; }));
  int waits = 0;
  for (const Json::Value& call : unit.nas.Calls()) {
    if (call["call"].asString() != "ZELOStorageLock" || call["args"]["kind"].asInt() != 8) continue;
    EXPECT_EQ(call["pid"].asInt(), child);
    EXPECT_GT(call["args"]["wait"].asInt(), 0) << "a held lock must not keep the child forever";
    ++waits;
  }
  // Without this count the test would pass on an empty trace, since the checks in the loop would
  // never run.
  EXPECT_EQ(waits, 1);
}

TEST(DetectedPoolFile, ReadersSkipWhatIsNotAValidPool) {
  ForeignUnit unit;
  const ForeignPool foreign = AddForeignHybridPool(2);
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 1);
  Json::Value file = unit.PoolFile();
  // A copy of the good entry, changed only in number and array status, so it is refused for the
  // crashed array alone. The file then holds three elements, of which only the first is a usable
  // pool.
  Json::Value crashed = file[0];
  crashed["num_id"] = 2;
  crashed["raids"][0]["raid_status"] = 4;
  file.append(crashed);
  file.append("not a pool");
  unit.nas.WriteFile(DetectedPool::kPoolFile, zelo::toString(file));

  const std::vector<DetectedPool> pools = DetectedPool::DumpDetectedPools();
  ASSERT_EQ(pools.size(), 1u);
  EXPECT_EQ(pools[0].GetPoolID(), 1);
  EXPECT_FALSE(DetectedPool(2).IsValid());
  EXPECT_TRUE(unit.nas.LogContains("invalid detected pool (reuse_1)"));
}

TEST(DetectedPoolFile, DroppingAPoolThatChangedSinceLeavesTheFileAlone) {
  ForeignUnit unit;
  AddForeignHybridPool(2);
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 1);
  const DetectedPool before(1);
  Json::Value file = unit.PoolFile();
  file[0]["raids"][0]["devices"].resize(1);  // a later scan found one member less
  unit.nas.WriteFile(DetectedPool::kPoolFile, zelo::toString(file));
  const std::string written = unit.nas.ReadFile(DetectedPool::kPoolFile);

  // The number still matches, but this object has two members and the entry only one, so they are
  // not equal and the entry stays. Going by the number alone would drop a pool that the caller has
  // never seen.
  before.RemoveFromCache();
  EXPECT_EQ(unit.nas.ReadFile(DetectedPool::kPoolFile), written);
  // An object loaded from the changed file equals its entry, so now the entry goes.
  DetectedPool(1).RemoveFromCache();
  EXPECT_TRUE(unit.PoolFile().empty());
}

TEST(DetectedPoolScan, ANumberBeingAssembledPassesToNoNewPool) {
  ForeignUnit unit;
  const ForeignPool assembling = AddForeignHybridPool(1);
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 1);
  Json::Value actions = unit.ActionFile();
  actions["1"]["status"] = "assembling";
  actions["1"]["pid"] = getppid();  // another caller's assembly, still running
  unit.nas.WriteFile(DetectedPool::kActionFile, zelo::toString(actions));
  unit.Pull(assembling);  // its arrays leave the scan as they start
  const ForeignPool next = AddForeignHybridPool(1);

  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 1);
  // The only pool left in the scan still does not get 1, because the number belongs to the running
  // assembly until that ends.
  EXPECT_EQ(unit.NumberOf(next), 2);
  // The scan keeps the action entry although its pool is no longer in the list, so the other
  // process finds its mark when it finishes.
  EXPECT_EQ(unit.ActionFile()["1"]["status"].asString(), "assembling");
  DetectedPool other(1);
  EXPECT_FALSE(other.SetAssembling(false, true)) << "only the assembling process ends its mark";
}

TEST(DetectedPoolScan, AnUnreadableSpaceTableLeavesNoDriveToCallFree) {
  ForeignUnit unit;
  const ForeignPool foreign = AddForeignHybridPool(2);
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 1);
  const std::string before = unit.nas.ReadFile(DetectedPool::kPoolFile);
  // Both files of the space table are cut short, so neither can tell which arrays belong to this
  // unit.
  for (const char* file : {MissingSpace::kTableFile, MissingSpace::kRunTableFile}) unit.nas.WriteFile(file, "[{");
  EXPECT_EQ(DetectedPool::DoScanDetectedPools(), -1) << "a missing pool's drives would read as free";
  EXPECT_EQ(unit.nas.ReadFile(DetectedPool::kPoolFile), before);
  // Remove consults the space table itself and does not rely on the scan that listed the pool
  // earlier, so it refuses as well and leaves the superblocks in place.
  EXPECT_FALSE(DetectedPool(1).Remove());
  for (const std::string& partition : foreign.partitions)
    EXPECT_FALSE(LeftSuperblock(unit.nas, partition).isNull()) << partition << " was wiped";
}
