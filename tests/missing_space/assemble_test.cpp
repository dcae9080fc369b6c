// Online reassembly of a missing pool: what it hands the platform, its plug-in hooks and their
// veto, a failure remembered in the action file, the refusals, two callers at once, and the
// table afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "missing_space/ops_fixture.h"
#include "zelo/space_resource.h"
#include "zelo/storage_core.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using namespace zelo::test;

namespace {

constexpr const char* kHook = "space/assemble_missing";

// Turns drive names into the member partitions, so sda becomes /dev/sda5. A set is used because
// the order in which partitions are handed over does not matter.
std::set<std::string> Partitions(const std::vector<std::string>& drives) {
  std::set<std::string> partitions;
  for (const std::string& drive : drives) partitions.insert("/dev/" + drive + "5");
  return partitions;
}

}  // namespace

TEST(MissingPoolAssembly, BringsThePoolBackBetweenItsHooks) {
  MissingMirror world;
  world.BringBack();
  ASSERT_TRUE(world.Entry().CanOnlineAssemble());
  ASSERT_FALSE(world.PoolIsListed());
  // Drops what the setup logged, so the events and messages checked below come from Assemble
  // alone.
  world.nas.ClearLogs();

  EXPECT_TRUE(world.Entry().Assemble());
  EXPECT_TRUE(world.PoolIsListed());
  // The caller owns the record that LiveArray returns, so it is freed here once the pointer has
  // been checked.
  _tag_raid_info_* array = LiveArray(world.pool.arrays[0]);
  EXPECT_NE(array, nullptr) << "the array runs again";
  RAIDInfoFree(array);
  const auto reassembled = world.nas.Events("space_online_reassemble");
  // Has to stop the test on failure, since the next lines read element 0.
  ASSERT_EQ(reassembled.size(), 1u);
  std::set<std::string> given;
  for (const Json::Value& partition : reassembled[0]["partitions"]) given.insert(partition.asString());
  EXPECT_EQ(given, Partitions(world.pool.drives));
  EXPECT_EQ(HookSteps(world.nas, kHook), (std::vector<std::string>{"init", "pre", "post", "exit"}));
  const auto actions = HookActions(world.nas, kHook);
  // The first action is read for the identity of the space and the second for the outcome: RESULT
  // is 0 here and -1 when the reassembly did not happen.
  EXPECT_EQ(actions[0]["SPACE_PATH"].asString(), world.pool.path);
  EXPECT_EQ(actions[0]["UUID"].asString(), world.pool.uuid);
  EXPECT_EQ(actions[1]["RESULT"].asInt(), 0);
  EXPECT_TRUE(world.nas.LogContains("Success to to assemble mising space (" + world.pool.path + ")"));
  EXPECT_FALSE(StoredEntry(world.nas, world.pool.uuid)["missing"].asBool()) << "the refresh found it present";
}

TEST(MissingPoolAssembly, VetoingPreHookSkipsTheReassemblyButStillRefreshesAndRunsThePostHook) {
  MissingMirror world;
  world.BringBack();
  // An answer of 1 is what vetoes. The next test answers -1 at the same step and the reassembly
  // goes ahead.
  SetHookAnswer(world.nas, kHook, 4, 1);
  // The entry is loaded before the table file is deleted, so it does not depend on that file. The
  // file's return can then be put down to the refresh inside Assemble.
  MissingSpace entry = world.Entry();
  std::remove(world.nas.Path(MissingSpace::kRunTableFile).c_str());  // the refresh writes it again

  EXPECT_FALSE(entry.Assemble());
  EXPECT_TRUE(world.nas.LogContains("some pre hook failed, skip assemble missing space [" + world.pool.path + "]"));
  EXPECT_TRUE(world.nas.Events("space_online_reassemble").empty());
  EXPECT_FALSE(world.PoolIsListed());
  EXPECT_EQ(HookSteps(world.nas, kHook), (std::vector<std::string>{"init", "pre", "post", "exit"}));
  EXPECT_EQ(HookActions(world.nas, kHook)[1]["RESULT"].asInt(), -1);
  EXPECT_TRUE(world.nas.Exists(MissingSpace::kRunTableFile)) << "the table was refreshed";
  EXPECT_TRUE(StoredEntry(world.nas, world.pool.uuid)["missing"].asBool());
  // A mark here would make the table refuse later attempts, although the platform was never asked
  // to reassemble anything.
  EXPECT_FALSE(world.Entry().IsAssembledFail()) << "a veto is no failed reassembly";
}

