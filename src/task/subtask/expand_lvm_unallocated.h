#pragma once
// ExpandLVMUnallocated: grows the space's LVM layer (and, when asked, its logical volume)
// into the room of its md arrays. A space without a volume group needs nothing.
#include "task/subtask/space_oneshot_subtask.h"

class ExpandLVMUnallocated : public SpaceOneShotSubTask {
 public:
  ExpandLVMUnallocated() = default;
  ExpandLVMUnallocated(const std::string& spaceUuid, bool growLv) : SpaceOneShotSubTask(spaceUuid), expandLv(growLv) {}

  [[nodiscard]] bool Start() override;
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(4); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_EXPAND_LVM_UNALLOCATED; }
  [[nodiscard]] bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;

  // The space has a volume group to grow.
  [[nodiscard]] bool IsNeedExpand() const { return IsValid() && space->space->vg; }

  bool expandLv = false;
};
