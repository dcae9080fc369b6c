/*
 * Lets tests drive the engine's control flow with steps that do no storage work. FakeRunner
 * creates its FakePlanner on the same log; Plan copies the test's steps into plan_, while
 * AddWaiting and AddFinished fill the runner's queues without a plan. Start and Wait write their
 * scripted outcome back into a FakeStep, so later IsStarted and IsDone calls agree with it. The
 * log is held by raw pointer and must outlive the objects using it; a FakeStep accepts a null one,
 * the planner and runner do not.
 */
#pragma once
// Small sub-tasks, planners and runners whose behaviour a test scripts, each recording the
// calls the engine makes on it, in order, into one shared call log.
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "task/task_runner.h"
#include "zelo/json_ext.h"
#include "zelo/sysroot.h"

namespace zelo::test {

using CallLog = std::vector<std::string>;

struct StepScript {
  bool valid = true;
  bool started = false;  // a resumed step that was begun already
  bool done = false;     // a resumed step whose work is complete
  bool startOk = true;
  bool waitOk = true;
  // Separate from waitOk, so a step can be waited for without error and still report failure.
  bool success = true;
  bool oneShot = true;
  std::string desc;  // empty: no description
  _tag_SPACE_SUBTASK_TYPE type = SPACE_SUBTASK_EXPAND_FS_UNALLOCATED;
  bool nullData = false;
};

class FakeStep : public SpaceSubTask {
 public:
  FakeStep(std::string name, CallLog* calls, StepScript script = StepScript())
      : name_(std::move(name)), calls_(calls), s_(std::move(script)) {}

  bool Start() override {
    Note("Start");
    // A failed start also clears started, so IsStarted then answers false even for a step scripted
    // as already begun.
    s_.started = s_.startOk;
    return s_.startOk;
  }
  bool IsStarted() const override { return Note("IsStarted"), s_.started; }
  bool Wait() override {
    Note("Wait");
    // Set even when the wait fails; ToJson writes it, so a journal shows whether Wait had been
    // called by the time of the commit.
    waited_ = true;
    s_.done = s_.waitOk;
    return s_.waitOk;
  }
  bool IsDone() const override { return Note("IsDone"), s_.done; }
  bool IsSuccess() const override { return Note("IsSuccess"), s_.success; }
  bool IsValid() const override { return Note("IsValid"), s_.valid; }
  _space_building_step_ GetBuildStep() const override { return SPACE_STEP_WAITING; }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return s_.type; }
  bool FromJson(const Json::Value&) override { return true; }
  Json::Value ToJson() const override {
    if (s_.nullData) return Json::Value();
    Json::Value data(Json::objectValue);
    data["name"] = name_;
    data["started"] = s_.started;
    data["waited"] = waited_;
    return data;
  }
  bool GetDesc(std::string& text) const override {
    Note("GetDesc");
    if (s_.desc.empty()) return false;
    text = s_.desc;
    return true;
  }
  bool IsOneShot() const override { return s_.oneShot; }

 private:
  // The comma expressions above drop this result and return the scripted value once the entry is
  // logged. For a step named "first", Start logs "first.Start".
  bool Note(const char* call) const {
    if (calls_) calls_->push_back(name_ + "." + call);
    return true;
  }
  std::string name_;
  CallLog* calls_;
  StepScript s_;
  bool waited_ = false;
};

// A step that keeps the base class's defaults for GetDesc and IsOneShot.
class PlainStep : public SpaceSubTask {
 public:
  bool Start() override { return true; }
  bool IsStarted() const override { return false; }
  bool Wait() override { return true; }
  bool IsDone() const override { return false; }
  bool IsSuccess() const override { return true; }
  bool IsValid() const override { return true; }
  _space_building_step_ GetBuildStep() const override { return SPACE_STEP_WAITING; }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_RAID_EXPAND; }
  bool FromJson(const Json::Value&) override { return true; }
  Json::Value ToJson() const override { return Json::Value(Json::objectValue); }
};

class FakePlanner : public TaskPlanner {
 public:
  explicit FakePlanner(CallLog* calls) : calls_(calls) {}
  bool Plan() override {
    calls_->push_back("Plan");
    if (!planOk) return false;
    // Replaces any earlier plan and shares the step objects with the test, which can go on
    // inspecting them after a run. When planOk is false, plan_ stays as it was.
    plan_.assign(steps.begin(), steps.end());
    return true;
  }
  bool IsValid() const override {
    calls_->push_back("Planner.IsValid");
    return valid;
  }
  std::vector<std::shared_ptr<SpaceSubTask>> steps;
  bool valid = true;
  bool planOk = true;

 private:
  CallLog* calls_;
};

class FakeRunner : public SpaceTaskRunner {
 private:
  bool Note(const char* call) const {
    calls_->push_back(call);
    return true;
  }

 public:
  explicit FakeRunner(CallLog* calls) : calls_(calls) { planner = std::make_shared<FakePlanner>(calls); }

  bool IsValid() const override { return Note("IsValid"), valid; }
  std::string GetTaskUUID() const override { return Note("GetTaskUUID"), uuid; }
  _tag_SPACE_TASK_RUNNER_TYPE GetTaskType() const override { return Note("GetTaskType"), SPACE_TASK_RUNNER_EXPAND; }
  std::shared_ptr<TaskPlanner> GetTaskPlanner() const override {
    Note("GetTaskPlanner");
    return planner;
  }
  Json::Value GetTaskData() const override { return Note("GetTaskData"), taskData; }
  bool PreRun(bool resume) override {
    Note(resume ? "PreRun(true)" : "PreRun(false)");
    // Keeps the long-step counts as they stood on entry; a pair still at 99, 99 means PreRun was
    // not called.
    countsAtPreRun = {GetFinishedLongSteps(), GetTotalLongSteps()};
    return preRunOk;
  }
  void PostRun(bool result) override {
    Note(result ? "PostRun(true)" : "PostRun(false)");
    // Reads the file during PostRun, so a test can check later what was on disk at that moment. It
    // uses uuid directly, as GetTaskUUID would add an entry to the log.
    zelo::fromFile(journalAtPostRun, zelo::SysPath(std::string("/var/lib/space/task_journal/") + uuid));
  }

  // What the journal loader does: queues rebuilt from a journal.
  void AddWaiting(std::shared_ptr<SpaceSubTask> step) { waiting_.push_back(std::move(step)); }
  void AddFinished(std::shared_ptr<SpaceSubTask> step) { finished_.push_back(std::move(step)); }

  CallLog* calls_;

 public:
  bool valid = true;
  bool preRunOk = true;
  // Names the journal file, so two runners left with this default write to the same one.
  std::string uuid = "5a1e0001-0000-4000-8000-000000000001";
  Json::Value taskData{Json::objectValue};
  std::shared_ptr<FakePlanner> planner;
  std::pair<uint32_t, uint32_t> countsAtPreRun{99, 99};
  Json::Value journalAtPostRun;
};

}  // namespace zelo::test