TEST(MissingPoolAssembly, PreHookAnswersOtherThanAVetoLetItGoAhead) {
  MissingMirror world;
  world.BringBack();
  // Both hook steps answer -1 in this test. The one at the post step is logged as a failed
  // trigger, yet Assemble still reports success.
  SetHookAnswer(world.nas, kHook, 4, -1);
  SetHookAnswer(world.nas, kHook, 5, -1);
  EXPECT_TRUE(world.Entry().Assemble());
  EXPECT_TRUE(world.nas.LogContains("Failed to trigger post hook"));
  EXPECT_TRUE(world.PoolIsListed());
}

TEST(MissingPoolAssembly, HookThatCannotBeOpenedLetsTheReassemblyRunWithoutHooks) {
  MissingMirror world;
  world.BringBack();
  world.nas.FailEvery("QLIBPluginSDKInit", QLIBC_ERR_IO);
  EXPECT_TRUE(world.Entry().Assemble());
  EXPECT_TRUE(world.nas.LogContains("QLIBPluginSDKInit[space/assemble_missing] failed"));
  // Shows that the run truly went without hooks, so the success above cannot be due to a hook that
  // opened after all.
  EXPECT_TRUE(HookSteps(world.nas, kHook).empty());
}

// A failure of the platform's reassembly marks the entry "assemble_fail" in the action file;
// while that mark stands the table keeps it from being tried again.
struct FailedReassembly {
  const char* name;
  // Called after the entry was loaded, so the entry still describes the healthy state when
  // Assemble starts. A cause that is set earlier could be seen by the table and refused before the
  // platform is reached.
  std::function<void(MissingMirror&)> breakIt;
};

class MissingPoolAssemblyFailure : public ::testing::TestWithParam<FailedReassembly> {};

