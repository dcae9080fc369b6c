#pragma once
// SpaceRepairRunner: the repair of a degraded hybrid-RAID space with new drives as a journaled
// task ("space_repair", building task 4). SpaceHotspareRepairRunner: the same repair started by
// the platform's hot-spare handling with a spare drive; it only checks that the space is not
// crashed, and afterwards only refreshes drive compatibility and runs the post-action.
//
// Either is refused when it is made for a space none of whose arrays misses a member: a
// repair of it would partition the new drives and add them to nothing.
#include "space_input.h"
#include "task/space_add_disk_runner.h"

class SpaceRepairRunner : public SpaceAddDiskRunner {
 public:
  SpaceRepairRunner(const _space_info_* space, const ZELO::QMX::STORAGE_MANAGER::REPAIR_SPACE_INPUT& input);
  // An empty runner for the journal.
  SpaceRepairRunner();

  _tag_SPACE_TASK_RUNNER_TYPE GetTaskType() const override { return SPACE_TASK_RUNNER_REPAIR; }

 protected:
  _space_building_task_ BuildingTask() const override { return SPACE_TASK_REPAIR; }
  void WriteActionLog(ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER& param) override;
  // Refuses the runner (logged) when the space has no degraded array; true when refused.
  [[nodiscard]] bool RefuseWithoutDegradedArray();
};

class SpaceHotspareRepairRunner : public SpaceRepairRunner {
 public:
  explicit SpaceHotspareRepairRunner(const _space_add_disk_input_* input);

  [[nodiscard]] bool PreRun(bool resume) override;
  void PostRun(bool result) override;

 protected:
  [[nodiscard]] bool RegistersTargets() const override { return false; }
};
