#pragma once
// SpaceSubTaskFactory: rebuilds one journaled sub-task from its type and "data" object.
#include <json/json.h>

#include <memory>

#include "task/space_subtask.h"
#include "task/task_type.h"

class SpaceSubTaskFactory {
 public:
  SpaceSubTaskFactory(_tag_SPACE_SUBTASK_TYPE type, const Json::Value& data) : type_(type), data_(data) {}

  // The sub-task of the type filled from the data; empty for type 0, an unknown type or data
  // the class refuses. A text "abort" in the data becomes the sub-task's stop point.
  std::shared_ptr<SpaceSubTask> ConstructSpaceSubTask() const;

 private:
  _tag_SPACE_SUBTASK_TYPE type_;
  Json::Value data_;
};
