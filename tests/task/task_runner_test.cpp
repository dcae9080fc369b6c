// The task runner: order of calls, failures at each step, long-step counts, "[Action]" lines,
// journal commits and removal, and the stop points (run in a child process).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "support/sim_nas.h"
#include "task/task_caretaker.h"
#include "task/task_fakes.h"
#include "zelo/sim.h"

using zelo::test::CallLog;
using zelo::test::FakeRunner;
using zelo::test::FakeStep;
using zelo::test::SimNas;
using zelo::test::StepScript;

namespace {

// FakeRunner's task keeps its journal at this path, below the root of the SimNas in use, so read
// it through nas.Path or the nas helpers. The part after the last slash is the task's uuid, and
// EnumCommmitedTasks lists the task by it.
const std::string kJournal = "/var/lib/space/task_journal/5a1e0001-0000-4000-8000-000000000001";

// Steps, planner and runner of a test write to one CallLog, which is how a single list can prove
// the order of calls across them. The log is held by pointer and has to outlive the steps.
std::shared_ptr<FakeStep> Step(const std::string& name, CallLog* calls, StepScript script = StepScript()) {
  return std::make_shared<FakeStep>(name, calls, script);
}

// The result of fromFile is ignored on purpose: without a journal file the value stays null, and
// the "start" abort point is checked by just that.
Json::Value ReadJournal(const SimNas& nas) {
  Json::Value journal;
  zelo::fromFile(journal, nas.Path(kJournal));
  return journal;
}

// A null value has no items, so a journal that was never written gives an empty list here and not
// an error.
std::vector<std::string> Names(const Json::Value& items) {
  std::vector<std::string> names;
  for (const Json::Value& item : items) names.push_back(item["data"]["name"].asString());
  return names;
}

// Calls whose text starts with prefix, in order.
std::vector<std::string> Only(const CallLog& calls, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    // rfind with position 0 matches only at the start of the text, so "PreRun" finds
    // "PreRun(false)" and "PreRun(true)", and "c." finds the calls of step c.
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  }
  return out;
}

int CountLogs(const SimNas& nas, const std::string& text) {
  auto logs = nas.Logs();
  // Counts log lines, not occurrences: a line that holds the text twice adds one.
  return static_cast<int>(std::count_if(logs.begin(), logs.end(), [&](auto& l) { return l.message.find(text) != std::string::npos; }));
}

