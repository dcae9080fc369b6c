// Detected pools by number: the assembly status in the action file, assembly into this unit with
// the platform's refusals, and removal from the drives with its checks made again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "detected_pool/fixture.h"
#include "space_lib/space_lib.h"
#include "zelo/raid_assemble.h"

using namespace zelo::test;

namespace {

// A unit that has scanned one foreign hybrid-RAID pool of two drives: number 1.
struct ScannedUnit : ForeignUnit {
  // The base class is built first, so the unit already has its own pool when this member slides in
  // the foreign drives, and the constructor body scans last. The scan has to come after this
  // member, or it would find no pool to number.
  ForeignPool foreign = AddForeignHybridPool(2);
  // A failed count is only recorded here, since the fatal gtest assertions return from the
  // function and cannot be used in a constructor. A test therefore goes on even when the scan
  // found something else.
  ScannedUnit() { EXPECT_EQ(DetectedPool::DoScanDetectedPools(), 1); }
  // Reads the action file again on each call, so it shows what other objects and other processes
  // have written since.
  std::string Status() const { return ActionFile()["1"]["status"].asString(); }
  // Writes the mark straight into the file instead of through SetAssembling, which would record
  // this process's own id. That lets a test pretend that any process, alive or dead, is assembling
  // the pool.
  void MarkAssembling(int pid) const {
    Json::Value actions = ActionFile();
    actions["1"]["status"] = "assembling";
    actions["1"]["pid"] = pid;
    nas.WriteFile(DetectedPool::kActionFile, zelo::toString(actions));
  }
};

// The process id of a process that has ended.
int DeadPid() {
  const pid_t pid = fork();
  // _exit leaves without running exit handlers or flushing the buffers copied from the test
  // process, so nothing is printed or cleaned up twice.
  if (pid == 0) _exit(0);
  // Until it is waited for, an ended child stays in the process table as a zombie and its id still
  // counts as existing. Reaping it makes the returned id one that no process has.
  waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace

TEST(DetectedPoolStatus, AnotherObjectOfTheNumberReadsTheStatusWritten) {
  ScannedUnit unit;
  DetectedPool writer(1);
  ASSERT_TRUE(writer.SetAssembling(true, false));
  // The id stored beside the status is the marking process's own. Later readers use it to tell a
  // running assembly from one whose process has died.
  EXPECT_EQ(unit.ActionFile()["1"]["pid"].asInt(), getpid());
  DetectedPool reader(1);
  EXPECT_TRUE(reader.IsAssembling());
  EXPECT_EQ(reader.ToJson()["status"].asString(), "assembling");
  EXPECT_TRUE(reader.ToJson()["is_actioning"].asBool());

  // Ends the mark and records a failure in one step: the first argument says whether an assembly
  // runs, the second whether it failed. The pid goes with the mark, as the last check of this test
  // shows.
  ASSERT_TRUE(writer.SetAssembling(false, true));
  const DetectedPool failed(1);
  EXPECT_FALSE(failed.IsAssembling());
  EXPECT_EQ(failed.ToJson()["status"].asString(), "assemble_fail");
  EXPECT_EQ(failed.ToJson()["suggestions"][0]["str"].asString(), "pool_assemble_fail_suggestion");
  EXPECT_FALSE(unit.ActionFile()["1"].isMember("pid"));
}

TEST(DetectedPoolStatus, MarkingAssemblingIsATestAndSetThatAGoneProcessCannotBlock) {
  ScannedUnit unit;
  unit.MarkAssembling(getppid());  // a live process of another caller
  DetectedPool pool(1);
  EXPECT_TRUE(pool.IsAssembling());
  EXPECT_FALSE(pool.SetAssembling(true, false)) << "a second caller cannot pass";

  // The entry differs from the one above only in its pid, so the changed answers below can come
  // only from whether that process still exists.
  unit.MarkAssembling(DeadPid());
  DetectedPool again(1);
  EXPECT_FALSE(again.IsAssembling()) << "the mark of a process that died reads as none";
  EXPECT_TRUE(again.SetAssembling(true, false));
}

TEST(DetectedPoolStatus, OfTwoProcessesMarkingThePoolOnlyOnePasses) {
  ScannedUnit unit;
  // The child sets the mark and stays alive until Release, so its id is a live one during the two
  // refusals below. It never clears the mark: what frees the pool afterwards is the end of the
  // process, not a change in the file.
  ChildHolder other([] { return DetectedPool(1).SetAssembling(true, false); }, [] { return true; });
  ASSERT_TRUE(other.Took());
  EXPECT_FALSE(DetectedPool(1).SetAssembling(true, false));
  EXPECT_FALSE(DetectedPool(1).Assemble());
  EXPECT_TRUE(unit.nas.Events("space_online_assemble").empty());
  EXPECT_EQ(other.Release(), 0);
  EXPECT_TRUE(DetectedPool(1).Assemble()) << "the mark of the process that ended no longer holds";
}

TEST(DetectedPoolStatus, FailedPoolsAreListedOnlyWhileTheirDrivesAreFree) {
  ScannedUnit unit;
  DetectedPool pool(1);
  ASSERT_TRUE(pool.SetAssembling(false, true));
  EXPECT_EQ(DetectedPool::GetAllAssembleFailedPoolID(), std::set<std::string>{"detected_1"});
  PoolSpec spec;
  spec.useDrives = {unit.foreign.drives[0]};
  // One drive of the two is enough. The failed pool leaves the list as soon as any of its drives
  // is in use, although its status in the action file is not touched here.
  spec.drives = 1;
  unit.nas.AddPool(spec);  // a pool of this unit now runs on one of them
  EXPECT_TRUE(DetectedPool::GetAllAssembleFailedPoolID().empty());
}

TEST(DetectedPoolAssembly, BringsThePoolIntoThisUnitAndDropsItFromTheList) {
  ScannedUnit unit;
  DetectedPool pool(1);
  ASSERT_TRUE(pool.IsValid());
  unit.nas.ClearLogs();
  EXPECT_TRUE(pool.Assemble());

  const auto assembled = unit.nas.Events("space_online_assemble");
  // Stops the test unless there was exactly one platform call, since the lines below index its
  // event.
  ASSERT_EQ(assembled.size(), 1u);
  EXPECT_EQ(assembled[0]["partitions"].size(), 2u);
  const std::string path = assembled[0]["spaces"][0].asString();
  EXPECT_NE(path, unit.local.path) << "the local pool keeps its space path";
  EXPECT_NE(LiveSpace(path), nullptr);
  EXPECT_TRUE(unit.PoolFile().empty());
  EXPECT_EQ(unit.Status(), "none");
  // One entry is the unit's own pool, the other the pool just assembled.
  EXPECT_EQ(TableFile(unit.nas).size(), 2u) << "the space table knows the new pool";
  // Both numbers are 1 but come from different places: the first is the pool's number in the list,
  // the second the numeric end of its reuse id, reuse_1.
  EXPECT_TRUE(unit.nas.LogContains("Success to assemble detected pool [1] reuse id [1] with disks ([][\"" +
                                   unit.foreign.drives[0] + "\",\"" + unit.foreign.drives[1] + "\"])"));
  EXPECT_EQ(DetectedPool::DoScanDetectedPools(), 0) << "its drives are this unit's now";
}

// An assembly killed once the pool's arrays started leaves the pool in the pool file: it runs as
// a space of this unit, so it is no longer offered, and a retry neither assembles it again nor
// marks it failed.
TEST(DetectedPoolAssembly, APoolWhoseKilledAssemblyStartedItIsNotOfferedNorMarkedFailed) {
  ScannedUnit unit;
  // The first call of the platform's assembly does its work and then ends the process with exit
  // status 9. The test therefore runs it in a child, which by itself exits with 0 or 1 only, so
  // that 9 can come from nothing else.
  unit.nas.AddFault({"SpaceCtrlSpaceOnlineAssemble", 1, Json::Value(), true, 0, 9});
  const pid_t child = fork();
  if (child == 0) _exit(DetectedPool(1).Assemble() ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  // Without the fault a second platform call would go through and add an event, which is what
  // makes the count of one below prove that the retry never reached the platform.
  unit.nas.ClearFaults();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "killed after the arrays started";
  ASSERT_EQ(unit.Numbers(), std::vector<int>{1}) << "the pool file still holds it";
  EXPECT_TRUE(DetectedPool::DumpAll().empty());
  DetectedPool pool(1);
  EXPECT_FALSE(pool.Assemble());
  EXPECT_NE(unit.Status(), "assemble_fail");
  EXPECT_EQ(unit.nas.Events("space_online_assemble").size(), 1u) << "assembled once";
  // The retry does the cleaning up that the killed process could not: it refuses to assemble but
  // drops the entry from the pool file.
  EXPECT_TRUE(unit.Numbers().empty());
}

TEST(DetectedPoolAssembly, AFullUnitRefusesWithoutMarkingThePoolFailed) {
  ScannedUnit unit;
  // The unit's own pool already fills a limit of one. The refusal is then about room in this unit
  // and says nothing about the foreign pool, which keeps its status and can be tried again later.
  unit.nas.Mutate([](Json::Value& w) { w["unit"]["max_pools"] = 1; });
  DetectedPool pool(1);
  EXPECT_FALSE(pool.Assemble());
  EXPECT_EQ(unit.Status(), "none");
  EXPECT_EQ(unit.Numbers(), std::vector<int>{1});
  EXPECT_TRUE(unit.nas.LogContains("Failed to assemble disks"));
}

TEST(DetectedPoolAssembly, OtherFailuresMarkThePoolFailedAndKeepIt) {
  struct Case {
    const char* name;
    std::function<void(ScannedUnit&)> cause;
  };
  const Case cases[] = {
      {"the platform fails", [](ScannedUnit& u) { u.nas.FailEvery("SpaceCtrlSpaceOnlineAssemble", QLIBC_ERR_IO); }},
      {"its drives were pulled", [](ScannedUnit& u) { u.Pull(u.foreign); }},
      {"an array of this unit took one of them",
       [](ScannedUnit& u) {
         PoolSpec spec;
         spec.useDrives = {u.foreign.drives[1]};
         spec.drives = 1;
         u.nas.AddPool(spec);
       }},
  };
  for (const Case& c : cases) {
    ScannedUnit unit;
    DetectedPool pool(1);
    // The cause strikes after the pool object was loaded, so Assemble meets drives that no longer
    // match what the object read.
    c.cause(unit);
    // Taken after the cause, so the comparison covers only what the failed assembly itself
    // changed, which must be nothing.
    const Json::Value before = unit.nas.UnitState();
    EXPECT_FALSE(pool.Assemble()) << c.name;
    EXPECT_EQ(unit.Status(), "assemble_fail") << c.name;
    EXPECT_EQ(unit.Numbers(), std::vector<int>{1}) << c.name;
    EXPECT_EQ(unit.nas.UnitState(), before) << c.name;
  }
  ScannedUnit unit;
  unit.nas.FailEvery("SpaceCtrlSpaceOnlineAssemble", QLIBC_ERR_IO);
  DetectedPool pool(1);
  ASSERT_FALSE(pool.Assemble());
  unit.nas.ClearFaults();
  EXPECT_TRUE(DetectedPool(1).Assemble()) << "a pool that failed may be tried again";
}

TEST(DetectedPoolAssembly, RefusesAPoolItDoesNotHaveOrOneBeingAssembled) {
  ScannedUnit unit;
  DetectedPool absent(7);
  EXPECT_FALSE(absent.IsValid());
  EXPECT_FALSE(absent.Assemble());
  EXPECT_FALSE(absent.Remove());
  EXPECT_TRUE(unit.nas.LogContains("Invalid pool with disks ([][])"));

  unit.MarkAssembling(getppid());
  DetectedPool busy(1);
  EXPECT_FALSE(busy.Assemble());
  // The refusal must not overwrite the status with a failure, because the mark belongs to the
  // other process, which is still at work.
  EXPECT_EQ(unit.Status(), "assembling");
  EXPECT_TRUE(unit.nas.LogContains("pool 1 is assembling now"));
  EXPECT_TRUE(unit.nas.Events("space_online_assemble").empty());
}

TEST(DetectedPoolRemoval, WipesThePoolFromItsDrivesAndTheList) {
  ScannedUnit unit;
  DetectedPool pool(1);
  EXPECT_TRUE(pool.Remove());
  for (const std::string& partition : unit.foreign.partitions)
    EXPECT_TRUE(LeftSuperblock(unit.nas, partition).isNull()) << partition;
  const auto blocks = unit.nas.Events("zelo_block_remove");
  // Both partitions go to the platform in a single call, not one call per drive.
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]["partitions"].size(), 2u);
  EXPECT_TRUE(unit.PoolFile().empty());
  EXPECT_EQ(DetectedPool::DoScanDetectedPools(), 0);
}

TEST(DetectedPoolRemoval, AFailedBlockRemovalStillDropsThePool) {
  ScannedUnit unit;
  unit.nas.FailCall("ZELOSpaceDiskBlockRemove", 1, QLIBC_ERR_IO);
  DetectedPool pool(1);
  EXPECT_FALSE(pool.Remove()) << "the metadata blocks are still on the drives";
  // The entry goes even though Remove reports failure, so a caller that gets false cannot expect
  // to find the pool under its number again.
  EXPECT_TRUE(unit.PoolFile().empty());
  EXPECT_TRUE(unit.nas.LogContains("Failed to remove zeloblock of disks"));
}

TEST(DetectedPoolRemoval, ADriveThatJoinedALocalPoolSinceTheScanIsNotWiped) {
  ScannedUnit unit;
  // Loaded before the drive changes hands, so the object still lists that drive as a member.
  // Remove has to check each partition against the present state, not against what it read here.
  DetectedPool pool(1);
  const std::string moved = unit.foreign.drives[1];
  PoolSpec spec;
  spec.useDrives = {moved};
  spec.drives = 1;
  const BuiltSpace local = unit.nas.AddPool(spec);
  Cycle(unit.nas);
  const Json::Value before = unit.nas.World()["drives"];

  EXPECT_FALSE(pool.Remove()) << "one partition was kept";
  EXPECT_TRUE(LeftSuperblock(unit.nas, unit.foreign.partitions[0]).isNull()) << "the free drive is wiped";
  const Json::Value array = unit.nas.Array(local.arrays[0]);
  EXPECT_EQ(array["members"][0]["dev"].asString(), "/dev/" + moved + "5") << "the local pool keeps its member";
  for (const Json::Value& event : unit.nas.Events("zelo_block_remove")) {
    for (const Json::Value& partition : event["partitions"]) EXPECT_NE(partition.asString(), "/dev/" + moved + "5");
  }
  EXPECT_TRUE(unit.nas.LogContains("kept"));
}

TEST(DetectedPoolRemoval, NothingIsWipedWhileThePoolIsBeingAssembled) {
  ScannedUnit unit;
  DetectedPool pool(1);
  // Set after the object was loaded, so Remove has to look up the status at the moment it is
  // called.
  unit.MarkAssembling(getppid());
  EXPECT_FALSE(pool.Remove());
  for (const std::string& partition : unit.foreign.partitions)
    EXPECT_FALSE(LeftSuperblock(unit.nas, partition).isNull()) << partition;
  EXPECT_TRUE(unit.nas.Events("zelo_block_remove").empty());
  EXPECT_EQ(unit.Numbers(), std::vector<int>{1}) << "the assembly drops the pool itself, or keeps it";
}

// One SSD cache of the other unit serves two of its pools: wiping one pool keeps the cache the
// other still needs (a write-back cache holds that pool's data).
TEST(DetectedPoolRemoval, ACacheAnotherDetectedPoolUsesIsKept) {
  ForeignUnit unit;
  ForeignPoolSpec cacheSpec;
  cacheSpec.refType = SPACE_REF_SSD_CACHE;
  cacheSpec.ssd = true;
  const ForeignPool cache = AddForeignPool(cacheSpec);
  ForeignPoolSpec first;
  first.caches = {{cache.uuids[0], FLASHCACHE_MODE_WRITE_BACK}};
  const ForeignPool wiped = AddForeignPool(first);
  // Copying the first pool makes the second name the same cache UUID. Only the space path and the
  // reuse id are changed, to make it a pool of its own.
  ForeignPoolSpec second = first;
  second.spacePath = "/dev/vg2";
  second.reuseId = "reuse_2";
  const ForeignPool kept = AddForeignPool(second);
  // Three sets of arrays are on the drives, but the cache is not counted as a pool: it shows up
  // only under the two pools that use it.
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 2);

  DetectedPool pool(unit.NumberOf(wiped));
  ASSERT_EQ(pool.ToJson()["cache_disks"].size(), 2u);
  EXPECT_TRUE(pool.Remove());
  for (const std::string& partition : wiped.partitions)
    EXPECT_TRUE(LeftSuperblock(unit.nas, partition).isNull()) << partition;
  for (const std::string& partition : cache.partitions)
    EXPECT_FALSE(LeftSuperblock(unit.nas, partition).isNull()) << partition;
  EXPECT_TRUE(unit.nas.LogContains("holds an SSD cache of another detected pool, kept"));
  ASSERT_EQ(DetectedPool::DoScanDetectedPools(), 1);
  EXPECT_EQ(unit.PoolFile()[0]["cache_raids"].size(), 1u) << "the other pool keeps its cache";
}
