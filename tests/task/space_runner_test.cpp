// The add-drive runners through Space's task-queue hand-off: what a task does before and after
// its sub-tasks (targets, checks, progress record, action log, plug-in hooks), and its refusals.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "operation_target/operation_target.h"
#include "runner_fixture.h"
#include "task/space_migrate_runner.h"
#include "task/space_repair_runner.h"
#include "task/space_replace_runner.h"
#include "task/zqv_convert_runner.h"
#include "zelo/json_ext.h"
#include "zelo/storage_core.h"

namespace zelo::test {
namespace {

using namespace ZELO::QMX::STORAGE_MANAGER;

// One kind of task on the fixture's pool with the fixture's first new drive (sde).
struct TaskKind {
  // The name is also the test-name suffix, so it must be unique and made of characters that
  // GoogleTest allows there. SpaceRunners::SetUp compares it with "repair" as well.
  const char* name;
  // Key of the plug-in in the simulated world and in its recorded events. It can differ from the
  // name: replace uses disk_replace.
  const char* plugin;
  // Exactly one of the two tags is expected per task: this one when it succeeds, failTag when it
  // is refused or fails after its runner was made.
  const char* doneTag;
  const char* failTag;
  // Number expected in the building_task field of the progress record that a stopped task leaves
  // behind.
  int buildingTask;
  std::function<bool(Space&, QLIBSZLIST*)> run;
};

// Test lists and logs name a case, not its bytes.
void PrintTo(const TaskKind& kind, std::ostream* os) { *os << kind.name; }

// The input only borrows the list. The caller keeps ownership and must keep the list alive until
// the hand-off returns, which also holds for the other three functions.
bool RunExpand(Space& space, QLIBSZLIST* drives) {
  EXPAND_SPACE_INPUT input;
  input.spacePath = "/dev/vg1";
  input.disks = drives;
  return space.ExpandByTaskQueue(input);
}

bool RunRepair(Space& space, QLIBSZLIST* drives) {
  REPAIR_SPACE_INPUT input;
  input.spacePath = "/dev/vg1";
  input.disks = drives;
  return space.RepairByTaskQueue(input);
}

// A replacement takes the first drive of the list as its new drive.
bool RunReplace(Space& space, QLIBSZLIST* drives) {
  // A pair names the old drive first and the new one second. With the list {"sdf", "sde"} the pair
  // is /dev/sdb and /dev/sdf, and sde is not part of the task at all.
  REPLACE_SPACE_INPUT input;
  input.spacePath = "/dev/vg1";
  input.replacements.push_back({"/dev/sdb", QLIBCSzListGet(drives, 0)});
  return space.ReplaceByTaskQueue(input);
}

bool RunMigrate(Space& space, QLIBSZLIST* drives) {
  MIGRATE_SPACE_INPUT input;
  input.spacePath = "/dev/vg1";
  input.disks = drives;
  // The same number as buildingTask in the migrate row below. The two must be changed together.
  input.migration = static_cast<_space_building_task_>(10);
  return space.MigrateByTaskQueue(input);
}

// A new row runs through every SpaceRunners test, so its task must accept sde as a new drive and
// fit the expectations there: two log events, one notification and one pre-action and one
// post-action on success.
const TaskKind kKinds[] = {
    {"expand", "expand", "StgMgrExpandPoolDone", "StgMgrExpandPoolFail", 6, RunExpand},
    {"repair", "repair", "StgMgrRepairPoolDone", "StgMgrRepairPoolFail", 4, RunRepair},
    {"replace", "disk_replace", "StgMgrReplacePoolDone", "StgMgrReplacePoolFail", 5, RunReplace},
    {"migrate", "migrate", "StgMgrChangeRaidTypeDone", "StgMgrChangeRaidTypeFail", 10, RunMigrate},
};

using zelo::test::PoolSpec;

class SpaceRunners : public RunnerFixture, public ::testing::WithParamInterface<TaskKind> {
 protected:
  // Repair needs a degraded array, otherwise its runner is refused before any of the behaviour
  // under test happens. The other kinds start from the intact pool.
  void SetUp() override {
    RunnerFixture::SetUp();
    if (std::string(GetParam().name) == "repair") DropMember(nas_, "/dev/sdd5");
  }

  // The Space is made here and not in SetUp, so that it is built after whatever the test did to
  // the world. Space and list both live until the hand-off has returned.
  bool RunTask(const std::vector<std::string>& drives) {
    auto space = PoolSpace();
    auto list = DriveList(drives);
    return GetParam().run(*space, list.get());
  }

