// The hybrid-RAID add-disk planner: decided RAID actions against the plan they yield.
#include "task/zqv_add_disk_planner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "task/subtask/expand_lvm_unallocated.h"
#include "task/subtask/raid_disk_replace.h"
#include "task/subtask/raid_repair.h"
#include "task/subtask/subtask_fixture.h"

using zelo::test::ReloadJournal;
using zelo::test::StepRunner;
using zelo::test::SubTaskTest;

namespace {

// One row of the decision that the planner is made to receive. Decide turns it into JSON, and the
// tests then compare the kinds given here with the step types in the plan, which are a separate
// numbering: kind 4 becomes step 3, while kind 8 happens to become step 8.
struct Decided {
  int kind;
  std::string md;
  std::vector<std::string> partitions;
  // The partition that leaves the array. The rows of kinds 5 and 25 set it; the others pass an
  // empty string.
  std::string replaced;
  // Defaults to 0 so that rows about an existing array can omit it; the row of kind 1, which names
  // no array, gives RAID_TYPE_1.
  int raidType = 0;
};

// Holds the input that the planners read by pointer, so it outlives each planner, which is a local
// of the test body. A test prepares the simulated unit first, then calls Input(), then adjusts
// input_, and last builds the planner.
class PlannerTest : public SubTaskTest {
 protected:
  void SetUp() override {
    SubTaskTest::SetUp();
    // md3: a single-device RAID 1 array of the pool on sda6.
    AddRaid1("md3", {"/dev/sda6"});
  }
  void TearDown() override { FreeInput(); }

  void Decide(const std::vector<Decided>& actions) const {
    nas.Mutate([&](Json::Value& w) {
      // The explicit array type makes Decide({}) store an empty list, meaning "nothing to do",
      // instead of a JSON null.
      Json::Value list(Json::arrayValue);
      for (const auto& a : actions) {
        Json::Value item;
        item["kind"] = a.kind;
        item["md"] = a.md;
        item["raid_type"] = a.raidType;
        item["replaced"] = a.replaced;
        item["partitions"] = Json::Value(Json::arrayValue);
        for (const auto& p : a.partitions) item["partitions"].append(p);
        list.append(item);
      }
      w["decisions"]["ZELOSpaceRAIDActionDecide"] = list;
    });
  }

  // Rebuilds input_ from the space's present record and the named drives, and returns its address.
  // A second call frees the lists behind the first result, so a test must be done with one planner
  // before it asks for the next input.
  const _space_add_disk_input_* Input(const std::vector<std::string>& drives = {"sdd", "sde", "sdf"}) {
    FreeInput();
    ZELOSpaceInfoGetByUUID(pool.uuid.c_str(), &record_);
    // Clears replaced_disk, ha_running and fast_repair as well, which is why the tests set those
    // after Input() and not before.
    input_ = {};
    input_.space = record_;
    input_.disks = QLIBCSzListAlloc(8);
    for (const auto& d : drives) QLIBCSzListPush(&input_.disks, ("/dev/" + d).c_str());
    return &input_;
  }
  // Releases the record through record_ alone, because input_.space is the same pointer. Both
  // pointers are set to null so that the calls from Input() and TearDown can follow one another
  // without a double free.
  void FreeInput() {
    ZELOSpaceInfoFree(record_);
    record_ = nullptr;
    QLIBCSzListFree(input_.disks);
    input_.disks = nullptr;
  }

  // Reduces a plan to its step type numbers in plan order, so that one comparison checks the
  // steps, their count and their sequence.
  static std::vector<int> TypesOf(const TaskPlanner& planner) {
    std::vector<int> types;
    for (const auto& step : planner.GetPlan()) types.push_back(step->GetSubTaskType());
    return types;
  }
  // Makes the space itself the volume /volume7 instead of a pool. It has to run before Input(),
  // which reads the record that the planner will see.
  void MakeSingleVolumeSpace() {
    Json::Value fields;
    fields["ref_type"] = SPACE_REF_VOLUME;
    fields["ref_path"] = "/volume7";
    nas.SetSpace(pool.path, fields);
  }

