#pragma once
// SpaceExpandRunner: the expansion of a hybrid-RAID space by new drives as a journaled task
// ("space_expand", building task 6).
#include "space_input.h"
#include "task/space_add_disk_runner.h"

class SpaceExpandRunner : public SpaceAddDiskRunner {
 public:
  SpaceExpandRunner(const _space_info_* space, const ZELO::QMX::STORAGE_MANAGER::EXPAND_SPACE_INPUT& input);
  // An empty runner for the journal.
  SpaceExpandRunner();

  _tag_SPACE_TASK_RUNNER_TYPE GetTaskType() const override { return SPACE_TASK_RUNNER_EXPAND; }

 protected:
  _space_building_task_ BuildingTask() const override { return SPACE_TASK_EXPAND_BY_DISK; }
  void WriteActionLog(ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER& param) override;
};