  // Another pool takes the drive: the drive is then in use, though nobody holds it as a target.
  void UseDriveInAnotherSpace(const std::string& drive) {
    PoolSpec other;
    other.useDrives = {drive};
    other.level = RAID_TYPE_1;
    nas_.AddPool(other);
  }

  // In these tests action 4 is the pre-action, run before the sub-tasks, and action 5 the
  // post-action that receives the result. The events come back in recorded order.
  std::vector<Json::Value> PluginActions(int action) const {
    std::vector<Json::Value> found;
    for (const Json::Value& e : nas_.Events("plugin_action")) {
      if (e["action"].asInt() == action) found.push_back(e);
    }
    return found;
  }

  // Returns every tag, so comparing with a one-element vector also rules out a second notification
  // or one of the opposite outcome.
  std::vector<std::string> Notifications() const {
    std::vector<std::string> tags;
    for (const Json::Value& e : nas_.Events("notification")) tags.push_back(e["tag"].asString());
    return tags;
  }

  // A name that is not in the world also gives false, so callers should pass only drives that the
  // fixture has added.
  bool DrivePartitioned(const std::string& name) const {
    // The loop walks a reference into this value, so the value needs a name that keeps it alive
    // until the loop ends.
    const Json::Value world = nas_.World();
    for (const Json::Value& d : world["drives"]) {
      if (d["name"] == name) return !d["partitions"].empty();
    }
    return false;
  }

