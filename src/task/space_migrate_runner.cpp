/*
 * Runs a RAID migration through the inherited add-drive task and carries one extra value, the
 * migration kind, which decides validity, the building task, the plugin arguments and the log
 * entry. The kind comes from the request or, for a resumed task, from the journal.
 */
#include "task/space_migrate_runner.h"

using ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER;

namespace {

// Adding a mirror (11) and RAID 5 with a spare (12) have no migration text; the journal keeps
// their number too, so an interrupted migration of these kinds can be resumed.
_space_building_task_ MigrationOf(const Json::Value& data) {
  using ZELO::QMX::STORAGE_MANAGER::ActionLog;
  _space_building_task_ task = ActionLog::MigrateType(data["migrate_type"].asString());
  // The text wins and the number is only a fallback. With a text that gives no kind, a stored 11
  // restores the mirror migration, while a stored 4 is neither accepted kind and gives
  // SPACE_TASK_NONE, so IsValid() fails.
  if (task != SPACE_TASK_NONE || !data["migrate_task"].isInt()) return task;
  const auto stored = static_cast<_space_building_task_>(data["migrate_task"].asInt());
  return stored == SPACE_TASK_MIGRATE_ADD_MIRROR || stored == SPACE_TASK_MIGRATE_RAID5_SPARE ? stored : SPACE_TASK_NONE;
}

}  // namespace

SpaceMigrateRunner::SpaceMigrateRunner(const _space_info_* space,
                                       const ZELO::QMX::STORAGE_MANAGER::MIGRATE_SPACE_INPUT& input)
    : SpaceAddDiskRunner(nullptr) {
  if (!space) return;
  Build(space, input.disks);
  migration_ = input.migration;
  convertToPool_ = input.convertToPool;
  expandChildVolume_ = input.expandChildVolume;
  OpenPlugin(SpacePluginMigrateInit);
  TakeHaFlag();
}

SpaceMigrateRunner::SpaceMigrateRunner() : SpaceAddDiskRunner(SpacePluginMigrateInit) {}

bool SpaceMigrateRunner::IsValid() const { return SpaceAddDiskRunner::IsValid() && migration_ != SPACE_TASK_NONE; }

Json::Value SpaceMigrateRunner::GetTaskData() const {
  Json::Value data = SpaceAddDiskRunner::GetTaskData();
  // Writing a key into a null Json::Value would turn it into an object that holds only the
  // migration, so a non-object goes back untouched.
  if (!data.isObject()) return data;
  data["migrate_type"] = ZELO::QMX::STORAGE_MANAGER::ActionLog::MigrateType(migration_);
  data["migrate_task"] = static_cast<int>(migration_);
  return data;
}

bool SpaceMigrateRunner::SetTaskData(const Json::Value& data) {
  // Both checks run before anything is taken, so rejected data changes neither the entities nor
  // the migration.
  if (!HasEntityKeys(data) || !data["migrate_type"].isString()) {
    LogInvalidTaskData(data);
    return false;
  }
  TakeEntities(data);
  migration_ = MigrationOf(data);
  return true;
}

void SpaceMigrateRunner::WriteActionLog(LOG_PARAMETER& param) {
  actionLog_.Migrate(param, SpacePath(), drives_->list, migration_);
}
