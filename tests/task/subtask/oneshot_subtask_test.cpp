// The one-shot sub-tasks (level change, array creation, drive preparation, unallocated-space
// growth, conversion) against the simulated NAS.
#include <gtest/gtest.h>

#include "task/subtask/disk_init.h"
#include "task/subtask/expand_child_volume_unallocated.h"
#include "task/subtask/expand_fs_unallocated.h"
#include "task/subtask/expand_lvm_unallocated.h"
#include "task/subtask/expand_raid_unallocated.h"
#include "task/subtask/faulty_drive_deactivate.h"
#include "task/subtask/raid_create_to_expand.h"
#include "task/subtask/raid_level_change.h"
#include "task/subtask/subtask_fixture.h"
#include "task/subtask/system_partition_join.h"
#include "task/subtask/transfer_single_zqv_to_pool.h"
#include "task/subtask/virtual_space_resize.h"

using zelo::test::Rebuilt;
using zelo::test::StepRunner;
using zelo::test::SubTaskTest;

namespace {

using OneShotTest = SubTaskTest;

// Turns bare names into device paths, since AddDrive returns a name such as sdd while the step
// takes /dev/sdd.
DiskEntityArray Drives(const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const auto& n : names) paths.push_back("/dev/" + n);
  return DiskEntityArray(paths);
}

// Flattens the linked partition plan into one vector, in list order and then in the order within
// each node, so a test can compare it at once. A null list gives an empty vector. The strings are
// copied, so the result does not depend on the list staying alive.
std::vector<std::string> PlanOf(const _space_partition_list_* list) {
  std::vector<std::string> parts;
  for (; list; list = list->next) {
    for (int i = 0; i < QLIBCSzListCount(list->partitions); ++i) parts.push_back(QLIBCSzListGet(list->partitions, i));
  }
  return parts;
}

// The level is its own evidence: IsDone reads it from the array, false while md2 is RAID 5 and
// true once it reads RAID 6. This is what lets a rebuilt step recognise finished work.
TEST_F(OneShotTest, LevelChangeSetsTheLevelAndIsDoneByReadingItBack) {
  auto change = std::make_shared<RaidLevelChange>(Raid(), RAID_TYPE_6);
  EXPECT_FALSE(change->IsDone());
  StepRunner runner(pool.uuid);
  ASSERT_TRUE(runner.RunSteps({change}));
  EXPECT_EQ(Array()["level"].asInt(), RAID_TYPE_6);
  std::string text;
  ASSERT_TRUE(change->GetDesc(text));
  EXPECT_EQ(text, "change (/dev/md2) to (raid6)");
  EXPECT_TRUE(change->IsOneShot());

  // Rebuilt after the change: done at once, never written again.
  auto resumed = Rebuilt(*change);
  ASSERT_TRUE(resumed);
  zelo::sim::ResetCallCounts();
  ASSERT_TRUE(StepRunner(pool.uuid).RunSteps({resumed}));
  // Zero writes by the rebuilt step. The counts were reset after the first run, so its own write
  // does not blur the result.
  EXPECT_EQ(Calls("RAIDSysfsSet"), 0);
}

// The level travels as text. RAID_TYPE_NONE yields an invalid step with null JSON, and a number in
// place of the text makes FromJson fail.
TEST_F(OneShotTest, LevelChangeRulesForNamesAndJson) {
  RaidLevelChange unnamed(Raid(), RAID_TYPE_NONE);
  EXPECT_FALSE(unnamed.IsValid());
  EXPECT_TRUE(unnamed.ToJson().isNull());
  Json::Value data = RaidLevelChange(Raid(), RAID_TYPE_5).ToJson();
  EXPECT_EQ(data["raid_level"].asString(), "raid5");
  Json::Value numeric = data;
  numeric["raid_level"] = 4;
  EXPECT_FALSE(RaidLevelChange().FromJson(numeric));
  // Any text is kept as it is; a level the array does not read back is no success.
  Json::Value odd = data;
  // The trailing space is kept, not trimmed. Although md2 is a RAID 5 array, "raid5 " does not
  // equal the level it reads back, so the step loads and yet never counts as a success on this
  // array.
  odd["raid_level"] = "raid5 ";
  RaidLevelChange kept;
  ASSERT_TRUE(kept.FromJson(odd));
  EXPECT_EQ(kept.levelName, "raid5 ");
  EXPECT_TRUE(kept.IsSuccess() == false);
}

