#include "task/space_repair_runner.h"

using ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER;

SpaceRepairRunner::SpaceRepairRunner(const _space_info_* space,
                                     const ZELO::QMX::STORAGE_MANAGER::REPAIR_SPACE_INPUT& input)
    : SpaceAddDiskRunner(nullptr) {
  if (!space) return;
  Build(space, input.disks);
  convertToPool_ = input.convertToPool;
  expandChildVolume_ = input.expandChildVolume;
  OpenPlugin(SpacePluginRepairInit);
  TakeHaFlag();
  input_.disk_groups = input.diskGroups;
  input_.fast_repair = input.fastRepair ? 1 : 0;
}

SpaceRepairRunner::SpaceRepairRunner() : SpaceAddDiskRunner(SpacePluginRepairInit) {}

void SpaceRepairRunner::WriteActionLog(LOG_PARAMETER& param) {
  actionLog_.Repair(param, SpacePath(), drives_->list, input_.fast_repair == 1);
}

SpaceHotspareRepairRunner::SpaceHotspareRepairRunner(const _space_add_disk_input_* input) {
  if (!input || !input->space || !input->disks) return;
  Build(input->space, input->disks);
  input_.disk_groups = input->disk_groups;
  input_.ha_running = input->ha_running;
  input_.fast_repair = input->fast_repair;
}

bool SpaceHotspareRepairRunner::PreRun(bool resume) { return HotspareRunnerPreRun(resume); }

void SpaceHotspareRepairRunner::PostRun(bool result) { HotspareRunnerPostRun(result); }
