// The md RAID member sub-tasks against the simulated NAS: each runs through the engine's
// executor, and a resumed one finds out from the array whether it began and whether it ended.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "task/subtask/migrate_raid1_to_2dev.h"
#include "task/subtask/migrate_raid5_to_raid6.h"
#include "task/subtask/raid_disk_replace.h"
#include "task/subtask/raid_expand.h"
#include "task/subtask/raid_failed_part_replace.h"
#include "task/subtask/raid_repair.h"
#include "task/subtask/subtask_fixture.h"

using zelo::test::Rebuilt;
using zelo::test::ReloadJournal;
using zelo::test::StepRunner;
using zelo::test::SubTaskTest;

namespace {

// Holds the starting states the md tests share. Degrade changes the array, while Repair builds
// nothing but the step, so a test calls Degrade first and then decides when the partition is
// really added by calling Start or RunSteps.
class MdRaidSubTaskTest : public SubTaskTest {
 protected:
  // md2 lost sdc5: a degraded RAID 5 array waiting for a repair.
  void Degrade() const { SetMemberState("/dev/sdc5", RAID_DISK_FAILED); }
  // A new step comes back on each call, so a test that follows one repair through several stages
  // has to keep the pointer. The shared pointer is the form RunSteps takes its steps in.
  std::shared_ptr<RaidRepair> Repair(const std::vector<std::string>& parts = {"/dev/sdd5"}) const {
    return std::make_shared<RaidRepair>(Space(), Raid(), Parts(parts));
  }
};

// Drives one repair by hand, without the executor, to show where its answers differ: started is
// true as soon as the partition is in, done and success are true after the wait.
TEST_F(MdRaidSubTaskTest, RepairAddsThePartitionWaitsForTheRebuildAndSucceeds) {
  Degrade();
  auto repair = Repair();
  ASSERT_TRUE(repair->IsValid());
  EXPECT_FALSE(repair->IsStarted());
  EXPECT_FALSE(repair->IsDone());
  ASSERT_TRUE(repair->Start());
  // Start returns once the partition has been added and does not sit out the rebuild. The member
  // therefore reads REBUILD here and turns NORMAL during Wait.
  EXPECT_EQ(MemberState("/dev/sdd5"), RAID_DISK_REBUILD);
  EXPECT_TRUE(repair->IsStarted());
  EXPECT_FALSE(repair->IsSuccess()) << "a rebuilding member is not normal yet";
  ASSERT_TRUE(repair->Wait());
  EXPECT_TRUE(repair->IsDone());
  EXPECT_TRUE(repair->IsSuccess());
  EXPECT_EQ(MemberState("/dev/sdd5"), RAID_DISK_NORMAL);
  std::string text;
  ASSERT_TRUE(repair->GetDesc(text));
  EXPECT_EQ(text, "repair (/dev/md2) with (/dev/sdd5)");
}

TEST_F(MdRaidSubTaskTest, StatusPollsAloneBringTheRebuildToItsEnd) {
  Degrade();
  auto repair = Repair();
  ASSERT_TRUE(repair->Start());
  // Counts the polls answered with false. Three of them raise polls to 3, and the fourth call
  // returns true and ends the loop before another increment. The limit of 10 stops the loop if the
  // rebuild never ends.
  int polls = 0;
  while (!repair->IsDone() && polls < 10) ++polls;
  EXPECT_EQ(polls, 3) << "three virtual steps by default";
  EXPECT_TRUE(repair->IsSuccess());
}

// Runs the repair through the executor with a progress record and compares the record in memory
// with the build file, which must show the same step and count.
TEST_F(MdRaidSubTaskTest, WaitWritesStepMdDeviceAndFinishedCountIntoTheProgressRecord) {
  Degrade();
  auto record = NewProgress();
  // Starts at 1 so that the final 2 proves the step adds to the count. From 0, a step that simply
  // wrote 1 would look the same.
  record->finished_steps = 1;
  // A leftover entry from earlier work. The file must end up with /dev/md2 as its one device, so
  // the list has to be replaced and not appended to.
  QLIBCSzListPush(&record->devices, "/dev/sdd");
  StepRunner runner(pool.uuid);
  ASSERT_TRUE(runner.RunSteps({Repair()}, record.get()));
  EXPECT_EQ(record->building_step, 4);
  EXPECT_EQ(record->finished_steps, 2);
  Json::Value file = BuildFile();
  EXPECT_EQ(file["step"].asInt(), 4);
  EXPECT_EQ(file["finished"].asInt(), 2);
  ASSERT_EQ(file["devices"].size(), 1u);
  EXPECT_EQ(file["devices"][0].asString(), "/dev/md2");
}

// Covers a restart in the middle of a rebuild. The partition is already in the array, so the
// executor has to skip Start and go straight to the wait.
TEST_F(MdRaidSubTaskTest, ResumedStartedRepairWaitsWithoutAddingAgain) {
  Degrade();
  auto first = Repair();
  ASSERT_TRUE(first->Start());
  // Keeps md2 recovering while the step is rebuilt from its JSON, so the resumed step meets
  // unfinished work and has something to wait for.
  HoldBusy("recover");
  auto resumed = Rebuilt(*first);
  ASSERT_TRUE(resumed);
  // The first step has already made its addition. Without this reset that call would be counted
  // against the resumed step, which is expected to make none.
  zelo::sim::ResetCallCounts();
  auto record = NewProgress();
  StepRunner runner(pool.uuid);
  ASSERT_TRUE(runner.RunSteps({resumed}, record.get()));
  EXPECT_EQ(Calls("ZELOSpaceRAIDAddDisk"), 0);
  EXPECT_EQ(Calls("RAIDRebuildingWait"), 1);
  EXPECT_EQ(record->finished_steps, 1);
  EXPECT_EQ(MemberState("/dev/sdd5"), RAID_DISK_NORMAL);
}

// The counterpart of the restart during a rebuild: here the wait has ended before the step is
// rebuilt, so the array already shows the final state and the executor makes neither call.
TEST_F(MdRaidSubTaskTest, ResumedRepairWhoseRebuildEndedIsNeitherStartedNorWaited) {
  Degrade();
  auto first = Repair();
  ASSERT_TRUE(first->Start());
  ASSERT_TRUE(first->Wait());
  auto resumed = Rebuilt(*first);
  zelo::sim::ResetCallCounts();
  StepRunner runner(pool.uuid);
  ASSERT_TRUE(runner.RunSteps({resumed}));
  EXPECT_EQ(Calls("ZELOSpaceRAIDAddDisk"), 0);
  EXPECT_EQ(Calls("RAIDRebuildingWait"), 0);
}

// Uses a real process death instead of a copied object. The child dies inside its wait, and the
// parent then has nothing but the journal and the simulated array to continue from.
TEST_F(MdRaidSubTaskTest, JournalOfAStartedRepairRebuildsTheSameStep) {
  Degrade();
  StepRunner runner(pool.uuid);
  // The child ends at its first rebuilding wait. By then Start has added the partition, which is
  // the state the parent must recognise as started.
  nas.ExitAt("RAIDRebuildingWait", 1);
  pid_t pid = fork();
  // Exit code 1 is reached just when RunSteps returns, so it cannot be mistaken for the expected
  // 9. _exit leaves without running the exit handlers the child inherited from the test process.
  if (pid == 0) {
    runner.RunSteps({Repair({"/dev/sdd5"})});
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The parent is about to wait for the same rebuild itself, so the planned exit has to be
  // withdrawn first, or it could end the test process.
  nas.ClearFaults();
  ASSERT_EQ(WEXITSTATUS(status), 9);
  auto steps = ReloadJournal(pool.uuid);
  ASSERT_EQ(steps.size(), 1u);
  ASSERT_TRUE(steps[0]);
  EXPECT_EQ(steps[0]->GetSubTaskType(), SPACE_SUBTASK_RAID_REPAIR);
  // The child did the adding, yet this step, loaded in the parent, reads as started. The answer
  // comes from the array and not from a flag held in the dead process.
  EXPECT_TRUE(steps[0]->IsStarted());
  zelo::sim::ResetCallCounts();
  StepRunner resumed(pool.uuid);
  ASSERT_TRUE(resumed.RunSteps({steps[0]}));
  EXPECT_EQ(Calls("ZELOSpaceRAIDAddDisk"), 0);
  EXPECT_EQ(MemberState("/dev/sdd5"), RAID_DISK_NORMAL);
}

// Takes away one ingredient at a time: everything, then the array, then the space, then a proper
// partition. Each gap alone is enough to make the step invalid.
TEST_F(MdRaidSubTaskTest, ValidityNeedsSpaceArrayAndPartitions) {
  EXPECT_FALSE(RaidRepair().IsValid());
  EXPECT_FALSE(RaidRepair(Space(), Raid("/dev/md9"), Parts({"/dev/sdd5"})).IsValid());
  EXPECT_FALSE(RaidRepair(std::make_shared<SpaceInfoEntity>("no-such-uuid"), Raid(), Parts({"/dev/sdd5"})).IsValid());
  EXPECT_FALSE(RaidRepair(Space(), Raid(), Parts({"/dev/sdd"})).IsValid()) << "a whole drive is no partition";
  // An invalid step refuses all its work without side effects: the JSON is null, Start and Wait
  // return false, and GetDesc leaves the caller's string as it was.
  RaidRepair invalid;
  EXPECT_TRUE(invalid.ToJson().isNull());
  std::string text = "kept";
  EXPECT_FALSE(invalid.GetDesc(text));
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(invalid.Start());
  EXPECT_FALSE(invalid.Wait());
}

// Separates two kinds of bad journal data. A wrong JSON shape fails in FromJson, while well-formed
// data about a drive that is no longer there loads and then fails IsValid, so a caller has to
// check both.
TEST_F(MdRaidSubTaskTest, FromJsonChecksTheShapeAndLeavesLostDrivesToValidity) {
  auto repair = Repair();
  Json::Value data = repair->ToJson();
  Json::Value wrong = data;
  wrong["partitions"] = Json::Value(Json::objectValue);
  RaidRepair a;
  EXPECT_FALSE(a.FromJson(wrong));
  // Changes the serial of sdd after the JSON was written. The name sdd still exists, but the
  // journaled partition no longer finds its drive, so the drive's name alone does not decide the
  // match.
  nas.Mutate([](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      if (d["name"].asString() == "sdd") d["serial"] = "GONE";
    }
  });
  RaidRepair b;
  EXPECT_TRUE(b.FromJson(data));
  EXPECT_FALSE(b.IsValid());
}

// One row of the fast repair table: the array level and the scrubbing setting go in, and the two
// flags say which preparation calls Start is expected to make.
struct FastRepairCase {
  const char* name;
  _tag_raid_type_ level;
  int autoScrubbing;
  bool rmwCalls;
  bool hintCalls;
};
// GoogleTest finds this overload through the argument's namespace, so it must stay beside the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const FastRepairCase& c, std::ostream* os) { *os << c.name; }

class FastRepairTest : public MdRaidSubTaskTest, public ::testing::WithParamInterface<FastRepairCase> {};

// Two conditions are at work. The RMW calls depend on the level, the resync call on level and
// setting together. For example, raid5_no_scrub expects one RAIDEnableRMW, one RAIDAllowRMWRemove
// and no RAIDEnableFastRequestedResync.
TEST_P(FastRepairTest, PreparesParityArraysOnlyAndFeedsHints) {
  const FastRepairCase& c = GetParam();
  SetArrayField("level", c.level);
  nas.Mutate([&](Json::Value& w) { w["settings"]["fast_repair_auto_scrubbing"] = c.autoScrubbing; });
  Degrade();
  auto repair = Repair();
  repair->fastRepair = true;
  zelo::sim::ResetCallCounts();
  ASSERT_TRUE(repair->Start());
  EXPECT_EQ(Calls("RAIDEnableRMW"), c.rmwCalls ? 1 : 0);
  EXPECT_EQ(Calls("RAIDAllowRMWRemove"), c.rmwCalls ? 1 : 0);
  EXPECT_EQ(Calls("RAIDEnableFastRequestedResync"), c.hintCalls ? 1 : 0);
  // Expected in all four rows, even for raid1, where none of the preparation calls are made. The
  // hints do not depend on the level or on the scrubbing setting.
  EXPECT_EQ(nas.Events("fast_repair_hints").size(), 1u);
  EXPECT_EQ(Array()["requested_resync"].asBool(), c.hintCalls);
}

// The raid1 row keeps scrubbing on, so its missing calls can be put down to the level alone. Test
// names may hold just letters, digits and underscores, which the case names must respect.
INSTANTIATE_TEST_SUITE_P(Levels, FastRepairTest,
                         ::testing::Values(FastRepairCase{"raid1", RAID_TYPE_1, 1, false, false},
                                           FastRepairCase{"raid5_no_scrub", RAID_TYPE_5, 0, true, false},
                                           FastRepairCase{"raid5_scrub", RAID_TYPE_5, 1, true, true},
                                           FastRepairCase{"raid6_scrub", RAID_TYPE_6, 1, true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// Start may undo just what it changed itself. The first half fails with the hints off beforehand,
// the second with them already on.
TEST_F(MdRaidSubTaskTest, FailedAdditionSwitchesHintsOffAgainOnlyWhenTheyWereSwitchedOn) {
  nas.Mutate([](Json::Value& w) { w["settings"]["fast_repair_auto_scrubbing"] = 1; });
  Degrade();
  nas.FailCall("ZELOSpaceRAIDAddDisk", 1, 0x2E00);
  auto repair = Repair();
  repair->fastRepair = true;
  zelo::sim::ResetCallCounts();
  EXPECT_FALSE(repair->Start());
  EXPECT_TRUE(nas.LogContains("Failed to add disk into RAID: [/dev/md2] within space [/dev/vg1]"));
  // Two calls: one switches the hints on before the addition, the other switches them off after it
  // failed. The array must then read false again.
  EXPECT_EQ(Calls("RAIDEnableFastRequestedResync"), 2);
  EXPECT_FALSE(Array()["requested_resync"].asBool());

  // Hints already on: switching them on changes nothing, so they stay on.
  SetArrayField("requested_resync", true);
  // The step's first Start already used up one addition, so the failure is set for the second one.
  nas.FailCall("ZELOSpaceRAIDAddDisk", 2, 0x2E00);
  zelo::sim::ResetCallCounts();
  EXPECT_FALSE(repair->Start());
  // A single call, the attempt to switch on. Since that changed nothing, no second call follows,
  // and a setting that was there before the repair survives its failure.
  EXPECT_EQ(Calls("RAIDEnableFastRequestedResync"), 1);
  EXPECT_TRUE(Array()["requested_resync"].asBool());
}

// The RMW preparation comes before the addition. When it fails, Start gives up with the array
// untouched, which the member state 0 (not in the array) confirms.
TEST_F(MdRaidSubTaskTest, FastRepairStopsWhenRmwCannotBeSwitchedOff) {
  Degrade();
  nas.FailCall("RAIDEnableRMW", 1, 0x0500);
  auto repair = Repair();
  repair->fastRepair = true;
  EXPECT_FALSE(repair->Start());
  EXPECT_TRUE(nas.LogContains("failed disable rmw on /dev/md2"));
  EXPECT_EQ(MemberState("/dev/sdd5"), 0);
}

// A successful Start says nothing about the outcome. The crash is set up after it, so it strikes
// during Wait, which must return false instead of waiting on.
TEST_F(MdRaidSubTaskTest, CrashDuringTheWaitFailsIt) {
  Degrade();
  auto repair = Repair();
  ASSERT_TRUE(repair->Start());
  CrashOnWait("md2");
  EXPECT_FALSE(repair->Wait());
  EXPECT_TRUE(nas.LogContains("[/dev/md2] is crashed, abort waiting"));
}

// The array is held in recovery, so a readable status would answer "not done". IsDone turns true
// purely because the read fails, which keeps a poll loop from running forever; the log entry tells
// this apart from a real end.
TEST_F(MdRaidSubTaskTest, UnreadableSyncStatusCountsAsTheEndOfTheWork) {
  Degrade();
  auto repair = Repair();
  ASSERT_TRUE(repair->Start());
  HoldBusy("recover");
  nas.FailEvery("RAIDSyncStatusGet", 0x0500);
  EXPECT_TRUE(repair->IsDone());
  EXPECT_TRUE(nas.LogContains("failed to get raid sync status for [/dev/md2] "));
  // The expected path is spelled through a relative include, so a change in how the header is
  // included can break this line although the behaviour stays the same.
  EXPECT_TRUE(nas.LogContains("task/subtask/../../util/raid_utils.h"));
}

// Switches the array between actions to show that IsDone looks at the kind of work and not merely
// at whether the array is busy. It goes back to reshape before Wait so that there is real work to
// sit out.
TEST_F(MdRaidSubTaskTest, ExpandAddsPartitionsRaisesTheCountAndWaitsOutTheReshape) {
  auto expand = std::make_shared<RaidExpand>(Space(), Raid(), Parts({"/dev/sdd5", "/dev/sde5"}));
  ASSERT_TRUE(expand->Start());
  // The two new partitions raise the designed count from 3 to 5, and that change starts the
  // reshape.
  EXPECT_EQ(Array()["designed"].asInt(), 5);
  EXPECT_EQ(Array()["sync"]["action"].asString(), "reshape");
  HoldBusy("reshape");
  EXPECT_FALSE(expand->IsDone()) << "a RAID 5 array reshapes (code 4)";
  HoldBusy("recover");
  EXPECT_TRUE(expand->IsDone()) << "a rebuild is not what a RAID 5 expansion waits for";
  HoldBusy("reshape");
  ASSERT_TRUE(expand->Wait());
  EXPECT_TRUE(expand->IsSuccess());
  std::string text;
  ASSERT_TRUE(expand->GetDesc(text));
  EXPECT_EQ(text, "expand (/dev/md2) with (/dev/sdd5 /dev/sde5)");
  EXPECT_FALSE(expand->IsOneShot());
}

// A process that died between adding the spare and raising the count left a spare that no
// wait would ever turn into a member: the step is not started, and starting it again raises
// the count without adding the partition twice.
TEST_F(MdRaidSubTaskTest, ExpandThatStoppedBeforeTheCountChangeIsStartedAgain) {
  // Just the first count change fails. The addition before it has gone through, so sdd5 stays
  // behind as a spare, and the second Start gets past this point.
  nas.FailCall("RAIDDevCountChange", 1, 0x0500);
  auto expand = std::make_shared<RaidExpand>(Space(), Raid(), Parts({"/dev/sdd5"}));
  EXPECT_FALSE(expand->Start());
  EXPECT_TRUE(nas.LogContains("Failed to change disk count (1) of RAID [/dev/md2]"));
  EXPECT_EQ(MemberState("/dev/sdd5"), RAID_DISK_SPARE);
  EXPECT_FALSE(expand->IsStarted());
  ASSERT_TRUE(expand->Start());
  EXPECT_TRUE(expand->IsStarted());
  ASSERT_TRUE(expand->Wait());
  EXPECT_TRUE(expand->IsSuccess());
  EXPECT_EQ(MemberState("/dev/sdd5"), RAID_DISK_NORMAL);
}

// The path for a healthy member: its content is copied to the new partition, after which the old
// one is no longer in the array and the block record names the new one.
TEST_F(MdRaidSubTaskTest, ReplaceCopiesANormalMemberAndUpdatesTheBlockRecord) {
  auto replace = std::make_shared<RaidDiskReplace>(Space(), Raid(), PartitionEntity("/dev/sdb5"),
                                                   PartitionEntity("/dev/sdd5"));
  EXPECT_TRUE(replace->CanDoRepalce());
  StepRunner runner(pool.uuid);
  ASSERT_TRUE(runner.RunSteps({replace}));
  EXPECT_EQ(MemberState("/dev/sdd5"), RAID_DISK_NORMAL);
  EXPECT_EQ(MemberState("/dev/sdb5"), 0) << "the copied member leaves the array";
  auto blocks = nas.Events("zelo_block_update");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]["devices"][0].asString(), "/dev/sdd5");
  std::string text;
  ASSERT_TRUE(replace->GetDesc(text));
  EXPECT_EQ(text, "replace (/dev/sdb5) in (/dev/md2) with (/dev/sdd5)");
}

// A failed member takes the other path: no RAIDDiskReplace call, one plain addition and no block
// record event. The state is set before the step is built and run, and it decides the path.
TEST_F(MdRaidSubTaskTest, ReplaceOfAFailedMemberAddsTheNewPartInstead) {
  SetMemberState("/dev/sdb5", RAID_DISK_FAILED);
  auto replace = std::make_shared<RaidDiskReplace>(Space(), Raid(), PartitionEntity("/dev/sdb5"),
                                                   PartitionEntity("/dev/sdd5"));
  zelo::sim::ResetCallCounts();
  StepRunner runner(pool.uuid);
  ASSERT_TRUE(runner.RunSteps({replace}));
  EXPECT_EQ(Calls("RAIDDiskReplace"), 0);
  EXPECT_EQ(Calls("ZELOSpaceRAIDAddDisk"), 1);
  EXPECT_TRUE(nas.Events("zelo_block_update").empty());
  EXPECT_EQ(MemberState("/dev/sdd5"), RAID_DISK_NORMAL);
}

// Unlike the copying replacement, the old partition stays listed in the array as FAILED instead of
// dropping to state 0. The new one then rebuilds as in a repair.
TEST_F(MdRaidSubTaskTest, FailedPartReplaceMarksTheMemberFailedThenAdds) {
  auto replace = std::make_shared<RaidFailedPartReplace>(Space(), Raid(), PartitionEntity("/dev/sdb5"),
                                                         PartitionEntity("/dev/sdd5"));
  StepRunner runner(pool.uuid);
  ASSERT_TRUE(runner.RunSteps({replace}));
  EXPECT_EQ(MemberState("/dev/sdb5"), RAID_DISK_FAILED);
  EXPECT_EQ(MemberState("/dev/sdd5"), RAID_DISK_NORMAL);
  EXPECT_EQ(replace->GetSubTaskType(), SPACE_SUBTASK_RAID_FAILED_PART_REPLACE);
  std::string text;
  ASSERT_TRUE(replace->GetDesc(text));
  EXPECT_EQ(text, "replace failed (/dev/sdb5) in (/dev/md2) with (/dev/sdd5)");
}

// Start has two parts, the marking and the addition. This is the state left by a process that died
// between them: IsStarted is still false because the new partition is missing, so Start runs again
// and must tolerate the mark.
TEST_F(MdRaidSubTaskTest, FailedPartReplaceResumedAfterTheMarkingSkipsItAndAdds) {
  SetMemberState("/dev/sdb5", RAID_DISK_FAILED);
  auto replace = std::make_shared<RaidFailedPartReplace>(Space(), Raid(), PartitionEntity("/dev/sdb5"),
                                                         PartitionEntity("/dev/sdd5"));
  EXPECT_FALSE(replace->IsStarted());
  zelo::sim::ResetCallCounts();
  ASSERT_TRUE(replace->Start());
  EXPECT_EQ(Calls("ZELOStgCoreRAIDSetPartFail"), 0);
  EXPECT_TRUE(nas.LogContains("Partition [/dev/sdb5] is already failed/removed, skip setting failed"));
  EXPECT_EQ(MemberState("/dev/sdd5"), RAID_DISK_REBUILD);
}

// Both replacement steps write identical JSON, as the round trip through RaidDiskReplace shows.
// The data alone therefore cannot tell which of the two to build.
TEST_F(MdRaidSubTaskTest, ReplaceJsonKeepsBothPartsAndFailedPartReplaceReadsTheSameKeys) {
  RaidFailedPartReplace replace(Space(), Raid(), PartitionEntity("/dev/sdb5"), PartitionEntity("/dev/sdd5"));
  Json::Value data = replace.ToJson();
  ASSERT_TRUE(data["replaced_part"].isObject());
  EXPECT_EQ(data["replaced_part"]["part_no"].asInt(), 5);
  // A partition is journaled as its number plus its drive's serial. Here sdd5 becomes part 5 or
  // sdb5 likewise, each with its own drive, and SIM1003 belongs to sdd.
  EXPECT_EQ(data["new_part"]["disk"]["serial"].asString(), "SIM1003");
  RaidDiskReplace asPlain;
  ASSERT_TRUE(asPlain.FromJson(data));
  EXPECT_EQ(asPlain.ToJson(), data);
  Json::Value missing = data;
  missing.removeMember("new_part");
  EXPECT_FALSE(RaidFailedPartReplace().FromJson(missing));
}

class Raid1MigrationTest : public MdRaidSubTaskTest {
 protected:
  // md3: a single-device RAID 1 array on sdd5.
  void SetUp() override {
    // The base fixture goes first because md3 is added to the simulated NAS it prepares, next to
    // the existing md2.
    MdRaidSubTaskTest::SetUp();
    AddRaid1("md3", {"/dev/sdd5"});
  }
};

TEST_F(Raid1MigrationTest, SingleDeviceArrayBecomesTwoDevicesAndCountsAsALongStepOnlyBefore) {
  auto migrate = std::make_shared<MigrateRaid1To2Dev>(Space(), Raid("/dev/md3"), PartitionEntity("/dev/sde5"));
  // The answer is worked out from the designed count, 1 before the migration and 2 after it. The
  // same object therefore changes from long step to one-shot, and code that counts long steps gets
  // a different result depending on when it asks.
  EXPECT_FALSE(migrate->IsOneShot()) << "one designed device: a long step";
  auto record = NewProgress();
  StepRunner runner(pool.uuid);
  ASSERT_TRUE(runner.RunSteps({migrate}, record.get()));
  EXPECT_EQ(Array("md3")["designed"].asInt(), 2);
  EXPECT_EQ(MemberState("/dev/sde5", "md3"), RAID_DISK_NORMAL);
  EXPECT_TRUE(migrate->IsOneShot()) << "the refreshed record shows two designed devices";
  std::string text;
  ASSERT_TRUE(migrate->GetDesc(text));
  EXPECT_EQ(text, "migrate to 2 dev raid1 for (/dev/md3) with (/dev/sde5)");
}

// When the platform call is refused, Start itself returns false, so a caller learns of the failure
// without waiting.
TEST_F(Raid1MigrationTest, RefusedMigrationIsLogged) {
  nas.FailCall("ZELOSpaceMigrateRAID1To2Dev", 1, 0x0500);
  MigrateRaid1To2Dev migrate(Space(), Raid("/dev/md3"), PartitionEntity("/dev/sde5"));
  EXPECT_FALSE(migrate.Start());
  EXPECT_TRUE(nas.LogContains("Failed to migrate '/dev/md3' from RAID 1 to RAID 5"));
}

// Normal members are not enough here. Success also needs the array to read RAID 6, which happens
// once the reshape is through, so the level is the deciding evidence.
TEST_F(MdRaidSubTaskTest, Raid5ToRaid6SucceedsOnlyOnceTheArrayReadsRaid6) {
  auto migrate = std::make_shared<MigrateRaid5ToRaid6>(Space(), Raid(), Parts({"/dev/sdd5"}));
  ASSERT_TRUE(migrate->Start());
  // Seen before Wait is called, so the block record is updated within Start and not at the end of
  // the reshape.
  EXPECT_EQ(nas.Events("zelo_block_update").size(), 1u);
  HoldBusy("reshape");
  EXPECT_FALSE(migrate->IsDone());
  // The members are normal while the array still reads RAID 5: not a success.
  SetMemberState("/dev/sdd5", RAID_DISK_NORMAL);
  EXPECT_FALSE(migrate->IsSuccess());
  ASSERT_TRUE(migrate->Wait());
  EXPECT_TRUE(migrate->IsSuccess());
  EXPECT_EQ(Array()["level"].asInt(), RAID_TYPE_6);
}

// The block record update belongs to Start: when it fails, the whole Start fails and the executor
// would not go on to wait.
TEST_F(MdRaidSubTaskTest, Raid5ToRaid6StopsWhenTheBlockRecordCannotBeUpdated) {
  nas.FailCall("ZELOSpaceBlockUpdate", 1, 0x0500);
  MigrateRaid5ToRaid6 migrate(Space(), Raid(), Parts({"/dev/sdd5"}));
  EXPECT_FALSE(migrate.Start());
  EXPECT_TRUE(nas.LogContains("Failed to update zeloblock for raid [/dev/md2]"));
}

}  // namespace
