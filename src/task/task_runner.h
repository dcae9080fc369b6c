#pragma once
// SpaceTaskRunner: a long operation on a hybrid-RAID space as an ordered list of sub-tasks.
// The concrete runner supplies identity, data, planner and the work before and after; the
// base runs the sub-tasks and keeps the journal (task_caretaker) up to date so that a task
// whose process dies can be finished by another with Resume().
//
// SpaceTaskRunnerUtils: the long-step count and the drive checks around an add-drive task.
#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>

#include "task/entity/disk_entity.h"
#include "task/entity/space_info_entity.h"
#include "task/space_subtask.h"
#include "task/task_planner.h"
#include "task/task_type.h"

class SpaceTaskRunner {
 public:
  [[nodiscard]] virtual bool IsValid() const = 0;
  // The UUID of the space; it names the journal file.
  virtual std::string GetTaskUUID() const = 0;
  virtual _tag_SPACE_TASK_RUNNER_TYPE GetTaskType() const = 0;
  // Empty when no planner can be made.
  virtual std::shared_ptr<TaskPlanner> GetTaskPlanner() const = 0;
  // The journal's "task_data".
  virtual Json::Value GetTaskData() const { return Json::Value(); }
  [[nodiscard]] virtual bool SetTaskData(const Json::Value& data) {
    (void)data;
    return true;
  }
  // Checks, progress record, operation targets, action-log start, plug-in pre-action.
  [[nodiscard]] virtual bool PreRun(bool resume) {
    (void)resume;
    return true;
  }
  virtual void PostRun(bool result) { (void)result; }
  // Virtual, so a runner is always destroyed as the class it was made as.
  virtual ~SpaceTaskRunner() = default;

  // A new task: plan, journal, pre-run, sub-tasks, post-run, journal removed.
  [[nodiscard]] bool Run();
  // A task rebuilt from the journal: pre-run, the remaining sub-tasks, post-run.
  [[nodiscard]] bool Resume();
  // Runs the waiting sub-tasks front to back; the first failure stops, and so does a journal
  // commit that fails while a step is still to run.
  [[nodiscard]] bool ExecSubTasks();

  const SubTaskQueue& GetWaiting() const { return waiting_; }
  const SubTaskQueue& GetFinished() const { return finished_; }
  uint32_t GetFinishedLongSteps() const { return finishedLongSteps_; }
  uint32_t GetTotalLongSteps() const { return totalLongSteps_; }

 protected:
  std::shared_ptr<SpaceSubTask> current_;
  SubTaskQueue waiting_;
  SubTaskQueue finished_;
  uint32_t finishedLongSteps_ = 0;
  uint32_t totalLongSteps_ = 0;

 private:
  friend class SpaceTaskCaretaker;  // rebuilds the queues from the journal
  [[nodiscard]] bool PlanAndExec();
  [[nodiscard]] bool RunCurrent();
  void CountLongSteps();
};

struct TargetInfoWrapper;

class SpaceTaskRunnerUtils {
 public:
  // Sub-tasks of the queue whose IsOneShot() is false.
  static uint32_t GetLongTimeTaskCount(const SubTaskQueue& queue);
  // Before an add-drive task: the space is not crashed, the new drives are registered as
  // operation targets (all or none; a registration targets already holds is kept) and no
  // other process uses those not in the space yet.
  // A false result after the registration leaves the drives registered in targets; the
  // runner's post-run releases them.
  [[nodiscard]] static bool AddDiskRunnerPreAction(std::shared_ptr<SpaceInfoEntity> space, std::shared_ptr<DiskEntityArray> drives,
                                     TargetInfoWrapper*& targets);
  // Releases what the pre-action registered; targets is null afterwards.
  static void AddDiskRunnerPostAction(TargetInfoWrapper*& targets);
};
