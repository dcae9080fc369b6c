#pragma once
// SpaceReplaceRunner: the replacement of one drive of a hybrid-RAID space by a new drive as a
// journaled task ("space_replace", building task 5) of the request's one pair of drives.
// SpaceHotspareReplaceRunner: the same started by the platform's hot-spare handling.
//
// Either is refused when it is made for a drive that holds no member of the space (the task
// would partition the new drive and add it to nothing); the request runner also when it is
// given more than one pair, which it could not all replace.
#include <memory>

#include "space_input.h"
#include "task/space_add_disk_runner.h"

class SpaceReplaceRunner : public SpaceAddDiskRunner {
 public:
  SpaceReplaceRunner(const _space_info_* space, const ZELO::QMX::STORAGE_MANAGER::REPLACE_SPACE_INPUT& input);
  // An empty runner for the journal.
  SpaceReplaceRunner();

  // Also a replaced drive with path and serial.
  [[nodiscard]] bool IsValid() const override;
  _tag_SPACE_TASK_RUNNER_TYPE GetTaskType() const override { return SPACE_TASK_RUNNER_REPLACE; }
  // Also "replaced_disk".
  Json::Value GetTaskData() const override;
  [[nodiscard]] bool SetTaskData(const Json::Value& data) override;

 protected:
  _space_building_task_ BuildingTask() const override { return SPACE_TASK_REPLACE; }
  void WriteActionLog(ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER& param) override;
  int SetPluginArgs() override { return SpacePluginSetDiskReplaceArgs(plugin_, &input_); }
  void TakeReplacedDrive(std::shared_ptr<DiskEntity> drive);
  // Refuses the runner (logged) when the replaced drive holds no member of the space; true
  // when refused.
  [[nodiscard]] bool RefuseUnlessReplacingAMember();

  std::shared_ptr<DiskEntity> replaced_;
};

class SpaceHotspareReplaceRunner : public SpaceReplaceRunner {
 public:
  explicit SpaceHotspareReplaceRunner(const _space_add_disk_input_* input);

  [[nodiscard]] bool PreRun(bool resume) override { return HotspareRunnerPreRun(resume); }
  void PostRun(bool result) override { HotspareRunnerPostRun(result); }

 protected:
  [[nodiscard]] bool RegistersTargets() const override { return false; }
};
