#pragma once
// SpaceMigrateRunner: the RAID-level migration of a hybrid-RAID space with new drives as a
// journaled task ("space_migrate", the migration's building task).
#include "space_input.h"
#include "task/space_add_disk_runner.h"

class SpaceMigrateRunner : public SpaceAddDiskRunner {
 public:
  SpaceMigrateRunner(const _space_info_* space, const ZELO::QMX::STORAGE_MANAGER::MIGRATE_SPACE_INPUT& input);
  // An empty runner for the journal.
  SpaceMigrateRunner();

  // Also a migration other than 0.
  [[nodiscard]] bool IsValid() const override;
  _tag_SPACE_TASK_RUNNER_TYPE GetTaskType() const override { return SPACE_TASK_RUNNER_MIGRATE; }
  // Also "migrate_type" (the migration's text) and "migrate_task" (its number).
  Json::Value GetTaskData() const override;
  [[nodiscard]] bool SetTaskData(const Json::Value& data) override;

 protected:
  _space_building_task_ BuildingTask() const override { return migration_; }
  void WriteActionLog(ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER& param) override;
  int SetPluginArgs() override { return SpacePluginSetMigrateArgs(plugin_, &input_, migration_); }

 private:
  _space_building_task_ migration_ = SPACE_TASK_NONE;
};