// A refused write leaves the step not started, so a later run would try the change again instead
// of taking it for begun.
TEST_F(OneShotTest, LevelChangeRefusedByTheArrayIsLogged) {
  RaidLevelChange change(Raid(), RAID_TYPE_6);
  nas.FailCall("RAIDSysfsSet", 1, 0x0500);
  EXPECT_FALSE(change.Start());
  EXPECT_TRUE(nas.LogContains("Failed to change RAID level of [/dev/md2] to [raid6]"));
  EXPECT_FALSE(change.IsStarted());
}

// The partitions belong to no array at first, hence not started. The run creates md3 beside md2
// and leaves its members normal, and a step rebuilt from the JSON recognises that result.
TEST_F(OneShotTest, CreateToExpandMakesANewArrayOfTheSpace) {
  auto create = std::make_shared<RaidCreateToExpand>(Space(), RAID_TYPE_5, Parts({"/dev/sdd5", "/dev/sde5", "/dev/sdf5"}));
  std::string text;
  ASSERT_TRUE(create->GetDesc(text));
  EXPECT_EQ(text, "create md (raid5) with (/dev/sdd5 /dev/sde5 /dev/sdf5)");
  EXPECT_FALSE(create->IsStarted());
  StepRunner runner(pool.uuid);
  ASSERT_TRUE(runner.RunSteps({create}));
  EXPECT_EQ(Array("md3")["level"].asInt(), RAID_TYPE_5);
  EXPECT_EQ(MemberState("/dev/sde5", "md3"), RAID_DISK_NORMAL);
  Json::Value data = create->ToJson();
  EXPECT_EQ(data["raid_level"].asString(), "raid5");

  // After a restart: done, neither created nor waited again.
  auto resumed = Rebuilt(*create);
  ASSERT_TRUE(resumed);
  zelo::sim::ResetCallCounts();
  ASSERT_TRUE(StepRunner(pool.uuid).RunSteps({resumed}));
  EXPECT_EQ(Calls("ZELOSpaceExpandByCreateRAID"), 0);
}

// Started and done rest on different evidence here. The partitions already sit in an array, so the
// step reads as started, but that array is not the result it looks for, so it never reads as done.
TEST_F(OneShotTest, CreateToExpandOnPartitionsOfAnotherArrayIsStartedButFails) {
  AddRaid1("md7", {"/dev/sdd5", "/dev/sde5"});
  auto create = std::make_shared<RaidCreateToExpand>(Space(), RAID_TYPE_1, Parts({"/dev/sdd5", "/dev/sde5"}));
  EXPECT_TRUE(create->IsStarted());
  EXPECT_FALSE(create->IsDone());
  zelo::sim::ResetCallCounts();
  EXPECT_FALSE(StepRunner(pool.uuid).RunSteps({create}));
  // The executor skips the creation for a step that reads as started, so the partitions of md7 are
  // not taken over, and the run ends in failure.
  EXPECT_EQ(Calls("ZELOSpaceExpandByCreateRAID"), 0);
}

// An unknown level name and a missing one are treated differently: "raid7" loads into a step that
// IsValid rejects, while leaving out the key makes FromJson itself fail.
TEST_F(OneShotTest, CreateToExpandJsonWithAnUnknownLevelLoadsInvalid) {
  Json::Value data = RaidCreateToExpand(Space(), RAID_TYPE_1, Parts({"/dev/sdd5", "/dev/sde5"})).ToJson();
  data["raid_level"] = "raid7";
  RaidCreateToExpand loaded;
  ASSERT_TRUE(loaded.FromJson(data));
  EXPECT_FALSE(loaded.IsValid());
  data.removeMember("raid_level");
  EXPECT_FALSE(RaidCreateToExpand().FromJson(data));
}