  _space_add_disk_input_ input_{};
  _space_info_* record_ = nullptr;
};

// An empty decision shows the frame of a plan: steps 1 and 2 open it and 13, 14 and 16 close it.
// The RAID steps of the other tests go between the two groups.
TEST_F(PlannerTest, ExpansionWithoutRaidActionsPlansPreparationAndGrowthOnly) {
  Decide({});
  // The third argument asks for the conversion, which shows up as step 11 on a single-volume
  // space; the fourth asks for the child volume, step 17.
  ZQVAddDiskPlanner planner(Input(), SPACE_TASK_EXPAND_BY_DISK, false, false);
  ASSERT_TRUE(planner.IsValid());
  ASSERT_TRUE(planner.Plan());
  EXPECT_EQ(TypesOf(planner), (std::vector<int>{1, 2, 13, 14, 16}));
}

TEST_F(PlannerTest, ActionsArePlannedKindByKindInTheFixedPassOrder) {
  // The rows are shuffled on purpose, so the plan's order can't come from the list. Between the
  // frame steps there are eleven: 3 twice for the two rows of kind 4, 6, 7 and 8 for the one of
  // kind 9, and one each for kinds 1, 5, 6, 8, 10 and 25. That leaves none for the unknown kind
  // 77.
  Decide({{1, "", {"/dev/sde5", "/dev/sdf5"}, "", RAID_TYPE_1},
          {6, "/dev/md2", {"/dev/sdd5"}, ""},
          {10, "/dev/md2", {"/dev/sdd5"}, ""},
          {9, "/dev/md3", {"/dev/sdd5", "/dev/sde5", "/dev/sdf5"}, ""},
          {8, "/dev/md2", {"/dev/sde5"}, ""},
          {5, "/dev/md2", {"/dev/sdd5"}, "/dev/sdb5"},
          {25, "/dev/md2", {"/dev/sde5"}, "/dev/sdc5"},
          {4, "/dev/md2", {"/dev/sdf5"}, ""},
          {4, "/dev/md3", {"/dev/sde5"}, ""},
          {77, "/dev/md2", {"/dev/sdd5"}, ""}});
  ZQVAddDiskPlanner planner(Input(), SPACE_TASK_EXPAND_BY_DISK, false, false);
  ASSERT_TRUE(planner.Plan());
  EXPECT_EQ(TypesOf(planner), (std::vector<int>{1, 2, 3, 3, 5, 4, 8, 6, 7, 8, 9, 8, 10, 13, 14, 16}));
  // The two repairs keep the order of the action list.
  auto first = std::static_pointer_cast<RaidRepair>(planner.GetPlan()[2]);
  EXPECT_EQ(first->raid->devPath, "/dev/md2");
}

// md3 starts with one device. The first partition, sdd5, makes it two, the level then changes to
// RAID 5, and sde5 and sdf5 are added last: 1 + 1 + 2 = 4 members from a single action.
TEST_F(PlannerTest, Raid1MigrationIsTwoDevicesThenRaid5ThenExpansionWithTheRest) {
  Decide({{9, "/dev/md3", {"/dev/sdd5", "/dev/sde5", "/dev/sdf5"}, ""}});
  ZQVAddDiskPlanner planner(Input(), SPACE_TASK_EXPAND_BY_DISK, false, false);
  ASSERT_TRUE(planner.Plan());
  const auto& plan = planner.GetPlan();
  ASSERT_EQ(TypesOf(planner), (std::vector<int>{1, 2, 6, 7, 8, 13, 14, 16}));
  std::string text;
  ASSERT_TRUE(plan[2]->GetDesc(text));
  EXPECT_EQ(text, "migrate to 2 dev raid1 for (/dev/md3) with (/dev/sdd5)");
  ASSERT_TRUE(plan[3]->GetDesc(text));
  EXPECT_EQ(text, "change (/dev/md3) to (raid5)");
  ASSERT_TRUE(plan[4]->GetDesc(text));
  EXPECT_EQ(text, "expand (/dev/md3) with (/dev/sde5 /dev/sdf5)");
}

// With one partition the array reaches two devices and nothing is left for the expansion after the
// level change, so the action is refused. The valid expansion of md2 beside it shows that one bad
// action discards the whole plan.
TEST_F(PlannerTest, Raid1MigrationWithOnePartitionFailsAndLeavesNoPlan) {
  Decide({{8, "/dev/md2", {"/dev/sde5"}, ""}, {9, "/dev/md3", {"/dev/sdd5"}, ""}});
  ZQVAddDiskPlanner planner(Input(), SPACE_TASK_EXPAND_BY_DISK, false, false);
  EXPECT_FALSE(planner.Plan());
  EXPECT_TRUE(planner.GetPlan().empty());
  EXPECT_TRUE(nas.LogContains("task/zqv_add_disk_planner.cpp"));
  EXPECT_TRUE(nas.LogContains("  invalid raid expand"));
  EXPECT_TRUE(nas.LogContains("  failed to decide raid actions"));
}

TEST_F(PlannerTest, FailedDecisionLeavesNoPlan) {
  // Stores an object with an error where Decide stores an array. The two can't be combined in one
  // test, since jsoncpp does not accept a string key on an array.
  nas.Mutate([](Json::Value& w) { w["decisions"]["ZELOSpaceRAIDActionDecide"]["error"] = 0x2E00; });
  ZQVAddDiskPlanner planner(Input(), SPACE_TASK_EXPAND_BY_DISK, false, false);
  EXPECT_FALSE(planner.Plan());
  EXPECT_TRUE(planner.GetPlan().empty());
  EXPECT_TRUE(nas.LogContains("failed to decide raid action for ZQV space [/dev/vg1]"));
}

TEST_F(PlannerTest, FailedCloneOfThePartitionListIsLoggedWithThePlatformError) {
  Decide({});
  // Fails the first clone call with 0x0500, the code that must then appear in the log line.
  nas.FailCall("ZELOSpacePartitionListClone", 1, 0x0500);
  ZQVAddDiskPlanner planner(Input(), SPACE_TASK_EXPAND_BY_DISK, false, false);
  EXPECT_FALSE(planner.Plan());
  EXPECT_TRUE(planner.GetPlan().empty());
  EXPECT_TRUE(nas.LogContains("failed to clone space partition list[0x0500 sim:1]"));
}

TEST_F(PlannerTest, RepairAndReplaceCloseWithTheFaultyDriveDeactivation) {
  Decide({{4, "/dev/md2", {"/dev/sdd5"}, ""}});
  for (auto task : {SPACE_TASK_REPAIR, SPACE_TASK_REPLACE}) {
    const _space_add_disk_input_* input = Input({"sdd"});
    // The planner holds a const pointer to input_, so a write through the member reaches it as
    // long as it comes before the planner is built.
    std::snprintf(input_.replaced_disk, sizeof(input_.replaced_disk), "/dev/sdb");
    ZQVAddDiskPlanner planner(input, task, false, false);
    ASSERT_TRUE(planner.Plan()) << task;
    EXPECT_EQ(TypesOf(planner), (std::vector<int>{1, 2, 3, 15, 13, 14, 16})) << task;
  }
}

// With ha_running set, 13, 14 and 16 disappear from the frame while the requested child volume,
// step 17, stays as the last step.
TEST_F(PlannerTest, HighAvailabilityDropsTheGrowthStepsButNotTheChildVolume) {
  Decide({{8, "/dev/md2", {"/dev/sdd5"}, ""}});
  const _space_add_disk_input_* input = Input({"sdd"});
  input_.ha_running = 1;
  ZQVAddDiskPlanner planner(input, SPACE_TASK_EXPAND_BY_DISK, false, true);
  ASSERT_TRUE(planner.Plan());
  EXPECT_EQ(TypesOf(planner), (std::vector<int>{1, 2, 8, 17}));
}

// On a single-volume space step 12 follows the frame and carries the volume's path; a requested
// conversion adds step 11 after it. Index 4 is step 14 in both plans, and its expand_lv turns
// false when the space is about to become a pool.
TEST_F(PlannerTest, SingleVolumeSpaceEndsWithFileSystemGrowthAndTheConversion) {
  MakeSingleVolumeSpace();
  Decide({{8, "/dev/md2", {"/dev/sdd5"}, ""}});
  ZQVAddDiskPlanner plain(Input({"sdd"}), SPACE_TASK_EXPAND_BY_DISK, false, false);
  ASSERT_TRUE(plain.Plan());
  EXPECT_EQ(TypesOf(plain), (std::vector<int>{1, 2, 8, 13, 14, 16, 12}));
  EXPECT_EQ(plain.GetPlan().back()->ToJson()["volume_path"].asString(), "/volume7");
  EXPECT_TRUE(plain.GetPlan()[4]->ToJson()["expand_lv"].asBool());

  ZQVAddDiskPlanner converting(Input({"sdd"}), SPACE_TASK_EXPAND_BY_DISK, true, false);
  ASSERT_TRUE(converting.Plan());
  EXPECT_EQ(TypesOf(converting), (std::vector<int>{1, 2, 8, 13, 14, 16, 12, 11}));
  EXPECT_FALSE(converting.GetPlan()[4]->ToJson()["expand_lv"].asBool()) << "the pool keeps its room for volumes";
}

// Both flags are set here, yet only step 17 is added: the space is a pool, so the request for a
// conversion has no effect.
TEST_F(PlannerTest, VolumeInAPoolGetsNeitherFileSystemGrowthNorConversion) {
  Decide({});
  ZQVAddDiskPlanner planner(Input({"sdd"}), SPACE_TASK_EXPAND_BY_DISK, true, true);
  ASSERT_TRUE(planner.Plan());
  EXPECT_EQ(TypesOf(planner), (std::vector<int>{1, 2, 13, 14, 16, 17}));
}

TEST_F(PlannerTest, FastRepairReachesEveryRepairStep) {
  Decide({{4, "/dev/md2", {"/dev/sdd5"}, ""}});
  const _space_add_disk_input_* input = Input({"sdd"});
  input_.fast_repair = 1;
  ZQVAddDiskPlanner planner(input, SPACE_TASK_REPAIR, false, false);
  ASSERT_TRUE(planner.Plan());
  EXPECT_TRUE(std::static_pointer_cast<RaidRepair>(planner.GetPlan()[2])->fastRepair);
}

TEST_F(PlannerTest, DefaultReplacementDecisionTakesTheMemberOfTheReplacedDrive) {
  const _space_add_disk_input_* input = Input({"sdd"});
  std::snprintf(input_.replaced_disk, sizeof(input_.replaced_disk), "/dev/sdb");
  ZQVAddDiskPlanner planner(input, SPACE_TASK_REPLACE, false, false);
  ASSERT_TRUE(planner.Plan());
  ASSERT_EQ(TypesOf(planner), (std::vector<int>{1, 2, 4, 15, 13, 14, 16}));
  auto replace = std::static_pointer_cast<RaidDiskReplace>(planner.GetPlan()[2]);
  EXPECT_EQ(replace->replacedPart.path, "/dev/sdb5");
  EXPECT_EQ(replace->newPart.path, "/dev/sdd5");

  // A replacement that names no drive has nothing to plan.
  ZQVAddDiskPlanner unnamed(Input({"sdd"}), SPACE_TASK_REPLACE, false, false);
  // The new Input() call emptied replaced_disk, and a replace task without it is already refused
  // by the constructor.
  EXPECT_FALSE(unnamed.IsValid());
}

TEST_F(PlannerTest, RefusedInputsMakeAnInvalidPlanner) {
  ZQVAddDiskPlanner none(nullptr, SPACE_TASK_EXPAND_BY_DISK, false, false);
  EXPECT_FALSE(none.IsValid());
  EXPECT_TRUE(nas.LogContains("Bad Parameters"));
  // Plan() on an invalid planner returns false with a log line of its own, so a caller that
  // skipped IsValid() still gets a failure.
  EXPECT_FALSE(none.Plan());
  EXPECT_TRUE(nas.LogContains("  ZQVAddDiskPlanner is invalid"));

  nas.SetSpace(pool.path, [] {
    Json::Value f;
    f["dev_type"] = SPACE_DEV_RAID;
    return f;
  }());
  ZQVAddDiskPlanner raid(Input(), SPACE_TASK_EXPAND_BY_DISK, false, false);
  EXPECT_FALSE(raid.IsValid());
  EXPECT_TRUE(nas.LogContains("Only ZQV could new this class"));
}

TEST_F(PlannerTest, DrivesThatCannotBeInitialisedFailThePlan) {
  // sda already carries partitions of arrays, md3's sda6 among them, so it can't be prepared as a
  // new drive.
  ZQVAddDiskPlanner planner(Input({"sda"}), SPACE_TASK_EXPAND_BY_DISK, false, false);
  EXPECT_FALSE(planner.Plan());
  EXPECT_TRUE(planner.GetPlan().empty());
  EXPECT_TRUE(nas.LogContains("  invalid disk init subtask"));
}

// Runs the plan instead of just comparing it. The array grows from three designed members to five,
// and the new drive also joins the system array md0.
TEST_F(PlannerTest, DefaultExpansionPlanRunsToAGrownArray) {
  // The pool has one array (md3 is none of its own); two new drives grow it.
  ZQVAddDiskPlanner planner(Input({"sdd", "sde"}), SPACE_TASK_EXPAND_BY_DISK, false, false);
  ASSERT_TRUE(planner.Plan());
  ASSERT_EQ(TypesOf(planner), (std::vector<int>{1, 2, 8, 13, 14, 16}));
  auto record = zelo::test::SubTaskTest::NewProgress();
  StepRunner runner(pool.uuid);
  ASSERT_TRUE(runner.RunSteps(planner.GetPlan(), record.get()));
  EXPECT_EQ(Array()["designed"].asInt(), 5);
  EXPECT_EQ(MemberState("/dev/sde5"), RAID_DISK_NORMAL);
  EXPECT_EQ(MemberState("/dev/sdd", "md0"), RAID_DISK_NORMAL);
  EXPECT_EQ(record->finished_steps, 1);
}

TEST_F(PlannerTest, TaskKilledDuringTheArrayWaitResumesWithoutRepeatingAnyStep) {
  // The system join waits for md0 and md1; the third wait is the array's reshape.
  nas.ExitAt("RAIDRebuildingWait", 3);
  const _space_add_disk_input_* input = Input({"sdd", "sde"});
  // The input exists before the fork, so the child plans from its own copy and the parent can go
  // on with the same simulated unit. The child leaves by _exit, which keeps it from running the
  // test program's remaining tests and clean-up.
  pid_t pid = fork();
  if (pid == 0) {
    ZQVAddDiskPlanner planner(input, SPACE_TASK_EXPAND_BY_DISK, false, false);
    StepRunner runner(pool.uuid);
    _exit(planner.Plan() && runner.RunSteps(planner.GetPlan()) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  nas.ClearFaults();
  ASSERT_TRUE(WIFEXITED(status));
  // 9 is the status of the injected exit; 0 or 1 would mean that the child got past the third wait
  // or failed before it.
  ASSERT_EQ(WEXITSTATUS(status), 9);
  EXPECT_EQ(Array()["sync"]["action"].asString(), "reshape");

  SubTaskQueue finished = ReloadJournal(pool.uuid, "finished");
  SubTaskQueue waiting = ReloadJournal(pool.uuid, "waiting");
  // The six planned steps split into two finished and four waiting. The interrupted expansion
  // counts as waiting, marked as started, so the resumed run begins with it.
  ASSERT_EQ(finished.size(), 2u);
  ASSERT_EQ(waiting.size(), 4u);
  for (const auto& step : finished) ASSERT_TRUE(step);
  for (const auto& step : waiting) ASSERT_TRUE(step);
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceDiskInit"), 0) << "a journaled drive initialisation only re-plans";
  EXPECT_EQ(waiting.front()->GetSubTaskType(), SPACE_SUBTASK_RAID_EXPAND);
  EXPECT_TRUE(waiting.front()->IsStarted());

  // Reset here so that the zero counts below cover the resumed run alone: it waits for the reshape
  // already under way and does not add the drives or change the device count again.
  zelo::sim::ResetCallCounts();
  auto record = NewProgress();
  StepRunner resumed(pool.uuid);
  ASSERT_TRUE(resumed.RunSteps(waiting, record.get()));
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceRAIDAddDisk"), 0);
  EXPECT_EQ(zelo::sim::CallCount("RAIDDevCountChange"), 0);
  EXPECT_EQ(Array()["designed"].asInt(), 5);
  EXPECT_EQ(MemberState("/dev/sdd5"), RAID_DISK_NORMAL);
  EXPECT_EQ(record->finished_steps, 1);
}

}  // namespace