  // Nothing of the task remains: no journal, no build file, no held target.
  void ExpectCleanedUp() const {
    EXPECT_TRUE(Files(SpaceTaskCaretaker::kJournalDir).empty());
    EXPECT_TRUE(Files("/run/space/build").empty());
    EXPECT_EQ(HeldTargets(), 0);
  }
};

TEST_P(SpaceRunners, SuccessfulTaskRunsBothHooksWritesItsEntriesAndCleansUp) {
  ASSERT_TRUE(RunTask({"sde"}));
  auto pre = PluginActions(4), post = PluginActions(5);
  // The size checks are assertions, not expectations, because the lines after them index the first
  // element.
  ASSERT_EQ(pre.size(), 1u);
  EXPECT_EQ(pre[0]["plugin"].asString(), GetParam().plugin);
  EXPECT_EQ(pre[0]["flag"].asInt(), 1);
  EXPECT_EQ(pre[0]["space"].asString(), "/dev/vg1");
  ASSERT_EQ(pre[0]["disks"].size(), 1u);
  EXPECT_EQ(pre[0]["disks"][0].asString(), "/dev/sde");
  ASSERT_EQ(post.size(), 1u);
  // The post-action gets 0 for a task that succeeded. The failure tests below expect -1 in the
  // same field.
  EXPECT_EQ(post[0]["value"].asInt(), 0);
  EXPECT_EQ(Notifications(), std::vector<std::string>{GetParam().doneTag});
  EXPECT_EQ(nas_.Events("log").size(), 2u) << "start and end events";
  EXPECT_EQ(nas_.Events("pool_disk_compatible_update").size(), 1u);
  EXPECT_EQ(nas_.Events("plugin_exit").size(), 1u);
  ExpectCleanedUp();
}

// The fault in the task order: planning partitions the new drives, so a drive that another
// process holds as an operation target must stop the task before it plans.
TEST_P(SpaceRunners, DriveHeldByAnotherProcessIsNeverInitialised) {
  // The held drive comes first in the list because a replacement looks at nothing else. For the
  // other kinds sde, which is free, shows that one held drive keeps the whole list from being
  // partitioned.
  TargetHolder holder("/dev/sdf");
  ASSERT_TRUE(holder.Held());

  EXPECT_FALSE(RunTask({"sdf", "sde"}));  // a replacement takes only the first
  EXPECT_TRUE(nas_.LogContains("failed to register disk list"));
  EXPECT_FALSE(DrivePartitioned("sde"));
  EXPECT_FALSE(DrivePartitioned("sdf"));
  // The other process accounts for one held target, sdf. If the task had registered sde and not
  // given it back, the count would be 2.
  EXPECT_EQ(HeldTargets(), 1) << "only the other process's drive; none of this task's";
  EXPECT_TRUE(PluginActions(4).empty());
  // The post-action runs although the pre-action never did, so a plug-in can see an end with no
  // start before it.
  ASSERT_EQ(PluginActions(5).size(), 1u);
  EXPECT_EQ(PluginActions(5)[0]["value"].asInt(), -1);
  EXPECT_EQ(Notifications(), std::vector<std::string>{GetParam().failTag});
}

TEST_P(SpaceRunners, CrashedSpaceIsRefusedInThePreRun) {
  // The members fail after SetUp, so in the repair case sdd5 is already missing when two more are
  // marked.
  nas_.FailMembers("/dev/vg1", 2);
  EXPECT_FALSE(RunTask({"sde"}));
  EXPECT_TRUE(nas_.LogContains("space [/dev/vg1] is crashed"));
  EXPECT_TRUE(nas_.LogContains("Space [/dev/vg1] precheck is not passed"));
  EXPECT_TRUE(PluginActions(4).empty());
  EXPECT_EQ(Notifications(), std::vector<std::string>{GetParam().failTag});
  ExpectCleanedUp();
}

// The drive's own array refuses its initialisation while planning, before the in-use test.
TEST_P(SpaceRunners, DriveInUseByAnotherSpaceIsRefusedAndReleased) {
  UseDriveInAnotherSpace("sde");
  // Taken after the second pool was made, so that its array is part of the comparison too. The
  // task must change neither pool.
  const Json::Value before = nas_.World()["arrays"];
  EXPECT_FALSE(RunTask({"sde"}));
  EXPECT_EQ(nas_.World()["arrays"], before) << "no array changed";
  EXPECT_TRUE(PluginActions(4).empty());
  EXPECT_EQ(PluginActions(5).size(), 1u);
  ExpectCleanedUp();
}

TEST_P(SpaceRunners, RefusedPreActionFailsTheTask) {
  // The simulated plug-in looks up its result by action number: here action 4 returns 1, which
  // counts as a refusal. The post-action is then given -1, not the plug-in's own value.
  nas_.Mutate([&](Json::Value& w) { w["plugins"][GetParam().plugin]["4"] = 1; });
  EXPECT_FALSE(RunTask({"sde"}));
  EXPECT_TRUE(nas_.LogContains("Failed to exec pre plugin for : [/dev/vg1]"));
  ASSERT_EQ(PluginActions(5).size(), 1u);
  EXPECT_EQ(PluginActions(5)[0]["value"].asInt(), -1);
  EXPECT_EQ(Notifications(), std::vector<std::string>{GetParam().failTag});
  ExpectCleanedUp();
}

// A task stopped after its pre-run (the no-run marker) keeps its journal and progress record;
// the next process resumes it without a second start event or pre-action.
TEST_P(SpaceRunners, StoppedTaskResumesWithoutASecondStart) {
  // The stop point ends the whole process, so the task has to run in a child. The _exit keeps that
  // child from going on with the remaining tests if the task returns instead.
  nas_.WriteFile("/tmp/stgtask_no_run", "");
  pid_t child = fork();
  if (child == 0) _exit(RunTask({"sde"}) ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // A task that ran to its end would also give 0. Only the build file and the journal checked
  // below show that it really stopped half-way.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the stop point ends the process with 0";
  // The marker must go before the resume, which would otherwise meet the same stop point in the
  // test process.
  std::remove(nas_.Path("/tmp/stgtask_no_run").c_str());

  auto builds = Files("/run/space/build");
  ASSERT_EQ(builds.size(), 1u);
  Json::Value record;
  ASSERT_TRUE(zelo::fromFile(record, nas_.Path("/run/space/build/" + builds[0])));
  EXPECT_EQ(record["building_task"].asInt(), GetParam().buildingTask);
  EXPECT_EQ(record["building_step"].asInt(), 14);
  // The steps are already counted but none is finished, which places the stop between the pre-run
  // and the first sub-task.
  EXPECT_GE(record["total_steps"].asInt(), 1);
  EXPECT_EQ(record["finished_steps"].asInt(), 0);

  // The committed tasks are listed by the names that Load accepts, and for this task that name is
  // the UUID of its pool.
  auto names = SpaceTaskCaretaker::EnumCommmitedTasks();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(*names.begin(), pool_.uuid);
  auto runner = SpaceTaskCaretaker::Load(*names.begin());
  ASSERT_TRUE(runner);
  EXPECT_TRUE(runner->Resume());
  // The first pre-action ran in the child, yet it is counted here, because the events are kept
  // outside the memory of either process. A second one from the resume would make the count 2.
  EXPECT_EQ(PluginActions(4).size(), 1u) << "only the first run's";
  EXPECT_EQ(PluginActions(5).size(), 1u);
  EXPECT_EQ(nas_.Events("log").size(), 2u) << "one start, one end";
  EXPECT_EQ(Notifications(), std::vector<std::string>{GetParam().doneTag});
  ExpectCleanedUp();
}

// A resume whose pre-run fails keeps the journal for a later attempt, but no registration
// outlives the runner.
TEST_P(SpaceRunners, FailedResumeKeepsTheJournalAndReleasesTheDrives) {
  // Stops a task in the same way as the test above, but leaves the child's status unchecked: the
  // Load below fails if no journal was written.
  nas_.WriteFile("/tmp/stgtask_no_run", "");
  pid_t child = fork();
  if (child == 0) _exit(RunTask({"sde"}) ? 0 : 1);
  waitpid(child, nullptr, 0);
  std::remove(nas_.Path("/tmp/stgtask_no_run").c_str());
  // The drive is taken while the task is stopped. Its journal still names sde, so the pre-run of
  // the resume finds the drive in use.
  UseDriveInAnotherSpace("sde");
  {
    // The inner scope ends the runner's life between the two counts. The target is still held
    // after Resume has failed and is released only when the runner is destroyed.
    auto runner = SpaceTaskCaretaker::Load(pool_.uuid);
    ASSERT_TRUE(runner);
    EXPECT_FALSE(runner->Resume());
    EXPECT_EQ(HeldTargets(), 1) << "registered by the failed pre-run";
  }
  EXPECT_EQ(HeldTargets(), 0);
  EXPECT_TRUE(nas_.Exists(JournalOf(pool_.uuid)));
  // This differs from a fresh task, where a failed pre-run is followed by a post-action with -1.
  // Here the task is not over, so its end is not reported.
  EXPECT_EQ(PluginActions(5).size(), 0u) << "no post-run after a failed resume pre-run";
}

// The suffix comes from the kind's name, giving tests such as
// Kinds/SpaceRunners.CrashedSpaceIsRefusedInThePreRun/repair.
INSTANTIATE_TEST_SUITE_P(Kinds, SpaceRunners, ::testing::ValuesIn(kKinds),
                         [](const auto& kind) { return std::string(kind.param.name); });

// ---- the hand-off's own refusals ----

void SpareDrives(const SimNas& nas, const std::vector<std::string>& drives) {
  // Spares are recorded by bare name, such as sde, without the /dev/ prefix that the task inputs
  // use. Nothing here filters duplicates.
  nas.Mutate([&](Json::Value& w) {
    for (const std::string& drive : drives) {
      Json::Value spare;
      spare["drive"] = drive;
      w["hot_spares"].append(spare);
    }
  });
}

class TaskHandOff : public RunnerFixture {};

// The inputs are left without drives or pairs. The replacement does get a space path, so the empty
// list of pairs is what it is refused for.
TEST_F(TaskHandOff, RequestsWithoutDrivesAreRefusedBeforeAnyRunner) {
  auto space = PoolSpace();
  EXPAND_SPACE_INPUT expand;
  REPAIR_SPACE_INPUT repair;
  REPLACE_SPACE_INPUT replace;
  replace.spacePath = "/dev/vg1";
  EXPECT_FALSE(space->ExpandByTaskQueue(expand));
  EXPECT_FALSE(space->RepairByTaskQueue(repair));
  EXPECT_FALSE(space->ReplaceByTaskQueue(replace));
  int refusals = 0;
  // Adds 1 for each matching line, so the total of 3 means one refusal per request. The search
  // text must keep the spelling of the logged message.
  for (const LogLine& line : nas_.Logs()) refusals += line.message.find("bad paramters") != std::string::npos;
  EXPECT_EQ(refusals, 3);
  // No plug-in was initialised, which shows that the requests were turned down before a runner
  // existed.
  EXPECT_TRUE(nas_.Events("plugin_init").empty());
}

TEST_F(TaskHandOff, MigrationWithoutCurrentSpaceIsRefusedByTheRunner) {
  // No space exists at this path, so there is no current space to hand over. Drives and migration
  // are filled in to get the request past the hand-off's own check and as far as the runner.
  ZELO::QMX::STORAGE_MANAGER::Space space(SPACE_REF_STORAGE_POOL, "/dev/vg9");
  auto drives = DriveList({"sde"});
  MIGRATE_SPACE_INPUT input;
  input.disks = drives.get();
  input.migration = static_cast<_space_building_task_>(10);
  EXPECT_FALSE(space.MigrateByTaskQueue(input));
  EXPECT_TRUE(nas_.LogContains("invalid task runner"));
  EXPECT_TRUE(nas_.Events("plugin_action").empty());
}

// The fixture's pool is the wrong kind of space for this task, and the log line names that as the
// reason.
TEST_F(TaskHandOff, ConversionOnlyOfAHybridRaidVolume) {
  auto space = PoolSpace();
  CONVERT_ZQV_TO_POOL_INPUT input("/dev/vg1", nullptr);
  EXPECT_FALSE(space->ConvertZQVToPoolByTaskQueue(input));
  EXPECT_TRUE(nas_.LogContains("Only ZQV volume can convert to pool"));
}

TEST_F(TaskHandOff, ReplacementTakesItsNewDriveOutOfTheSpares) {
  // Both new drives start as spares, but the task uses only sde. The list must shrink from two
  // entries to one, and the change is announced once.
  SpareDrives(nas_, {"sde", "sdf"});
  auto space = PoolSpace();
  REPLACE_SPACE_INPUT input;
  input.spacePath = "/dev/vg1";
  input.replacements = {{"/dev/sdb", "/dev/sde"}};
  EXPECT_TRUE(space->ReplaceByTaskQueue(input));
  const Json::Value spares = nas_.World()["hot_spares"];
  ASSERT_EQ(spares.size(), 1u);
  EXPECT_EQ(spares[0]["drive"].asString(), "sdf");
  ASSERT_EQ(nas_.Events("hotspare_list_emit").size(), 1u);
}

// ---- tasks refused before any drive is touched ----
// A task that has nothing to do, or would do less than it was asked, is refused when its
// runner is made: no drive is initialised or taken off the spares, no array changes, no
// hook runs, nothing is notified and no journal is written.

class RefusedTasks : public RunnerFixture {
 protected:
  // The order matters: the snapshot has to include the spares, or every later comparison of
  // hot_spares would fail.
  void SetUp() override {
    RunnerFixture::SetUp();
    SpareDrives(nas_, {"sde", "sdf"});
    space_ = PoolSpace();
    before_ = nas_.World();
  }

  // Only the four parts of the world that a task could alter are compared. Hooks, notifications,
  // log entries and spare announcements are counted from the start of the test, so a test using
  // this must not cause any itself.
  void ExpectUnitUnchanged() const {
    const Json::Value now = nas_.World();
    for (const char* key : {"drives", "arrays", "spaces", "hot_spares"}) EXPECT_EQ(now[key], before_[key]) << key;
    EXPECT_TRUE(nas_.Events("plugin_action").empty());
    EXPECT_TRUE(nas_.Events("notification").empty());
    EXPECT_TRUE(nas_.Events("log").empty());
    EXPECT_TRUE(nas_.Events("hotspare_list_emit").empty());
    EXPECT_TRUE(Files(SpaceTaskCaretaker::kJournalDir).empty());
    EXPECT_TRUE(Files("/run/space/build").empty());
    EXPECT_EQ(HeldTargets(), 0);
  }

  // Works on a new Space, which lives until the call has returned, and passes the pairs on
  // unchanged so that a test can name too many or unsuitable drives.
  bool Replace(const std::vector<REPLACE_DISK_INFO>& pairs) {
    REPLACE_SPACE_INPUT input;
    input.spacePath = "/dev/vg1";
    input.replacements = pairs;
    return PoolSpace()->ReplaceByTaskQueue(input);
  }

  // The result points into space_ and at the caller's list, so both must outlive any runner made
  // from it. The replaced drive is copied into a fixed array, cut to its size and always
  // terminated.
  _space_add_disk_input_ HotspareInput(QLIBSZLIST* drives, const char* replaced) {
    _space_add_disk_input_ input{};
    input.space = space_->GetCurrent();
    input.disks = drives;
    std::snprintf(input.replaced_disk, sizeof(input.replaced_disk), "%s", replaced);
    return input;
  }

  // State before the request, for ExpectUnitUnchanged.
  Json::Value before_;
  std::unique_ptr<Space> space_;
};

// The fixture's pool keeps all its members here, in contrast to the repair case of SpaceRunners,
// so there is nothing to rebuild.
TEST_F(RefusedTasks, RepairOfASpaceWithoutDegradedArray) {
  auto drives = DriveList({"sde"});
  REPAIR_SPACE_INPUT input;
  input.spacePath = "/dev/vg1";
  input.disks = drives.get();
  EXPECT_FALSE(space_->RepairByTaskQueue(input));
  EXPECT_TRUE(nas_.LogContains("space [/dev/vg1] has no degraded RAID to repair"));
  ExpectUnitUnchanged();
}

TEST_F(RefusedTasks, ReplacementOfADriveThatIsNoMemberOfTheSpace) {
  // The drive sdf exists and is even a spare, but it is one of the two new drives and not one of
  // the pool's four.
  EXPECT_FALSE(Replace({{"/dev/sdf", "/dev/sde"}}));
  EXPECT_TRUE(nas_.LogContains("disk [/dev/sdf] is not a member of space [/dev/vg1]"));
  ExpectUnitUnchanged();
}

TEST_F(RefusedTasks, ReplacementNamingMoreThanOnePair) {
  // Each pair would be acceptable alone. The request is refused as a whole and the first pair is
  // not carried out, since that would do less than was asked.
  EXPECT_FALSE(Replace({{"/dev/sdb", "/dev/sde"}, {"/dev/sdc", "/dev/sdf"}}));
  EXPECT_TRUE(nas_.LogContains("only one disk can be replaced at a time: 2 replacements given"));
  ExpectUnitUnchanged();
}

// These runners are built directly, without the hand-off, so the refusal must come from the
// constructor. Run has to fail as well when a caller ignores IsValid.
TEST_F(RefusedTasks, HotspareRunnersRefuseTheSame) {
  auto drives = DriveList({"sde"});
  _space_add_disk_input_ repair = HotspareInput(drives.get(), "");
  SpaceHotspareRepairRunner repairRunner(&repair);
  EXPECT_FALSE(repairRunner.IsValid());
  EXPECT_FALSE(repairRunner.Run());
  EXPECT_TRUE(nas_.LogContains("space [/dev/vg1] has no degraded RAID to repair"));

  _space_add_disk_input_ replace = HotspareInput(drives.get(), "/dev/sdf");
  SpaceHotspareReplaceRunner replaceRunner(&replace);
  EXPECT_FALSE(replaceRunner.IsValid());
  EXPECT_FALSE(replaceRunner.Run());
  EXPECT_TRUE(nas_.LogContains("disk [/dev/sdf] is not a member of space [/dev/vg1]"));
  ExpectUnitUnchanged();
}

// A failed member is still a member: its replacement goes ahead.
TEST_F(RefusedTasks, AFailedMemberMayBeReplaced) {
  // The member stays in its array and only its state changes. DropMember would take it out, and
  // the drive would then no longer count as part of the space.
  nas_.Mutate([](Json::Value& w) {
    for (Json::Value& array : w["arrays"]) {
      for (Json::Value& m : array["members"]) {
        if (m["dev"].asString() == "/dev/sdb5") m["state"] = RAID_DISK_FAILED;
      }
    }
  });
  EXPECT_TRUE(Replace({{"/dev/sdb", "/dev/sde"}}));
}

// With high availability running the pool's unallocated room is left alone.
TEST_F(TaskHandOff, HighAvailabilityLeavesOutTheUnallocatedSteps) {
  // Set before the task starts. The expansion must still succeed, and only the step that grows the
  // pool into its free room may be missing.
  nas_.Mutate([](Json::Value& w) { w["unit"]["ha"]["running"] = true; });
  auto space = PoolSpace();
  auto drives = DriveList({"sde"});
  EXPAND_SPACE_INPUT input;
  input.spacePath = "/dev/vg1";
  input.disks = drives.get();
  ASSERT_TRUE(space->ExpandByTaskQueue(input));
  EXPECT_TRUE(nas_.Events("vspace_resize").empty());
  const Json::Value world = nas_.World();
  EXPECT_FALSE(world["spaces"][0]["vg"]["grown"].asBool());
}

// ---- hot-spare runners ----

class HotspareRunners : public RunnerFixture {
 protected:
  // Clearing the structure first leaves the replaced drive blank, which suits a repair. A
  // replacement has to fill it in afterwards.
  _space_add_disk_input_ Input(QLIBSZLIST* drives, const _space_info_* space) {
    _space_add_disk_input_ input{};
    input.space = space;
    input.disks = drives;
    return input;
  }
};

TEST_F(HotspareRunners, RepairIgnoresTargetsAndWritesNoActionLog) {
  DropMember(nas_, "/dev/sdd5");
  TargetInfoWrapper* held = nullptr;
  // This hold would stop an add-drive task, but the hot-spare repair must run in spite of it.
  ASSERT_EQ(ZELOStgOperationTargetRegisterDisk(&held, "/dev/sde"), 0);  // the platform's own hold
  auto space = PoolSpace();
  auto drives = DriveList({"sde"});
  _space_add_disk_input_ input = Input(drives.get(), space->GetCurrent());
  SpaceHotspareRepairRunner runner(&input);
  EXPECT_TRUE(runner.Run());
  EXPECT_TRUE(nas_.Events("notification").empty());
  EXPECT_TRUE(nas_.Events("log").empty());
  // One pre-action and one post-action: leaving out the log and the notification does not leave
  // out the plug-in hooks.
  EXPECT_EQ(nas_.Events("plugin_action").size(), 2u);
  EXPECT_EQ(nas_.Events("pool_disk_compatible_update").size(), 1u);
  ZELOStgOperationTargetRelease(&held);
}

TEST_F(HotspareRunners, ReplaceRefusesACrashedSpaceBeforeAnyProgressRecord) {
  nas_.FailMembers("/dev/vg1", 2);
  auto space = PoolSpace();
  auto drives = DriveList({"sde"});
  _space_add_disk_input_ input = Input(drives.get(), space->GetCurrent());
  std::snprintf(input.replaced_disk, sizeof(input.replaced_disk), "/dev/sdb");
  SpaceHotspareReplaceRunner runner(&input);
  // The crash does not make the runner invalid, because sdb is still a member. It is found only in
  // the pre-run, which is called directly here to show that it stops before a build file appears.
  ASSERT_TRUE(runner.IsValid());
  EXPECT_FALSE(runner.PreRun(false));
  EXPECT_TRUE(nas_.LogContains("space [/dev/vg1] is crashed, abort this runner"));
  EXPECT_TRUE(Files("/run/space/build").empty());
}

TEST_F(HotspareRunners, AnInputWithoutReplacedDriveGivesAnInvalidRunner) {
  auto space = PoolSpace();
  auto drives = DriveList({"sde"});
  _space_add_disk_input_ input = Input(drives.get(), space->GetCurrent());
  EXPECT_FALSE(SpaceHotspareReplaceRunner(&input).IsValid());
  // A null input is accepted by the constructor and gives an invalid runner.
  EXPECT_FALSE(SpaceHotspareRepairRunner(nullptr).IsValid());
}

// ---- task data ----

TEST_F(TaskHandOff, MigrationsWithoutTextAreJournaledByNumber) {
  auto space = PoolSpace();
  auto drives = DriveList({"sde"});
  MIGRATE_SPACE_INPUT input;
  input.disks = drives.get();
  // A migration with no text of its own: migrate_type stays blank, and the number in migrate_task
  // has to carry the choice through the journal.
  input.migration = static_cast<_space_building_task_>(11);
  SpaceMigrateRunner runner(space->GetCurrent(), input);
  ASSERT_TRUE(runner.IsValid());
  Json::Value data = runner.GetTaskData();
  EXPECT_EQ(data["migrate_type"].asString(), "");
  SpaceMigrateRunner reloaded;
  ASSERT_TRUE(reloaded.SetTaskData(data));
  EXPECT_TRUE(reloaded.IsValid());

  // With the number removed, the text is all that is left to choose by. The data is still well
  // formed, so SetTaskData succeeds and only IsValid shows that no migration was found.
  data["migrate_type"] = "RAID 7";
  data.removeMember("migrate_task");
  ASSERT_TRUE(reloaded.SetTaskData(data));
  EXPECT_FALSE(reloaded.IsValid()) << "an unknown text gives no migration";
}

TEST_F(TaskHandOff, MalformedTaskDataIsRefusedAndLogged) {
  SpaceReplaceRunner replace;
  Json::Value data;
  data["space_info"]["uuid"] = pool_.uuid;
  // Disks must be an array. The refusal leaves the runner as empty as it was, with no trace of the
  // UUID that came with the bad data.
  data["disks"] = Json::Value(Json::objectValue);
  EXPECT_FALSE(replace.SetTaskData(data));
  EXPECT_TRUE(nas_.LogContains("invalid task data ["));
  EXPECT_TRUE(replace.GetTaskData().isNull());
  EXPECT_FALSE(SpaceMigrateRunner().SetTaskData(Json::Value("text")));
}

}  // namespace
}  // namespace zelo::test

namespace zelo::test {
namespace {

// ---- conversion runner ----

class ConvertRunner : public RunnerFixture {
 protected:
  void MakeSingleVolume() { FoldIntoSingleVolume(nas_); }

