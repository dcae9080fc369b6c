#pragma once
// ExpandChildVolumeUnallocated: grows the child volume of a storage pool into the pool's free
// room (the space is read again first, since the steps before it changed the pool), reporting
// the platform's progress into the task's record.
#include "task/subtask/space_oneshot_subtask.h"

class ExpandChildVolumeUnallocated : public SpaceOneShotSubTask {
 public:
  ExpandChildVolumeUnallocated() = default;
  explicit ExpandChildVolumeUnallocated(const std::string& spaceUuid) : SpaceOneShotSubTask(spaceUuid) {}

  [[nodiscard]] bool Start() override;
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(7); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_EXPAND_CHILD_VOLUME; }
};