TEST_F(OneShotTest, CreateToExpandWhoseSpaceIsGoneIsNotDone) {
  RaidCreateToExpand create(Space(), RAID_TYPE_1, Parts({"/dev/sdd5", "/dev/sde5"}));
  // The uuid changes after the step was built. IsDone has to look the space up afresh to notice,
  // and it answers false with a log entry instead of relying on what it knew at construction.
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& s : w["spaces"]) {
      if (s["uuid"].asString() == pool.uuid) s["uuid"] = "renamed";
    }
  });
  EXPECT_FALSE(create.IsDone());
  EXPECT_TRUE(nas.LogContains("invalid space for [" + pool.uuid + "]"));
}

// Building this step has a side effect: the constructor partitions the drives. Loading it from
// JSON must not repeat that, so it asks for the partition plan alone.
TEST_F(OneShotTest, DiskInitPartitionsTheDrivesWhenBuiltAndOnlyReplansWhenRebuilt) {
  std::string drive = nas.AddDrive();
  auto init = std::make_shared<DiskInit>(Space(), Drives({drive}));
  ASSERT_TRUE(init->IsValid());
  EXPECT_EQ(PlanOf(init->partitionList), std::vector<std::string>{"/dev/" + drive + "5"});
  // The call was made by the constructor, as nothing has been started yet. The journaled
  // disks_inited flag carries that fact over to a rebuilt step.
  EXPECT_EQ(Calls("ZELOSpaceDiskInit"), 1);
  Json::Value data = init->ToJson();
  EXPECT_TRUE(data["disks_inited"].asBool());
  EXPECT_EQ(data["disks"][0]["path"].asString(), "/dev/" + drive);

  auto rebuilt = Rebuilt(*init);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(Calls("ZELOSpaceDiskInit"), 1) << "a rebuilt step never initialises again";
  // The counts were not reset, so this one plan call is the rebuild's own; the first construction
  // did without it.
  EXPECT_EQ(Calls("ZELOSpaceDiskDataPartitionPlan"), 1);
  // Partitioned drives do not make the rebuilt step done. It still has to go through the executor,
  // which then turns IsDone true.
  EXPECT_FALSE(rebuilt->IsDone());
  ASSERT_TRUE(StepRunner(pool.uuid).RunSteps({rebuilt}));
  EXPECT_TRUE(rebuilt->IsDone());
}

// The constructor cannot return a result, so both a null space and a refused initialisation show
// up as an invalid step. Callers must ask IsValid after building one.
TEST_F(OneShotTest, DiskInitRefusesBadInputAndFailedInitialisation) {
  DiskInit noSpace(nullptr, Drives({"sdd"}));
  EXPECT_FALSE(noSpace.IsValid());
  EXPECT_TRUE(nas.LogContains("bad disk init paramters"));
  // sda is a member of md2: the platform refuses to initialise it.
  DiskInit used(Space(), Drives({"sda"}));
  EXPECT_FALSE(used.IsValid());
  EXPECT_TRUE(nas.LogContains("Failed to init disks for space: /dev/vg1"));
  EXPECT_TRUE(used.ToJson().isNull());
}

// Loading is strict here: the text "yes" is no boolean, and a plan that cannot be made fails
// FromJson outright instead of leaving an invalid step behind.
TEST_F(OneShotTest, DiskInitJournalNeedsABooleanAndAWorkingPlan) {
  DiskInit init(Space(), Drives({"sdd"}));
  Json::Value data = init.ToJson();
  Json::Value noFlag = data;
  noFlag["disks_inited"] = "yes";
  EXPECT_FALSE(DiskInit().FromJson(noFlag));
  // Set for the first plan call, which is the one made while loading, because building the step
  // above made none.
  nas.FailCall("ZELOSpaceDiskDataPartitionPlan", 1, 0x0500);
  EXPECT_FALSE(DiskInit().FromJson(data));
  EXPECT_TRUE(nas.LogContains("Failed to get partition plan for space: /dev/vg1"));
  EXPECT_TRUE(nas.LogContains("Failed to init disk init subtask with ["));
}

