/*
 * Feeds an expansion request into the inherited add-drive task and writes the matching log entry.
 * With a null space the constructor returns before it opens the plugin or builds anything from the
 * request.
 */
#include "task/space_expand_runner.h"

using ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER;

SpaceExpandRunner::SpaceExpandRunner(const _space_info_* space,
                                     const ZELO::QMX::STORAGE_MANAGER::EXPAND_SPACE_INPUT& input)
    : SpaceAddDiskRunner(nullptr) {
  if (!space) return;
  OpenPlugin(SpacePluginExpandInit);
  Build(space, input.disks);
  TakeHaFlag();
  convertToPool_ = input.convertToPool;
  expandChildVolume_ = input.expandChildVolume;
}

SpaceExpandRunner::SpaceExpandRunner() : SpaceAddDiskRunner(SpacePluginExpandInit) {}

void SpaceExpandRunner::WriteActionLog(LOG_PARAMETER& param) {
  actionLog_.ExpandByAddDisk(param, SpacePath(), drives_->list);
}
