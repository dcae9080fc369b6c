#pragma once
// TaskPlanner: produces a task's ordered sub-task list; the runner copies the plan after a
// successful Plan().
#include "task/space_subtask.h"

class TaskPlanner {
 public:
  // Fills the plan.
  [[nodiscard]] virtual bool Plan() = 0;
  // The planner holds what it needs to plan.
  [[nodiscard]] virtual bool IsValid() const = 0;
  virtual ~TaskPlanner() = default;

  const SubTaskQueue& GetPlan() const { return plan_; }

 protected:
  SubTaskQueue plan_;
};
