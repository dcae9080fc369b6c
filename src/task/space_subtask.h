#pragma once
// SpaceSubTask: one step of a task. The virtual operations below, in this order, are the
// contract every sub-task class fulfils; the runner drives them (task_runner.cpp).
#include <json/json.h>

#include <deque>
#include <memory>
#include <string>

#include "task/task_type.h"
#include "zelo/buildfile.h"
#include "zelo/space.h"

class SpaceSubTask {
 public:
  // Begins the step's work (a one-shot step does all of it here).
  [[nodiscard]] virtual bool Start() = 0;
  // The work was begun already (a resumed step): Start is skipped.
  [[nodiscard]] virtual bool IsStarted() const = 0;
  // Blocks until the begun work ends.
  [[nodiscard]] virtual bool Wait() = 0;
  // The work is complete: Start and Wait are skipped.
  [[nodiscard]] virtual bool IsDone() const = 0;
  [[nodiscard]] virtual bool IsSuccess() const = 0;
  // The step holds everything it needs; tested first.
  [[nodiscard]] virtual bool IsValid() const = 0;
  virtual _space_building_step_ GetBuildStep() const = 0;
  virtual _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const = 0;
  // Fills the step from its journal "data" object.
  [[nodiscard]] virtual bool FromJson(const Json::Value& data) = 0;
  // The step's journal "data" object.
  virtual Json::Value ToJson() const = 0;
  // A one-line description for the log; false when there is none.
  [[nodiscard]] virtual bool GetDesc(std::string& text) const {
    (void)text;
    return false;
  }
  // False for a long step (an md rebuild or reshape), which counts in the progress record.
  [[nodiscard]] virtual bool IsOneShot() const { return true; }
  // Virtual, so a sub-task is always destroyed as the class it was made as.
  virtual ~SpaceSubTask() = default;

  // The progress record of the run (borrowed); the runner's pre-run hands it over.
  void SetProgressRecord(_space_build_obj_* record) { progress_ = record; }
  _space_build_obj_* GetProgressRecord() const { return progress_; }
  // The journal's stop point of this step: "start", "wait" or "check" end the process there.
  void SetAbortPoint(const std::string& point) { abort_ = point; }
  const std::string& GetAbortPoint() const { return abort_; }

 protected:
  _space_build_obj_* progress_ = nullptr;
  std::string abort_;
};

using SubTaskQueue = std::deque<std::shared_ptr<SpaceSubTask>>;