// With the default size a new drive gets partition 5 alone. At 8001563222016 bytes there is room
// left over, and the plan gains partition 6.
TEST_F(OneShotTest, LargerDriveGetsAPartitionForTheRoomLeft) {
  zelo::test::DriveSpec big;
  big.size = 8001563222016ULL;
  std::string drive = nas.AddDrive(big);
  DiskInit init(Space(), Drives({drive}));
  EXPECT_EQ(PlanOf(init.partitionList), (std::vector<std::string>{"/dev/" + drive + "5", "/dev/" + drive + "6"}));
}

TEST_F(OneShotTest, SystemPartitionJoinJoinsWaitsAndIsNotRepeated) {
  auto join = std::make_shared<SystemPartitionJoin>(Drives({"sdd", "sde"}));
  ASSERT_TRUE(join->IsValid());
  EXPECT_FALSE(join->IsStarted());
  auto record = NewProgress();
  // A nonzero start makes the point visible: the count is still 1 afterwards, where a long step
  // would have raised it to 2.
  record->finished_steps = 1;
  ASSERT_TRUE(StepRunner(pool.uuid).RunSteps({join}, record.get()));
  // Two drives go in and two system arrays take them. One drive is looked up in md0 and the other
  // in md1, so both arrays are covered.
  EXPECT_EQ(MemberState("/dev/sdd", "md0"), RAID_DISK_NORMAL);
  EXPECT_EQ(MemberState("/dev/sde", "md1"), RAID_DISK_NORMAL);
  EXPECT_EQ(record->building_step, 19);
  EXPECT_EQ(record->finished_steps, 1) << "a one-shot step adds no finished long step";
  EXPECT_EQ(QLIBCSzListCount(record->devices), 2);

  // Rebuilt while the system arrays still rebuild: it waits, it does not join again.
  HoldBusy("recover", "md0");
  auto resumed = Rebuilt(*join);
  zelo::sim::ResetCallCounts();
  ASSERT_TRUE(StepRunner(pool.uuid).RunSteps({resumed}));
  EXPECT_EQ(Calls("ZELOSpaceDiskSysPartitionJoin"), 0);
  // One wait for each system array, although just md0 is held busy. The resumed step goes through
  // both instead of picking the one still rebuilding.
  EXPECT_EQ(Calls("RAIDRebuildingWait"), 2);
}

// Where the unit does not join drives to the system arrays, the step is done from the start and
// the executor passes over it. Its JSON still lists the drive.
TEST_F(OneShotTest, SystemPartitionJoinOnAModelWithoutJoinDoesNothing) {
  nas.Mutate([](Json::Value& w) { w["unit"]["join_system"] = 0; });
  auto join = std::make_shared<SystemPartitionJoin>(Drives({"sdd"}));
  EXPECT_TRUE(join->IsDone());
  zelo::sim::ResetCallCounts();
  ASSERT_TRUE(StepRunner(pool.uuid).RunSteps({join}));
  EXPECT_EQ(Calls("ZELOSpaceDiskSysPartitionJoin"), 0);
  EXPECT_EQ(join->ToJson()["disks"].size(), 1u);
}

// Joining is best effort. A crash of md0 during the wait is logged while Wait returns true, and a
// failing status check still counts as success, so neither holds up the rest of the task.
TEST_F(OneShotTest, SystemPartitionJoinReportsCrashesAndMissingDrivesButGoesOn) {
  auto join = std::make_shared<SystemPartitionJoin>(Drives({"sdd"}));
  ASSERT_TRUE(join->Start());
  CrashOnWait("md0");
  EXPECT_TRUE(join->Wait());
  EXPECT_TRUE(nas.LogContains("root partition (/dev/md0) join fail"));
  nas.FailEvery("ZELOSpaceDiskCheckSystemStatus", 0x0500);
  EXPECT_TRUE(join->IsSuccess());
}

