#pragma once
// ZQVAddDiskPlanner: turns an operation that brings new drives into a hybrid-RAID space into
// the ordered sub-tasks a runner executes. It does not choose the RAID operations itself: the
// drive-initialisation step partitions the new drives when it is made, the platform decides
// the RAID actions for those partitions, and the planner maps the actions, kind by kind in a
// fixed order, onto sub-tasks, followed by the clean-up and growth steps the operation asks
// for. Planning therefore already changes the new drives.
#include <initializer_list>
#include <memory>
#include <utility>

#include "task/entity/disk_entity.h"
#include "task/entity/space_info_entity.h"
#include "task/task_planner.h"
#include "zelo/disk_init.h"
#include "zelo/raid_action.h"
#include "zelo/space_raid.h"

class ZQVAddDiskPlanner : public TaskPlanner {
 public:
  ZQVAddDiskPlanner(const _space_add_disk_input_* input, _space_building_task_ task, bool convertToPool,
                    bool expandChildVolume);

  [[nodiscard]] bool Plan() override;
  [[nodiscard]] bool IsValid() const override;
  // Appends the RAID steps for the new partitions and the closing steps.
  [[nodiscard]] bool DecideRAIDActions(const _space_partition_list_* partitions);

 private:
  [[nodiscard]] bool AppendRaidActions(_space_raid_action_* actions);
  [[nodiscard]] bool AppendActionOfKind(int kind, _space_raid_action_& action);
  [[nodiscard]] bool AppendMigrateRaid1(_space_raid_action_& action);
  [[nodiscard]] bool AppendClosingSteps();
  // Appends the step when it is valid; otherwise logs message and fails.
  [[nodiscard]] bool Append(const std::shared_ptr<SpaceSubTask>& step, const char* message);
  // Appends all the steps when every one is valid; otherwise logs the first one's message.
  using StepAndMessage = std::pair<std::shared_ptr<SpaceSubTask>, const char*>;
  [[nodiscard]] bool AppendTogether(std::initializer_list<StepAndMessage> steps);

  std::shared_ptr<SpaceInfoEntity> space_;
  DiskEntityArray drives_;
  std::shared_ptr<DiskEntity> replacedDrive_;
  _space_building_task_ task_ = SPACE_TASK_NONE;
  bool haRunning_ = false;
  bool fastRepair_ = false;
  bool convertToPool_ = false;
  bool expandChildVolume_ = false;
};
