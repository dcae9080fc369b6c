#pragma once
// ZQVConvertRunner: adds new drives to a hybrid-RAID space that holds one volume filling the
// whole space and converts the space into a storage pool, as a journaled task ("zqv_convert",
// building task 26, planned as an expansion with the conversion at its end). It checks the
// space itself, tests no drive for use by other processes and uses no space plug-in.
#include <string>

#include "space_input.h"
#include "task/space_add_disk_runner.h"

class ZQVConvertRunner : public SpaceAddDiskRunner {
 public:
  ZQVConvertRunner(const _space_info_* space, const ZELO::QMX::STORAGE_MANAGER::CONVERT_ZQV_TO_POOL_INPUT& input);
  // An empty runner for the journal.
  ZQVConvertRunner();

  // A hybrid-RAID volume that is its own pool, or, for a task rebuilt from the journal, the
  // pool it has become; and a valid drive array.
  [[nodiscard]] bool IsValid() const override;
  _tag_SPACE_TASK_RUNNER_TYPE GetTaskType() const override { return SPACE_TASK_RUNNER_ZQV_CONVERT; }
  [[nodiscard]] bool SetTaskData(const Json::Value& data) override;
  [[nodiscard]] bool PreRun(bool resume) override;
  void PostRun(bool result) override;

 protected:
  _space_building_task_ BuildingTask() const override { return SPACE_TASK_CONVERT_ZQV_TO_POOL; }
  _space_building_task_ PlannerTask() const override { return SPACE_TASK_EXPAND_BY_DISK; }
  void WriteActionLog(ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER& param) override;

 private:
  bool resumed_ = false;
  bool postRunDone_ = false;  // the space entity now names the converted space
  std::string lastPath_;  // the space path before the conversion
};