TEST_F(OneShotTest, SystemPartitionJoinWithoutSystemArraysIsInvalid) {
  // The system arrays are looked up when the step is built, so the failure has to be in place
  // before the constructor runs. It shows as an invalid step.
  nas.FailEvery("RAIDSystemGet", 0x0500);
  SystemPartitionJoin join(Drives({"sdd"}));
  EXPECT_FALSE(join.IsValid());
  EXPECT_TRUE(nas.LogContains("Failed to get system raid info "));
}

// Failures are graded. A refused deactivation is logged and Start still returns true, while a
// space that cannot be found makes Start return false.
TEST_F(OneShotTest, FaultyDriveDeactivateTakesFailedMembersOutAndSurvivesItsOwnFailure) {
  SetMemberState("/dev/sdc5", RAID_DISK_FAILED);
  auto deactivate = std::make_shared<FaultyDriveDeactivate>(pool.uuid);
  ASSERT_TRUE(StepRunner(pool.uuid).RunSteps({deactivate}));
  EXPECT_EQ(MemberState("/dev/sdc5"), 0);
  EXPECT_EQ(deactivate->ToJson()["space_uuid"].asString(), pool.uuid);

  // The run above already made the first call, so the failure is set for the second, the one made
  // by the next step.
  nas.FailCall("ZELOSpaceFaultyDiskDeactivate", 2, 0x0500);
  FaultyDriveDeactivate again(pool.uuid);
  EXPECT_TRUE(again.Start());
  EXPECT_TRUE(nas.LogContains("failed to deactivate drive from space [/dev/vg1]"));

  FaultyDriveDeactivate gone("no-such-space");
  EXPECT_FALSE(gone.Start());
  EXPECT_TRUE(nas.LogContains("invalid space info entity for [no-such-space]"));
  Json::Value empty;
  empty["space_uuid"] = "";
  FaultyDriveDeactivate loaded;
  // FromJson checks the shape and accepts the value; IsValid rejects it afterwards. An invalid
  // step then writes null JSON, so it cannot be journaled as if it were usable.
  ASSERT_TRUE(loaded.FromJson(empty));
  EXPECT_FALSE(loaded.IsValid());
  EXPECT_TRUE(loaded.ToJson().isNull());
}

// Start notes which arrays it set growing, and the JSON carries that list. A restarted step
// therefore knows what to wait for without asking for the growth a second time.
TEST_F(OneShotTest, RaidUnallocatedGrowthJournalsItsArraysAndKeepsWaitingAfterARestart) {
  SetArrayField("expansible", true);
  auto grow = std::make_shared<ExpandRaidUnallocated>(pool.uuid);
  ASSERT_TRUE(grow->Start());
  ASSERT_EQ(grow->raidList.size(), 1u);
  EXPECT_EQ(grow->ToJson()["raid_list"][0]["dev_path"].asString(), "/dev/md2");
  // Holds the resize open. While the array can still grow the step is no success, and the rebuilt
  // step below meets work that is under way.
  HoldBusy("resize");
  EXPECT_FALSE(grow->IsSuccess()) << "the array can still grow";

  auto resumed = Rebuilt(*grow);
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(resumed->IsStarted()) << "a journaled array still grows";
  auto record = NewProgress();
  zelo::sim::ResetCallCounts();
  ASSERT_TRUE(StepRunner(pool.uuid).RunSteps({resumed}, record.get()));
  // The resumed step waits and does not start another growth. The wait ends with the array no
  // longer expansible, which is the state that makes the step a success.
  EXPECT_EQ(Calls("SpaceRAIDUnallocatedExpand"), 0);
  EXPECT_EQ(record->building_step, 20);
  EXPECT_STREQ(QLIBCSzListGet(record->devices, 0), "/dev/md2");
  EXPECT_FALSE(Array()["expansible"].asBool());
}

