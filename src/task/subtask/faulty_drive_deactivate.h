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

  [[nodiscard]] bool Start() override;
  [[nodiscard]] bool IsStarted() const override { return started_; }
  [[nodiscard]] bool Wait() override { return true; }
  [[nodiscard]] bool IsDone() const override { return IsValid() && IsStarted(); }
  [[nodiscard]] bool IsSuccess() const override { return true; }
  [[nodiscard]] bool IsValid() const override { return !spaceUuid.empty(); }
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(4); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_FAULTY_DRIVE_DEACTIVATE; }
  [[nodiscard]] bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;

  std::string spaceUuid;

 private:
  bool started_ = false;
};