TEST_P(MissingPoolAssemblyFailure, IsRememberedInTheActionFileAndRefusesLaterAttempts) {
  MissingMirror world;
  world.BringBack();
  // Loaded while the drives are back, so this object still counts as ready to assemble. An entry
  // loaded after breakIt and a cycle could be turned away earlier and would not reach the failure
  // being tested.
  MissingSpace entry = world.Entry();
  GetParam().breakIt(world);

  EXPECT_FALSE(entry.Assemble());
  EXPECT_TRUE(world.nas.LogContains("Failed to assemble missing space (" + world.pool.path + ")"));
  Json::Value actions;
  ASSERT_TRUE(zelo::fromFile(actions, world.nas.Path(MissingSpace::kActionFile)));
  EXPECT_EQ(actions[world.pool.uuid]["status"].asString(), "assemble_fail");
  // The post hook runs after a failure too and is told of it, so the last action is the one to
  // read.
  EXPECT_EQ(HookActions(world.nas, kHook).back()["RESULT"].asInt(), -1);
  EXPECT_FALSE(StoredEntry(world.nas, world.pool.uuid)["can_assemble"].asBool()) << "the refresh saw the mark";

  // Takes away the cause of the failure: faults are cleared, both drives are inserted and a cycle
  // runs. What is left to refuse the second attempt is the mark in the action file.
  world.nas.ClearFaults();
  for (const std::string& drive : world.pool.drives) world.nas.InsertDrive(drive);
  Cycle(world.nas);
  // The first attempt may have left a reassembly event, so the logs are emptied to make the count
  // of 0 below speak for the second attempt.
  world.nas.ClearLogs();
  EXPECT_FALSE(world.Entry().Assemble());
  EXPECT_TRUE(world.nas.LogContains("Missing space can not assemble (" + world.pool.path + ")"));
  EXPECT_EQ(world.nas.Events("space_online_reassemble").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, MissingPoolAssemblyFailure,
    ::testing::Values(FailedReassembly{"PlatformFails",
                                       [](MissingMirror& w) {
                                         // The fault applies to every call of this function, so a
                                         // retry inside Assemble would not hide it.
                                         w.nas.FailEvery("SpaceCtrlSpaceOnlineReassemble", QLIBC_ERR_IO);
                                       }},
                      // The entry still names the drive that was pulled again after the table saw it back.
                      FailedReassembly{"DriveGoneAgain", [](MissingMirror& w) { w.nas.PullDrive(w.pool.drives[1]); }}),
    [](const ::testing::TestParamInfo<FailedReassembly>& param) { return param.param.name; });

// Entries that are refused before anything is done: no hook, no reassembly, no refresh.
struct Refusal {
  const char* name;
  // Passed to the constructor of MissingMirror. The cache case needs it, because it reads the UUID
  // of world.cache.
  bool withCache;
  // Prepares the world as well as returning the entry. It runs before the logs are cleared and the
  // table is copied, so changes made by the preparation are not blamed on Assemble.
  std::function<MissingSpace(MissingMirror&)> entry;
  std::string log;  // with the space path appended, then ")"
};

class MissingPoolAssemblyRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(MissingPoolAssemblyRefusal, RunsNoHookAndChangesNothing) {
  MissingMirror world(GetParam().withCache);
  MissingSpace entry = GetParam().entry(world);
  world.nas.ClearLogs();
  // A copy of the whole table, compared at the end. Any refresh that altered an entry would show
  // up as a difference.
  const Json::Value table = TableFile(world.nas);

  EXPECT_FALSE(entry.Assemble());
  EXPECT_TRUE(world.nas.LogContains(GetParam().log + entry.GetSpacePath() + ")")) << GetParam().log;
  EXPECT_TRUE(HookSteps(world.nas, kHook).empty());
  EXPECT_TRUE(world.nas.Events("space_online_reassemble").empty());
  EXPECT_EQ(TableFile(world.nas), table);
}

INSTANTIATE_TEST_SUITE_P(Entries, MissingPoolAssemblyRefusal,
                         ::testing::Values(Refusal{"Invalid", false, [](MissingMirror&) { return MissingSpace(); },
                                                   "Invalid missing space ("},
                                           Refusal{"SsdCache", true,
                                                   [](MissingMirror& w) {
                                                     // The drives are brought back first, so that the
                                                     // refusal is due to the space being a cache and not
                                                     // to drives that are still out.
                                                     w.BringBack();
                                                     return MissingSpace(w.cache.uuid);
                                                   },
                                                   "ssd cache space can not perform online assemble alone ("},
                                           Refusal{"DrivesStillOut", false, [](MissingMirror& w) { return w.Entry(); },
                                                   "Missing space can not assemble ("},
                                           // One array that runs and lost no drive has nothing to reassemble.
                                           Refusal{"PresentPool", false,
                                                   [](MissingMirror& w) {
                                                     w.BringBack();
                                                     // The arrays are started outside Assemble and the
                                                     // cycle then records them as running. The pool is
                                                     // therefore valid and complete, and it gets as far
                                                     // as the check for an empty disk set.
                                                     w.nas.AssembleReturnedArrays();
                                                     Cycle(w.nas);
                                                     return w.Entry();
                                                   },
                                                   "Empty disk set for mising space("}),
                         [](const ::testing::TestParamInfo<Refusal>& param) { return param.param.name; });

TEST(MissingPoolAssembly, CacheOfTheVolumeIsReassembledWithThePool) {
  MissingMirror world(true);
  world.BringBack();
  const MissingSpace entry = world.Entry();
  // The expected set is the union of the pool's partitions and the cache's, because a volume bound
  // to the cache needs both to come back together.
  std::set<std::string> expected = Partitions(world.pool.drives);
  for (const std::string& partition : Partitions(world.cache.drives)) expected.insert(partition);
  EXPECT_EQ(entry.GetAllRaidDevForAssemble(), expected);
  const std::set<std::string> uuids = entry.GetAllRaidUUIDForAssemble();
  // One UUID is that of the pool's array and the other that of the cache's array. The next test
  // finds 1 when the cache entry is gone.
  EXPECT_EQ(uuids.size(), 2u);

  // Names the pool alone. The cache has to be found through the table, and the checks below show
  // that it came back too.
  EXPECT_TRUE(MissingSpace(world.pool.uuid).Assemble());
  EXPECT_TRUE(world.PoolIsListed());
  EXPECT_NE(LiveSpace(world.cache.path), nullptr);
  EXPECT_EQ(world.nas.World()["caches"][0]["missing"].asInt(), 0);
}

TEST(MissingPoolAssembly, BindingToACacheTheTableDoesNotHoldAddsNothing) {
  MissingMirror world(true);
  world.BringBack();
  Json::Value table = TableFile(world.nas);
  Json::Value kept(Json::arrayValue);
  // Copies every entry except the cache's, so the pool keeps its binding to a cache that can no
  // longer be looked up. Both table files are replaced, as either one could otherwise bring the
  // entry back.
  for (const Json::Value& entry : table) {
    if (entry["uuid"].asString() != world.cache.uuid) kept.append(entry);
  }
  WriteTable(world.nas, kept);
  const MissingSpace entry = world.Entry();
  EXPECT_EQ(entry.GetAllRaidDevForAssemble(), Partitions(world.pool.drives));
  EXPECT_EQ(entry.GetAllRaidUUIDForAssemble().size(), 1u);
  EXPECT_TRUE(world.nas.LogContains("is invalid. skip get raid dev"));
}

TEST(MissingPoolAssembly, EveryArrayOfAPoolWithSeveralGivesItsPresentMembers) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  // The second array is added before the first cycle, so one entry records both. The result would
  // lack these drives if only the first array of the pool were read.
  BuiltSpace second = AddArrayToPool(nas, pool);
  Cycle(nas);
  std::set<std::string> expected = Partitions(pool.drives);
  for (const std::string& partition : Partitions(second.drives)) expected.insert(partition);
  EXPECT_EQ(MissingSpace(pool.uuid).GetAllRaidDevForAssemble(), expected);
}