TEST_F(OneShotTest, RaidUnallocatedGrowthWithNothingToGrowIsDoneAtOnce) {
  auto grow = std::make_shared<ExpandRaidUnallocated>(pool.uuid);
  auto record = NewProgress();
  // An entry left by an earlier step. With no array to grow the list must end up empty, not keep
  // showing a device this step has nothing to do with.
  QLIBCSzListPush(&record->devices, "/dev/old");
  ASSERT_TRUE(StepRunner(pool.uuid).RunSteps({grow}, record.get()));
  EXPECT_TRUE(grow->raidList.empty());
  EXPECT_EQ(QLIBCSzListCount(record->devices), 0);
}

// The same object is started twice. The first call is refused and Start fails, then a second Start
// succeeds, so a failed attempt does not spoil the step. The crash afterwards fails the wait.
TEST_F(OneShotTest, RaidUnallocatedGrowthFailures) {
  nas.FailCall("SpaceRAIDUnallocatedExpand", 1, 0x0500);
  ExpandRaidUnallocated grow(pool.uuid);
  EXPECT_FALSE(grow.Start());
  EXPECT_TRUE(nas.LogContains("failed to expand raid unallocated for [/dev/vg1]"));
  SetArrayField("expansible", true);
  ASSERT_TRUE(grow.Start());
  CrashOnWait("md2");
  EXPECT_FALSE(grow.Wait());
  EXPECT_TRUE(nas.LogContains("[/dev/md2] is crashed, abort waiting"));
}

TEST_F(OneShotTest, RaidUnallocatedGrowthOfASpaceThatVanishedIsNoSuccess) {
  ExpandRaidUnallocated grow(pool.uuid);
  // Succeeds with nothing to grow, so the list of arrays stays empty. That emptiness must not pass
  // for success once the space is gone, because IsSuccess looks the space up again.
  ASSERT_TRUE(grow.Start());
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& s : w["spaces"]) {
      if (s["uuid"].asString() == pool.uuid) s["uuid"] = "renamed";
    }
  });
  EXPECT_FALSE(grow.IsSuccess());
  EXPECT_TRUE(nas.LogContains("invalid space for [" + pool.uuid + "]"));
}

// The flag decides whether the logical volume grows along with the volume group. It is journaled
// and has no default: JSON without expand_lv is refused.
TEST_F(OneShotTest, LvmGrowthNeedsAVolumeGroupAndKeepsItsFlag) {
  auto lvm = std::make_shared<ExpandLVMUnallocated>(pool.uuid, true);
  ASSERT_TRUE(StepRunner(pool.uuid).RunSteps({lvm}));
  const Json::Value world = nas.World();
  // Starts as false so that a space missing from the list fails the expectation instead of passing
  // unnoticed.
  bool grown = false;
  for (const Json::Value& s : world["spaces"]) {
    if (s["uuid"].asString() == pool.uuid) grown = s["vg"]["grown"].asBool() && s["vg"]["lv_grown"].asBool();
  }
  EXPECT_TRUE(grown);
  EXPECT_TRUE(nas.LogContains("[Info] Success Dump map file"));
  Json::Value data = ExpandLVMUnallocated(pool.uuid, false).ToJson();
  EXPECT_FALSE(data["expand_lv"].asBool());
  data.removeMember("expand_lv");
  EXPECT_FALSE(ExpandLVMUnallocated().FromJson(data));

  // The lambda is called on the spot to build the argument, a JSON object whose null vg leaves the
  // space without a volume group.
  nas.SetSpace(pool.path, [] {
    Json::Value f;
    f["vg"] = Json::Value();
    return f;
  }());
  ExpandLVMUnallocated noVg(pool.uuid, true);
  zelo::sim::ResetCallCounts();
  // No volume group means no work, not an error: Start returns true without calling the platform.
  // IsStarted stays false, since nothing was begun.
  EXPECT_TRUE(noVg.Start());
  EXPECT_EQ(Calls("SpaceLVMUnallocatedExpand"), 0);
  EXPECT_FALSE(noVg.IsStarted());
}

