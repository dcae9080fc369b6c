#pragma once
// VirtualSpaceResize: resizes the virtual spaces of the space after it grew.
#include "task/subtask/space_oneshot_subtask.h"

class VirtualSpaceResize : public SpaceOneShotSubTask {
 public:
  VirtualSpaceResize() = default;
  explicit VirtualSpaceResize(const std::string& spaceUuid) : SpaceOneShotSubTask(spaceUuid) {}

  [[nodiscard]] bool Start() override;
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(7); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_VIRTUAL_SPACE_RESIZE; }
};