  // Call this again after MakeSingleVolume: the tests take a new Space once the world has been
  // folded and do not rely on one made before.
  std::unique_ptr<ZELO::QMX::STORAGE_MANAGER::Space> VolumeSpace() const {
    return std::make_unique<ZELO::QMX::STORAGE_MANAGER::Space>(SPACE_REF_VOLUME, "/volume1");
  }
};

TEST_F(ConvertRunner, OnlyASingleHybridRaidVolumeWithDrivesMakesAValidRunner) {
  // Still a volume inside the pool at this point. The same path becomes a single volume only after
  // the folding below, and that change alone turns the refusal into a valid runner.
  auto child = VolumeSpace();
  ASSERT_NE(child->GetCurrent(), nullptr);
  CONVERT_ZQV_TO_POOL_INPUT input("/dev/vg1/volume_1", nullptr);
  // The push takes the address of the pointer because adding a name may replace the list.
  QLIBCSzListPush(&input.disks, "/dev/sde");
  EXPECT_FALSE(ZQVConvertRunner(child->GetCurrent(), input).IsValid()) << "a volume inside a pool";
  EXPECT_FALSE(ZQVConvertRunner(PoolSpace()->GetCurrent(), input).IsValid()) << "a pool";
  MakeSingleVolume();
  auto single = VolumeSpace();
  EXPECT_TRUE(ZQVConvertRunner(single->GetCurrent(), input).IsValid());
  CONVERT_ZQV_TO_POOL_INPUT noDrives("/dev/vg1/volume_1", nullptr);
  EXPECT_FALSE(ZQVConvertRunner(single->GetCurrent(), noDrives).IsValid());
}

// The converted space is a pool under a new UUID; the task still ends its record, entries,
// targets and journal under the name it started with.
TEST_F(ConvertRunner, ATaskEndsItsRecordEntriesTargetsAndJournal) {
  MakeSingleVolume();
  auto single = VolumeSpace();
  CONVERT_ZQV_TO_POOL_INPUT input("/dev/vg1/volume_1", nullptr);
  QLIBCSzListPush(&input.disks, "/dev/sde");
  EXPECT_TRUE(single->ConvertZQVToPoolByTaskQueue(input));
  std::vector<std::string> tags;
  for (const Json::Value& e : nas_.Events("notification")) tags.push_back(e["tag"].asString());
  EXPECT_EQ(tags, std::vector<std::string>{"StgMgrConvertMultiplePoolDone"});
  EXPECT_EQ(nas_.Events("log").size(), 2u) << "start and end events";
  // The conversion has no plug-in, so none of the hooks that the other add-drive tasks run may
  // show up, not even the initialisation.
  EXPECT_TRUE(nas_.Events("plugin_init").empty()) << "no plug-in";
  EXPECT_EQ(nas_.Events("pool_disk_compatible_update").size(), 1u);
  EXPECT_TRUE(Files("/run/space/build").empty());
  EXPECT_TRUE(Files(SpaceTaskCaretaker::kJournalDir).empty());
  EXPECT_EQ(HeldTargets(), 0);
  // Looks the space up again by its pool path, since the earlier object was positioned on the
  // volume as it was before the conversion.
  Space pool(SPACE_REF_STORAGE_POOL, "/dev/vg1");
  ASSERT_NE(pool.GetCurrent(), nullptr);
  EXPECT_EQ(pool.GetCurrent()->ref_type, SPACE_REF_STORAGE_POOL);
}

TEST_F(ConvertRunner, ADriveHeldElsewhereStopsItBeforePlanning) {
  MakeSingleVolume();
  // The hold is taken before the task starts and lasts until the end of the test, so the drive
  // cannot become free half-way.
  TargetHolder holder("/dev/sde");
  ASSERT_TRUE(holder.Held());
  auto single = VolumeSpace();
  CONVERT_ZQV_TO_POOL_INPUT input("/dev/vg1/volume_1", nullptr);
  QLIBCSzListPush(&input.disks, "/dev/sde");
  EXPECT_FALSE(single->ConvertZQVToPoolByTaskQueue(input));
  EXPECT_TRUE(nas_.LogContains("failed to register disk list"));
  // Planning is what partitions a new drive, so a drive without partitions shows that the task
  // stopped before it.
  const Json::Value world = nas_.World();
  for (const Json::Value& d : world["drives"]) {
    if (d["name"].asString() == "sde") {
      EXPECT_TRUE(d["partitions"].empty());
    }
  }
}

}  // namespace
}  // namespace zelo::test