// A stop point ends the whole process, so the body runs in a fork and the test survives it.
// Whatever the body changes in memory, its CallLog included, is lost to the parent, which can
// judge only the exit code and what is on disk. The result is -1 if the child was killed by a
// signal.
int RunInChild(const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    // _exit keeps the child from running on into the remaining tests and from destroying its copy
    // of the caller's SimNas.
    _exit(42);  // the body returned: no stop point was hit
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(TaskRunnerRun, RunsEveryStepInOrderAndRemovesTheJournal) {
  SimNas nas;
  CallLog calls;
  FakeRunner runner(&calls);
  runner.planner->steps = {Step("a", &calls), Step("b", &calls)};
  ASSERT_TRUE(runner.Run());
  // The run IsValid, GetTaskType, GetTaskData, GetTaskUUID is one journal commit. Two steps give
  // five of them: one for the plan, then one after each Start and one after each IsSuccess. The
  // closing IsValid and GetTaskUUID belong to the removal of the journal, which comes after
  // PostRun.
  const CallLog expected = {"IsValid", "GetTaskPlanner", "Planner.IsValid", "Plan", "a.GetDesc", "b.GetDesc",
                            // first commit: the whole plan waiting
                            "IsValid", "GetTaskType", "GetTaskData", "GetTaskUUID", "PreRun(false)",
                            "a.IsValid", "a.IsDone", "a.IsStarted", "a.Start", "IsValid", "GetTaskType", "GetTaskData",
                            "GetTaskUUID", "a.Wait", "a.IsSuccess", "IsValid", "GetTaskType", "GetTaskData", "GetTaskUUID",
                            "b.IsValid", "b.IsDone", "b.IsStarted", "b.Start", "IsValid", "GetTaskType", "GetTaskData",
                            "GetTaskUUID", "b.Wait", "b.IsSuccess", "IsValid", "GetTaskType", "GetTaskData", "GetTaskUUID",
                            "PostRun(true)", "IsValid", "GetTaskUUID"};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(runner.GetFinished().size(), 2u);
  EXPECT_TRUE(runner.GetWaiting().empty());
  // The last commit before the end lists both as finished; then the file is gone.
  EXPECT_EQ(Names(runner.journalAtPostRun["finished"]), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(nas.Exists(kJournal));
}

TEST(TaskRunnerRun, InvalidRunnerTouchesNothing) {
  SimNas nas;
  // The journal of an earlier task is there beforehand, so a write or a removal by either call
  // would show in the last check.
  nas.WriteFile(kJournal, "{\"left\": true}");
  CallLog calls;
  FakeRunner runner(&calls);
  runner.valid = false;
  EXPECT_FALSE(runner.Run());
  EXPECT_EQ(calls, CallLog{"IsValid"});
  CallLog resumeCalls;
  FakeRunner rebuilt(&resumeCalls);
  rebuilt.valid = false;
  EXPECT_FALSE(rebuilt.Resume());
  EXPECT_EQ(resumeCalls, CallLog{"IsValid"});
  // One line comes from Run and one from Resume.
  EXPECT_EQ(CountLogs(nas, "task/task_runner.cpp:"), 2);
  EXPECT_EQ(CountLogs(nas, "invalid task runner"), 2);
  EXPECT_EQ(nas.ReadFile(kJournal), "{\"left\": true}");
}

TEST(TaskRunnerRun, PlannerFailuresEndTheTaskAndRemoveAnEarlierJournal) {
  struct Case {
    // With noPlanner set the planner is dropped and the other two flags are not applied.
    bool noPlanner, valid, planOk;
    const char* message;
  };
  for (const Case& c : {Case{true, true, true, "invalid task planner "}, Case{false, false, true, "invalid task planner "},
                        Case{false, true, false, "failed to prepare subtasks"}}) {
    SimNas nas;
    // Planning comes before the first commit, so this file can only be the one written here. That
    // it is gone afterwards shows that a failed Run also removes a journal it did not write.
    nas.WriteFile(kJournal, "{}");
    CallLog calls;
    FakeRunner runner(&calls);
    if (c.noPlanner) runner.planner.reset();
    else {
      runner.planner->valid = c.valid;
      runner.planner->planOk = c.planOk;
    }
    EXPECT_FALSE(runner.Run()) << c.message;
    EXPECT_TRUE(nas.LogContains(c.message));
    EXPECT_EQ(Only(calls, "PostRun"), CallLog{"PostRun(false)"});
    EXPECT_EQ(Only(calls, "PreRun"), CallLog{});
    EXPECT_FALSE(nas.Exists(kJournal)) << c.message;
  }
}

// Run commits the plan before the pre-run, so a failure there leaves a journal to clean up.
// PostRun(false) is still called and still finds that journal; the removal follows. A resumed task
// behaves differently when its pre-run fails: it keeps the journal and skips PostRun.
TEST(TaskRunnerRun, PreRunFailureRemovesTheJournalItWrote) {
  SimNas nas;
  CallLog calls;
  FakeRunner runner(&calls);
  runner.preRunOk = false;
  runner.planner->steps = {Step("a", &calls)};
  EXPECT_FALSE(runner.Run());
  EXPECT_TRUE(nas.LogContains("failed to pre run"));
  EXPECT_EQ(Only(calls, "a.Start"), CallLog{});
  EXPECT_EQ(Only(calls, "PostRun"), CallLog{"PostRun(false)"});
  EXPECT_EQ(Names(runner.journalAtPostRun["waiting"]), CallLog{"a"});  // written before the pre-run
  EXPECT_FALSE(nas.Exists(kJournal));
}

// A plan without steps is no error: PostRun gets true and no journal stays behind.
TEST(TaskRunnerRun, EmptyPlanSucceedsAtOnce) {
  SimNas nas;
  CallLog calls;
  FakeRunner runner(&calls);
  EXPECT_TRUE(runner.Run());
  EXPECT_EQ(Only(calls, "PostRun"), CallLog{"PostRun(true)"});
  EXPECT_FALSE(nas.Exists(kJournal));
}

// Step b fails in a different phase in each case, between a step that finishes and one that must
// not be touched. The failed step stays at the front of the waiting list, in memory as well as in
// the journal.
TEST(TaskRunnerRun, FailureAtEachStepStopsThereAndKeepsTheRestWaiting) {
  struct Case {
    const char* name;
    StepScript script;
    const char* message;
    bool started;  // as the last commit before the failure saw it
  };
  StepScript invalid, startFails, waitFails, fails;
  invalid.valid = false;
  startFails.startOk = false;
  waitFails.waitOk = false;
  fails.success = false;
  // The type is set because this message names it: the id is turned into "raid_expand".
  fails.type = SPACE_SUBTASK_RAID_EXPAND;
  // The started flag reaches the journal with the commit after Start. An invalid step or a failed
  // Start ends the task before that commit, so the flag is still false; a failed Wait or IsSuccess
  // comes after it, so the flag is true.
  for (const Case& c : {Case{"invalid", invalid, "Invalid space subtask", false},
                        Case{"start", startFails, "Failed to run space subtask", false},
                        Case{"wait", waitFails, "Failed to wait subtask finished ", true},
                        Case{"success", fails, "Failed to run subtask [raid_expand]", true}}) {
    SimNas nas;
    CallLog calls;
    FakeRunner runner(&calls);
    runner.planner->steps = {Step("a", &calls), Step("b", &calls, c.script), Step("c", &calls)};
    EXPECT_FALSE(runner.Run()) << c.name;
    EXPECT_TRUE(nas.LogContains(c.message)) << c.name;
    ASSERT_EQ(runner.GetFinished().size(), 1u) << c.name;
    EXPECT_EQ(runner.GetWaiting().size(), 2u) << c.name;
    EXPECT_EQ(Only(calls, "c."), CallLog{"c.GetDesc"}) << c.name;  // never run
    EXPECT_EQ(Only(calls, "PostRun"), CallLog{"PostRun(false)"}) << c.name;
    // The journal kept the last state committed before the failure, until Run removed it.
    const Json::Value& journal = runner.journalAtPostRun;
    EXPECT_EQ(Names(journal["finished"]), CallLog{"a"}) << c.name;
    EXPECT_EQ(Names(journal["waiting"]), (CallLog{"b", "c"})) << c.name;
    EXPECT_EQ(journal["waiting"][0]["data"]["started"].asBool(), c.started) << c.name;
    EXPECT_FALSE(nas.Exists(kJournal)) << c.name;
  }
}

// A journal that cannot be written stops the task before anything the journal would not
// record: the steps that ran are those the last written journal knows of.
TEST(TaskRunnerRun, FailedCommitStopsTheTaskBeforeTheNextStep) {
  struct Case {
    int commit;  // 1 the plan, 2 "a" started, 3 "a" finished, 4 "b" started, 5 "b" finished
    bool result;
    CallLog starts, waits;
    CallLog journalWaiting;  // the journal as PostRun finds it
    bool frontStarted;
  };
  // Two steps make five commits. At commit 3, for example, a has been waited for but the journal
  // still lists a and b as waiting with a started, so b must not start. At commit 5 no step is
  // left that could run unrecorded, so the task succeeds although the journal still lists b as
  // waiting.
  for (const Case& c : {Case{1, false, {}, {}, {}, false},
                        Case{2, false, {"a.Start"}, {}, {"a", "b"}, false},
                        Case{3, false, {"a.Start"}, {"a.Wait"}, {"a", "b"}, true},
                        Case{4, false, {"a.Start", "b.Start"}, {"a.Wait"}, {"b"}, false},
                        Case{5, true, {"a.Start", "b.Start"}, {"a.Wait", "b.Wait"}, {"b"}, true}}) {
    SimNas nas;
    // c.commit numbers the renames of this case alone, so the counts start anew for each one.
    zelo::sim::ResetCallCounts();
    // A commit puts the new journal in place by a rename. If that fails, the file of the commit
    // before stays whole, and PostRun finds it.
    nas.FailCall("file:rename", c.commit, 0x0500);
    CallLog calls;
    FakeRunner runner(&calls);
    runner.planner->steps = {Step("a", &calls), Step("b", &calls)};
    EXPECT_EQ(runner.Run(), c.result) << c.commit;
    // The plan is committed before the pre-run, so a failure of commit 1 means that PreRun is not
    // called at all.
    EXPECT_EQ(Only(calls, "PreRun").size(), c.commit == 1 ? 0u : 1u) << c.commit;
    EXPECT_EQ(Only(calls, "PostRun"), CallLog{c.result ? "PostRun(true)" : "PostRun(false)"}) << c.commit;
    // The lists are put together by step, a before b, not by time; the order matches because b
    // starts only after a has finished.
    CallLog starts = Only(calls, "a.Start"), waits = Only(calls, "a.Wait");
    for (const auto& call : Only(calls, "b.Start")) starts.push_back(call);
    for (const auto& call : Only(calls, "b.Wait")) waits.push_back(call);
    EXPECT_EQ(starts, c.starts) << c.commit;
    EXPECT_EQ(waits, c.waits) << c.commit;
    EXPECT_EQ(Names(runner.journalAtPostRun["waiting"]), c.journalWaiting) << c.commit;
    if (!c.journalWaiting.empty()) {
      EXPECT_EQ(runner.journalAtPostRun["waiting"][0]["data"]["started"].asBool(), c.frontStarted) << c.commit;
    }
    EXPECT_TRUE(nas.LogContains("Failed to commit task journal")) << c.commit;
    // Both messages appear when the failed commit stops the task. The failure of the last commit
    // is only logged as such.
    EXPECT_EQ(nas.LogContains("task journal not committed, the task stops"), !c.result) << c.commit;
    EXPECT_FALSE(nas.Exists(kJournal)) << c.commit;
  }
}

TEST(TaskRunnerRun, ActionLinesOnlyForStepsWithADescriptionInPlanOrder) {
  SimNas nas;
  CallLog calls;
  FakeRunner runner(&calls);
  StepScript first, third;
  first.desc = "Add disk /dev/sde into md2";
  third.desc = "Expand volume /volume1";
  // Step b has no description and so gives no line, not an empty one.
  runner.planner->steps = {Step("a", &calls, first), Step("b", &calls), Step("c", &calls, third)};
  ASSERT_TRUE(runner.Run());
  std::vector<std::string> actions;
  for (const auto& line : nas.Logs()) {
    if (line.message.find("[Action]") == std::string::npos) continue;
    EXPECT_EQ(line.priority, LOG_WARNING);
    // Cuts off whatever the log puts before the tag, so that only the action text is compared.
    actions.push_back(line.message.substr(line.message.find("[Action]")));
  }
  EXPECT_EQ(actions, (CallLog{"[Action] Add disk /dev/sde into md2", "[Action] Expand volume /volume1"}));
  // All descriptions are asked for before the first commit (the first journal read).
  auto firstCommit = std::find(calls.begin(), calls.end(), "GetTaskType");
  EXPECT_EQ(std::count(calls.begin(), firstCommit, std::string("c.GetDesc")), 1);
}

TEST(TaskRunnerCounts, LongStepsOfThePlanAndOfAResumedTask) {
  SimNas nas;
  CallLog calls;
  StepScript longStep;
  // A step that is not one shot is what the runner counts as a long step.
  longStep.oneShot = false;
  FakeRunner runner(&calls);
  runner.planner->steps = {Step("init", &calls), Step("join", &calls), Step("md1", &calls, longStep),
                           Step("md2", &calls, longStep), Step("fs", &calls)};
  ASSERT_TRUE(runner.Run());
  // The pair is long steps finished, then long steps in all. Of the five planned steps only md1
  // and md2 are long and none has run, which gives 0 and 2.
  EXPECT_EQ(runner.countsAtPreRun, (std::pair<uint32_t, uint32_t>{0, 2}));

  CallLog resumeCalls;
  FakeRunner rebuilt(&resumeCalls);
  StepScript doneLong = longStep;
  doneLong.done = true;
  rebuilt.AddFinished(Step("init", &resumeCalls));
  rebuilt.AddFinished(Step("md1", &resumeCalls, doneLong));
  rebuilt.AddWaiting(Step("md2", &resumeCalls, longStep));
  ASSERT_TRUE(rebuilt.Resume());
  // The total spans both lists: md1 is finished and md2 waits, so 1 of 2. The finished init is one
  // shot and does not count.
  EXPECT_EQ(rebuilt.countsAtPreRun, (std::pair<uint32_t, uint32_t>{1, 2}));
  // A class that keeps the base's IsOneShot never counts.
  SubTaskQueue plain = {std::make_shared<zelo::test::PlainStep>()};
  EXPECT_EQ(SpaceTaskRunnerUtils::GetLongTimeTaskCount(plain), 0u);
  // The preset text shows that the base's GetDesc returns false without touching its argument.
  std::string text = "kept";
  EXPECT_FALSE(plain.front()->GetDesc(text));
  EXPECT_EQ(text, "kept");
}

TEST(TaskRunnerResume, DoneStepIsOnlyCheckedAndStartedStepOnlyWaited) {
  SimNas nas;
  CallLog calls;
  FakeRunner rebuilt(&calls);
  StepScript done, started;
  done.done = true;
  started.started = true;
  rebuilt.AddWaiting(Step("done", &calls, done));
  rebuilt.AddWaiting(Step("started", &calls, started));
  ASSERT_TRUE(rebuilt.Resume());
  // A resumed task asks no planner, fetches no descriptions and commits nothing before its first
  // step. The done step skips IsStarted, Start and Wait but must still pass IsSuccess, and costs
  // one commit. The started step skips only Start and costs two.
  const CallLog expected = {"IsValid", "PreRun(true)",
                            "done.IsValid", "done.IsDone", "done.IsSuccess",
                            "IsValid", "GetTaskType", "GetTaskData", "GetTaskUUID",  // moved to finished
                            "started.IsValid", "started.IsDone", "started.IsStarted",
                            "IsValid", "GetTaskType", "GetTaskData", "GetTaskUUID",  // started: committed
                            "started.Wait", "started.IsSuccess",
                            "IsValid", "GetTaskType", "GetTaskData", "GetTaskUUID",
                            "PostRun(true)", "IsValid", "GetTaskUUID"};
  EXPECT_EQ(calls, expected);
  EXPECT_FALSE(nas.Exists(kJournal));
}

// The journal is the only record of the work still to do, so a resume that fails in its pre-run
// must leave it for a later try. Its odd content would be lost if Resume wrote it again.
TEST(TaskRunnerResume, PreRunFailureKeepsTheJournalAndSkipsPostRun) {
  SimNas nas;
  nas.WriteFile(kJournal, "{\"journal\": 1}");
  CallLog calls;
  FakeRunner rebuilt(&calls);
  rebuilt.preRunOk = false;
  rebuilt.AddWaiting(Step("a", &calls));
  EXPECT_FALSE(rebuilt.Resume());
  EXPECT_EQ(calls, (CallLog{"IsValid", "PreRun(true)"}));
  EXPECT_TRUE(nas.LogContains("failed to pre run"));
  EXPECT_EQ(nas.ReadFile(kJournal), "{\"journal\": 1}");
}

// This is the state of a task whose process ended after the commit of its last step but before the
// removal of the journal. Resuming it has only the end of the task left to do.
TEST(TaskRunnerResume, NothingWaitingEndsTheTask) {
  SimNas nas;
  nas.WriteFile(kJournal, "{}");
  CallLog calls;
  FakeRunner rebuilt(&calls);
  rebuilt.AddFinished(Step("a", &calls));
  EXPECT_TRUE(rebuilt.Resume());
  EXPECT_EQ(Only(calls, "PostRun"), CallLog{"PostRun(true)"});
  EXPECT_FALSE(nas.Exists(kJournal));
}

TEST(TaskRunnerStopPoints, MarkerFileEndsANewTaskAfterItsPreRun) {
  SimNas nas;
  nas.WriteFile("/tmp/stgtask_no_run", "");
  int status = RunInChild([&] {
    CallLog calls;
    FakeRunner runner(&calls);
    runner.planner->steps = {Step("a", &calls), Step("b", &calls)};
    (void)runner.Run();  // only how the child ends counts
  });
  // 0 can only come from the stop point, since RunInChild gives 42 when the body returns.
  EXPECT_EQ(status, 0);
  Json::Value journal = ReadJournal(nas);
  EXPECT_EQ(journal["task_type"].asString(), "space_expand");
  // The plan was committed before the pre-run, so the journal holds the full task for a later
  // resume, with no step begun.
  EXPECT_EQ(Names(journal["waiting"]), (CallLog{"a", "b"}));
  EXPECT_FALSE(journal["waiting"][0]["data"]["started"].asBool());
  EXPECT_TRUE(journal["finished"].empty());
}

// Any local user may create files in /tmp: only a regular file of root or of this process's
// own user stops a new task, never a link, a directory or another user's file.
TEST(TaskRunnerStopPoints, MarkerCountsOnlyAsARegularFileOfRootOrOfThisUser) {
  const std::string marker = "/tmp/stgtask_no_run";
  struct Case {
    const char* name;
    std::function<void(const SimNas&)> make;
    int status;  // 0 stopped at the marker, 42 ran to the end
  };
  const std::vector<Case> cases = {
      {"own file", [&](const SimNas& nas) { nas.WriteFile(marker, ""); }, 0},
      {"link to an own file",
       [&](const SimNas& nas) {
         // The target would pass as a marker itself, so only the link can be the reason for
         // ignoring it. A check that followed links would stop the task here.
         nas.WriteFile("/tmp/target", "");
         std::filesystem::create_symlink(nas.Path("/tmp/target"), nas.Path(marker));
       },
       42},
      {"directory", [&](const SimNas& nas) { std::filesystem::create_directories(nas.Path(marker)); }, 42},
      {"file of another user",
       [&](const SimNas& nas) {
         nas.WriteFile(marker, "");
         // The new owner is neither root nor this user: run as root, the id is 0 + 4242. A group
         // of -1 leaves the group as it is.
         ASSERT_EQ(chown(nas.Path(marker).c_str(), geteuid() + 4242, static_cast<gid_t>(-1)), 0);
       },
       42},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "file of another user" && geteuid() != 0) continue;  // only root gives files away
    SimNas nas;
    c.make(nas);
    int status = RunInChild([&] {
      CallLog calls;
      FakeRunner runner(&calls);
      runner.planner->steps = {Step("a", &calls)};
      (void)runner.Run();  // only how the child ends counts
    });
    EXPECT_EQ(status, c.status) << c.name;
    // The child's log lines are read here by the parent. The message has to appear in just those
    // cases where the marker was ignored.
    EXPECT_EQ(nas.LogContains("ignoring [/tmp/stgtask_no_run]: not a regular file of root or of this user"),
              c.status == 42)
        << c.name;
  }
}

TEST(TaskRunnerStopPoints, AbortPointsEndTheProcessWithTheJournalAsCommitted) {
  struct Case {
    const char* point;
    bool started, waited;
  };
  // "start" stops before the step is started, "wait" after the commit that records the start,
  // "check" after the wait but before the step moves to finished. The last two therefore leave the
  // same journal, with b in front and started.
  for (const Case& c : {Case{"start", false, false}, Case{"wait", true, false}, Case{"check", true, true}}) {
    SimNas nas;
    int status = RunInChild([&] {
      CallLog calls;
      FakeRunner rebuilt(&calls);
      rebuilt.AddFinished(Step("a", &calls));
      auto b = Step("b", &calls);
      b->SetAbortPoint(c.point);
      rebuilt.AddWaiting(b);
      rebuilt.AddWaiting(Step("c", &calls));
      (void)rebuilt.Resume();  // only how the child ends counts
    });
    EXPECT_EQ(status, 0) << c.point;
    Json::Value journal = ReadJournal(nas);
    if (std::string(c.point) == "start") {
      EXPECT_TRUE(journal.isNull());  // nothing was committed in this run yet
      continue;
    }
    const Json::Value& front = journal["waiting"][0]["data"];
    EXPECT_EQ(front["name"].asString(), "b") << c.point;
    // The abort point is part of the step's data and is saved with it, so a task loaded from this
    // journal still carries it.
    EXPECT_EQ(front["abort"].asString(), c.point) << c.point;
    EXPECT_EQ(front["started"].asBool(), c.started) << c.point;
    EXPECT_EQ(Names(journal["finished"]), CallLog{"a"}) << c.point;
  }
}

// A done step skips Start and Wait, yet it passes the "check" point before it moves to finished.
TEST(TaskRunnerStopPoints, CheckPointHoldsAlsoForADoneStepAndOtherTextsDoNothing) {
  SimNas nas;
  StepScript done;
  done.done = true;
  int status = RunInChild([&] {
    CallLog calls;
    FakeRunner rebuilt(&calls);
    auto a = Step("a", &calls, done);
    a->SetAbortPoint("check");
    rebuilt.AddWaiting(a);
    (void)rebuilt.Resume();  // only how the child ends counts
  });
  EXPECT_EQ(status, 0);
  status = RunInChild([&] {
    CallLog calls;
    FakeRunner rebuilt(&calls);
    auto a = Step("a", &calls);
    // The points are compared with case: "Wait" is not "wait", so the task runs to its end and the
    // child returns 42.
    a->SetAbortPoint("Wait");
    rebuilt.AddWaiting(a);
    (void)rebuilt.Resume();  // only how the child ends counts
  });
  EXPECT_EQ(status, 42);
}

TEST(TaskRunnerStopPoints, PowerLossDuringACommitLeavesTheCommitBefore) {
  SimNas nas;
  // Commits: 1 the plan, 2 "a" started, 3 "a" finished, 4 "b" started: the power goes at 4.
  nas.ExitAt("file:rename", 4, 9);
  int status = RunInChild([&] {
    CallLog calls;
    FakeRunner runner(&calls);
    runner.planner->steps = {Step("a", &calls), Step("b", &calls)};
    (void)runner.Run();  // only how the child ends counts
  });
  EXPECT_EQ(status, 9);
  Json::Value journal = ReadJournal(nas);
  EXPECT_EQ(Names(journal["finished"]), CallLog{"a"});
  EXPECT_EQ(Names(journal["waiting"]), CallLog{"b"});
  // b.Start was already called when the process ended, but the journal cannot know that. A resume
  // has to learn from the step's own IsDone and IsStarted how far it got.
  EXPECT_FALSE(journal["waiting"][0]["data"]["started"].asBool());
  // The set holds the one uuid and nothing else, so no leftover of the broken commit may be listed
  // as a task.
  EXPECT_EQ(SpaceTaskCaretaker::EnumCommmitedTasks(), std::unordered_set<std::string>{kJournal.substr(kJournal.rfind('/') + 1)});
}
