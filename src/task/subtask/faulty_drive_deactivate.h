#pragma once
// FaultyDriveDeactivate: after the md RAID steps of a repair or a replacement, deactivates
// the drives of the space that are faulty. A failed deactivation is logged, not fatal.
#include <json/json.h>

#include <string>

#include "task/space_subtask.h"

class FaultyDriveDeactivate : public SpaceSubTask {
 public:
  FaultyDriveDeactivate() = default;
  explicit FaultyDriveDeactivate(const std::string& uuid) : spaceUuid(uuid) {}

  bool Start() override;
  bool IsStarted() const override { return started_; }
  bool Wait() override { return true; }
  bool IsDone() const override { return IsValid() && IsStarted(); }
  bool IsSuccess() const override { return true; }
  bool IsValid() const override { return !spaceUuid.empty(); }
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(4); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_FAULTY_DRIVE_DEACTIVATE; }
  bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;

  std::string spaceUuid;

 private:
  bool started_ = false;
};