// The started flag lives in the object alone, so a rebuilt step runs the resize again. That is the
// price of not journaling it, and the resize has to bear being repeated.
TEST_F(OneShotTest, VirtualSpaceResizeRunsAgainWhenRebuiltAndLogsTheReferencePath) {
  auto resize = std::make_shared<VirtualSpaceResize>(pool.uuid);
  ASSERT_TRUE(StepRunner(pool.uuid).RunSteps({resize}));
  EXPECT_EQ(nas.Events("vspace_resize").size(), 1u);
  auto resumed = Rebuilt(*resize);
  EXPECT_FALSE(resumed->IsStarted()) << "the started flag is not journaled";
  // The first resize came from the run above, so the second call is the one the rebuilt step
  // makes.
  nas.FailCall("ZELOVSpaceResizeAll", 2, 0x0500);
  EXPECT_FALSE(resumed->Start());
  EXPECT_TRUE(nas.LogContains("failed to resize virtual space for [/dev/vg1]"));
}

// Steps named by a volume path take validity from that path, whether it comes from the constructor
// or from JSON. The conversion goes further and reads the volume's present state to tell whether
// it is done.
TEST_F(OneShotTest, VolumePathStepsRulesAndTheConversionReadFromTheVolume) {
  EXPECT_FALSE(ExpandFsUnallocated("").IsValid());
  Json::Value data = ExpandFsUnallocated("/volume1").ToJson();
  EXPECT_EQ(data["volume_path"].asString(), "/volume1");
  Json::Value empty;
  empty["volume_path"] = "";
  ExpandFsUnallocated loaded;
  ASSERT_TRUE(loaded.FromJson(empty));
  EXPECT_FALSE(loaded.IsValid());

  // /volume1 lives in the pool /dev/vg1: the conversion counts as done without a call.
  auto convert = std::make_shared<TransferSingleZQVToPool>("/volume1");
  EXPECT_TRUE(convert->IsDone());
  EXPECT_TRUE(convert->IsSuccess());
  std::string text;
  ASSERT_TRUE(convert->GetDesc(text));
  EXPECT_EQ(text, "convert single zqv (/volume1) to multiple");
  // No space can be found for this path, so the conversion is no success. Both the failed lookup
  // and the failed conversion leave a log entry.
  TransferSingleZQVToPool missing("/volume9");
  EXPECT_FALSE(missing.IsSuccess());
  EXPECT_TRUE(nas.LogContains("failed get space for [/volume9]"));
  EXPECT_TRUE(nas.LogContains("failed to transfer single zqv pool to multiple"));
}

// A file system that cannot grow is logged and the executor moves on. The single vspace_resize
// event proves that the second step was reached.
TEST_F(OneShotTest, FileSystemGrowthThatFailsDoesNotStopTheTask) {
  auto fs = std::make_shared<ExpandFsUnallocated>("/volume1");
  auto next = std::make_shared<VirtualSpaceResize>(pool.uuid);
  auto record = NewProgress();
  QLIBCSzListPush(&record->devices, "/dev/md2");
  ASSERT_TRUE(StepRunner(pool.uuid).RunSteps({fs, next}, record.get()));
  EXPECT_TRUE(nas.LogContains("failed to expand fs for [/volume1]"));
  EXPECT_EQ(record->building_step, 7);
  EXPECT_EQ(QLIBCSzListCount(record->devices), 0);
  EXPECT_EQ(nas.Events("vspace_resize").size(), 1u);
}

// Stricter than the file system growth: the same kind of failure here makes RunSteps return false,
// so steps placed after it would not run.
TEST_F(OneShotTest, ChildVolumeGrowthFailureStopsTheTask) {
  auto child = std::make_shared<ExpandChildVolumeUnallocated>(pool.uuid);
  EXPECT_FALSE(StepRunner(pool.uuid).RunSteps({child}));
  EXPECT_TRUE(nas.LogContains("failed to expand child volume unallocated for [/dev/vg1]"));
}

}  // namespace