TEST(MissingPoolAssembly, SecondCallerIsRefusedWhileTheFirstRuns) {
  MissingMirror world;
  world.BringBack();
  // The first caller's refresh waits for the table lock, which another process holds: the
  // first caller is still at work on the pool when the second one comes.
  int lock = -1;
  // The lock is held by another process and not by this test, because the first caller must wait
  // for it while this process goes on to make the second call.
  ChildHolder table([&] { return (lock = ZELOStorageLock(16, 0)) >= 0; }, [&] { return ZELOStorageUnLock(lock) == 0; });
  ASSERT_TRUE(table.Took());
  const pid_t first = fork();
  // The child reports the result through its exit status, 0 for success, which WaitFor reads
  // further down.
  if (first == 0) _exit(world.Entry().Assemble() ? 0 : 1);
  // The event shows that the first caller is past its checks and has claimed the pool. Calling
  // sooner could let the second caller win and turn the roles round.
  ASSERT_TRUE(WaitUntil([&] { return !world.nas.Events("space_online_reassemble").empty(); }));

  // Made while the table lock is still held elsewhere. After the release the first caller could
  // finish, and the pool would no longer be contended.
  EXPECT_FALSE(world.Entry().Assemble());
  EXPECT_TRUE(world.nas.LogContains("is being assembled or removed by another process"));
  EXPECT_EQ(table.Release(), 0);
  EXPECT_EQ(WaitFor(first), 0);
  // The count covers both processes, so a single event and a single run of the hook steps prove
  // that the refused caller did neither.
  EXPECT_EQ(world.nas.Events("space_online_reassemble").size(), 1u);
  EXPECT_EQ(HookSteps(world.nas, kHook), (std::vector<std::string>{"init", "pre", "post", "exit"}));
  EXPECT_FALSE(StoredEntry(world.nas, world.pool.uuid)["missing"].asBool());
}

TEST(MissingPoolAssembly, PoolDoesNotReadAsMissingWhenTheDebouncedRefreshIsRefused) {
  MissingMirror world;
  world.BringBack();
  int token = -1;
  // Another process opens a debounce round and keeps it open with its token, so the refresh that
  // Assemble asks for is refused. The result must then not depend on that refresh.
  ChildHolder cycle([&] { return ZELOStgCoreDebounceCheck(4, 0, &token) == 1; },
                    [&] { return ZELOStgCoreDebounceDone(4, token) == 0; });
  ASSERT_TRUE(cycle.Took());

  EXPECT_TRUE(world.Entry().Assemble());
  // The stored entry and an object loaded afresh are both checked, because callers may read either
  // and would otherwise still see the pool as missing after a successful return.
  EXPECT_FALSE(StoredEntry(world.nas, world.pool.uuid)["missing"].asBool());
  EXPECT_FALSE(world.Entry().IsMissing());
  EXPECT_EQ(cycle.Release(), 0);
}
