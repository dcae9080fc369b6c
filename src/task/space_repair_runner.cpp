/*
 * Builds a repair task from a request or from hot-spare input, and both pass the same gate: at
 * least one array must have fewer active members than it was designed for. The gate reads the
 * space entity, so Build() has to run before it.
 */
#include "task/space_repair_runner.h"

#include "util/log.h"

using ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER;

namespace {

// An array misses members while fewer of them are active (neither failed nor spare) than it
// is designed for.
bool IsDegraded(const _tag_raid_info_& raid) {
  // An array designed for 4 drives with 3 working members and 1 spare counts 3, and 3 < 4 makes it
  // degraded.
  int active = 0;
  for (const _tag_raid_disk_* member = raid.members; member; member = member->next) {
    active += (member->state & (RAID_DISK_FAILED | RAID_DISK_SPARE)) ? 0 : 1;
  }
  return active < raid.designed_disk_count;
}

}  // namespace

SpaceRepairRunner::SpaceRepairRunner(const _space_info_* space,
                                     const ZELO::QMX::STORAGE_MANAGER::REPAIR_SPACE_INPUT& input)
    : SpaceAddDiskRunner(nullptr) {
  if (!space) return;
  Build(space, input.disks);
  // A refused runner leaves here, before the plugin is opened and the HA flag is taken.
  if (RefuseWithoutDegradedArray()) return;
  convertToPool_ = input.convertToPool;
  expandChildVolume_ = input.expandChildVolume;
  OpenPlugin(SpacePluginRepairInit);
  TakeHaFlag();
  input_.disk_groups = input.diskGroups;
  input_.fast_repair = input.fastRepair ? 1 : 0;
}

SpaceRepairRunner::SpaceRepairRunner() : SpaceAddDiskRunner(SpacePluginRepairInit) {}

bool SpaceRepairRunner::RefuseWithoutDegradedArray() {
  const _space_info_* space = space_->space;
  if (!space) return false;  // invalid without a record all the same
  // One degraded array is enough to go on. A space with an empty array list falls through the loop
  // and is refused.
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    if (IsDegraded(*raid)) return false;
  }
  ZLOG(LOG_ERR, "space [%s] has no degraded RAID to repair", space->space_path);
  refused_ = true;
  return true;
}

void SpaceRepairRunner::WriteActionLog(LOG_PARAMETER& param) {
  actionLog_.Repair(param, SpacePath(), drives_->list, input_.fast_repair == 1);
}

// The repair plugin comes from the default constructor of the base, which runs first. The HA state
// is copied from the input, where the request runner calls TakeHaFlag().
SpaceHotspareRepairRunner::SpaceHotspareRepairRunner(const _space_add_disk_input_* input) {
  if (!input || !input->space || !input->disks) return;
  Build(input->space, input->disks);
  if (RefuseWithoutDegradedArray()) return;
  input_.disk_groups = input->disk_groups;
  input_.ha_running = input->ha_running;
  input_.fast_repair = input->fast_repair;
}

bool SpaceHotspareRepairRunner::PreRun(bool resume) { return HotspareRunnerPreRun(resume); }

void SpaceHotspareRepairRunner::PostRun(bool result) { HotspareRunnerPostRun(result); }
