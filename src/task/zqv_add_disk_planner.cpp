/*
 * Builds, in execution order, the sub-tasks for bringing new drives into a space. Plan() makes the
 * drive-initialisation step first, because the partition list that step holds is the input of
 * DecideRAIDActions(), which turns the platform's answer into RAID steps and adds the closing
 * steps. The helpers add only at the end of plan_, so the order of calls is the order in which the
 * steps will run. A false result from a helper travels up to Plan(), which then empties plan_. The
 * constructor cannot report bad input itself, so IsValid() has to be asked before the other
 * members are relied on.
 */
#include "task/zqv_add_disk_planner.h"

#include <cstring>

#include "task/entity/partition_entity.h"
#include "task/entity/raid_info_entity.h"
#include "task/subtask/disk_init.h"
#include "task/subtask/expand_child_volume_unallocated.h"
#include "task/subtask/expand_fs_unallocated.h"
#include "task/subtask/expand_lvm_unallocated.h"
#include "task/subtask/expand_raid_unallocated.h"
#include "task/subtask/faulty_drive_deactivate.h"
#include "task/subtask/migrate_raid1_to_2dev.h"
#include "task/subtask/migrate_raid5_to_raid6.h"
#include "task/subtask/raid_create_to_expand.h"
#include "task/subtask/raid_disk_replace.h"
#include "task/subtask/raid_expand.h"
#include "task/subtask/raid_failed_part_replace.h"
#include "task/subtask/raid_level_change.h"
#include "task/subtask/raid_repair.h"
#include "task/subtask/system_partition_join.h"
#include "task/subtask/transfer_single_zqv_to_pool.h"
#include "task/subtask/virtual_space_resize.h"
#include "util/log.h"

namespace {

// The kinds of RAID action in the order their sub-tasks are planned.
const int kPassOrder[] = {
    RAID_ACTION_REPAIR,
    RAID_ACTION_FAILED_PART_REPLACE,
    RAID_ACTION_REPLACE,
    RAID_ACTION_EXPAND,
    RAID_ACTION_MIGRATE_RAID1_TO_RAID5,
    RAID_ACTION_MIGRATE_RAID5_TO_RAID6,
    RAID_ACTION_EXPAND_AFTER_MIGRATE,
    RAID_ACTION_CREATE,
};

using ActionsHolder = std::unique_ptr<_space_raid_action_, decltype(&ZELOSpaceRAIDActionFree)>;
using PartitionListHolder = std::unique_ptr<_space_partition_list_, decltype(&ZELOSpacePartitionListFree)>;

// A volume that is its own pool: the space holds one volume directly.
bool IsSingleVolumeSpace(const _space_info_* space) {
  return space->ref_type == SPACE_REF_VOLUME && std::strcmp(space->space_path, space->pool_path) == 0;
}

}  // namespace

ZQVAddDiskPlanner::ZQVAddDiskPlanner(const _space_add_disk_input_* input, _space_building_task_ task,
                                     bool convertToPool, bool expandChildVolume) {
  // Both early returns leave space_ null and task_ at SPACE_TASK_NONE, and IsValid() turns that
  // into a refusal to plan.
  if (!input) {
    ZLOG(LOG_ERR, "Bad Parameters");
    return;
  }
  if (!input->space || input->space->dev_type != SPACE_DEV_ZQV) {
    ZLOG(LOG_ERR, "Only ZQV could new this class");
    return;
  }
  space_ = std::make_shared<SpaceInfoEntity>(input->space);
  drives_ = DiskEntityArray(input->disks);
  task_ = task;
  convertToPool_ = convertToPool;
  expandChildVolume_ = expandChildVolume;
  // Only the exact value 1 switches these two flags on; any other value counts as off.
  haRunning_ = input->ha_running == 1;
  fastRepair_ = input->fast_repair == 1;
  // For every other task replacedDrive_ stays null, which DecideRAIDActions() passes on as a null
  // drive path.
  if (task == SPACE_TASK_REPLACE) replacedDrive_ = std::make_shared<DiskEntity>(std::string(input->replaced_disk));
}

bool ZQVAddDiskPlanner::IsValid() const {
  // A replacement that names no drive to take out has nothing to plan.
  if (task_ == SPACE_TASK_REPLACE && (!replacedDrive_ || replacedDrive_->path.empty())) return false;
  // The entity can exist without a record behind it, so both pointers are tested; Plan() and
  // DecideRAIDActions() dereference space_->space without asking again.
  return space_ && space_->space && drives_.IsValid() && task_ != SPACE_TASK_NONE;
}

bool ZQVAddDiskPlanner::Append(const std::shared_ptr<SpaceSubTask>& step, const char* message) {
  if (!step->IsValid()) {
    ZLOG(LOG_ERR, "%s", message);
    return false;
  }
  plan_.push_back(step);
  return true;
}

bool ZQVAddDiskPlanner::AppendTogether(std::initializer_list<StepAndMessage> steps) {
  for (const auto& [step, message] : steps) {
    if (!step->IsValid()) {
      ZLOG(LOG_ERR, "%s", message);
      return false;
    }
  }
  // This second pass starts only when every step has passed the first. If the third of three steps
  // is invalid, plan_ keeps its old length instead of gaining two steps of an incomplete group.
  for (const auto& step : steps) plan_.push_back(step.first);
  return true;
}

bool ZQVAddDiskPlanner::Plan() {
  if (!IsValid()) {
    ZLOG(LOG_ERR, " ZQVAddDiskPlanner is invalid");
    return false;
  }
  // The local pointer is kept because partitionList is read from this step after it has joined the
  // plan.
  auto diskInit = std::make_shared<DiskInit>(space_, drives_);
  bool planned = Append(diskInit, " invalid disk init subtask") &&
                 Append(std::make_shared<SystemPartitionJoin>(drives_), " invalid system partition join subtask");
  if (planned && !DecideRAIDActions(diskInit->partitionList)) {
    ZLOG(LOG_ERR, " failed to decide raid actions");
    planned = false;
  }
  const _space_info_* record = space_->space;
  // The file system can grow only into space the layers below already offer, so this step follows
  // the RAID and LVM steps that DecideRAIDActions() appended. The conversion comes last and is
  // planned for this layout alone.
  if (planned && IsSingleVolumeSpace(record)) {
    planned = Append(std::make_shared<ExpandFsUnallocated>(std::string(record->reference_path)), " invalid expand fs");
    if (planned && convertToPool_ && record->dev_type == SPACE_DEV_ZQV)
      planned = Append(std::make_shared<TransferSingleZQVToPool>(std::string(record->reference_path)),
                       " invalid transfer single zqv subtask");
  }
  // A plan that failed half-way is never run: leave nothing of it behind.
  if (!planned) plan_.clear();
  return planned;
}

bool ZQVAddDiskPlanner::DecideRAIDActions(const _space_partition_list_* partitions) {
  if (!partitions || !IsValid()) return false;
  // The decision call takes a list it may modify, while the caller's list is const, so it works on
  // a clone that the holder frees on every return.
  PartitionListHolder copy(ZELOSpacePartitionListClone(partitions), &ZELOSpacePartitionListFree);
  if (!copy) {
    ZLOG_PERR(LOG_ERR, "failed to clone space partition list");
    return false;
  }
  _space_raid_action_* decided = nullptr;
  const char* replaced = replacedDrive_ ? replacedDrive_->path.c_str() : nullptr;
  int result = ZELOSpaceRAIDActionDecide(task_, space_->space, copy.get(), &decided, haRunning_ ? 1 : 0, replaced);
  // The holder takes the list before the result is looked at, so actions handed out by a failing
  // call are freed as well.
  ActionsHolder actions(decided, &ZELOSpaceRAIDActionFree);
  // Only a negative result is a failure. An empty action list passes: it yields no RAID step, and
  // the closing steps are still appended.
  if (result < 0) {
    ZLOG(LOG_ERR, "failed to decide raid action for ZQV space [%s]", space_->space->space_path);
    plan_.clear();
    return false;
  }
  if (!AppendRaidActions(actions.get()) || !AppendClosingSteps()) {
    // This also drops steps that were in the plan before the call, such as the two Plan() put at
    // its front, so a direct caller is not left with part of a plan either.
    plan_.clear();
    return false;
  }
  return true;
}

bool ZQVAddDiskPlanner::AppendRaidActions(_space_raid_action_* actions) {
  // One walk over the whole list per kind sorts the actions by kPassOrder and keeps the platform's
  // order within a kind. A list of create, expand, repair is planned as repair, expand, create. A
  // kind gets its steps only through an entry in kPassOrder.
  for (int kind : kPassOrder) {
    for (_space_raid_action_* action = actions; action; action = action->next) {
      if (action->kind == kind && !AppendActionOfKind(kind, *action)) return false;
    }
  }
  return true;
}

bool ZQVAddDiskPlanner::AppendActionOfKind(int kind, _space_raid_action_& action) {
  if (kind == RAID_ACTION_MIGRATE_RAID1_TO_RAID5) return AppendMigrateRaid1(action);
  // Creation works from a RAID type and partitions, not from an existing array, so it is handled
  // before md_path is read.
  if (kind == RAID_ACTION_CREATE) {
    return Append(std::make_shared<RaidCreateToExpand>(space_, action.raid_type, PartitionEntityArray(action.partitions)),
                  " invalid raid create to expand");
  }
  auto raid = std::make_shared<RaidInfoEntity>(std::string(action.md_path));
  if (kind == RAID_ACTION_REPAIR) {
    auto repair = std::make_shared<RaidRepair>(space_, raid, PartitionEntityArray(action.partitions));
    repair->fastRepair = fastRepair_;
    return Append(repair, " invalid raid add disk subtask");
  }
  if (kind == RAID_ACTION_FAILED_PART_REPLACE || kind == RAID_ACTION_REPLACE) {
    PartitionEntity replacedPart(action.replaced);
    // A replacement is one for one: only the first partition of the action is used.
    PartitionEntity newPart(QLIBCSzListGet(action.partitions, 0));
    if (kind == RAID_ACTION_FAILED_PART_REPLACE)
      return Append(std::make_shared<RaidFailedPartReplace>(space_, raid, replacedPart, newPart),
                    " invalid raid failed part replace subtask");
    return Append(std::make_shared<RaidDiskReplace>(space_, raid, replacedPart, newPart),
                  " invalid raid disk replace subtask");
  }
  if (kind == RAID_ACTION_MIGRATE_RAID5_TO_RAID6)
    return Append(std::make_shared<MigrateRaid5ToRaid6>(space_, raid, PartitionEntityArray(action.partitions)),
                  " invalid raid migrate");
  // Two kinds from kPassOrder reach this point, the plain expansion and the one after a migration.
  // They differ only in their place in the plan.
  return Append(std::make_shared<RaidExpand>(space_, raid, PartitionEntityArray(action.partitions)),
                " invalid raid expand");
}

// RAID 1 to RAID 5: the first partition makes the array a two-device one, the level becomes
// RAID 5, the other partitions then grow it. The three join the plan together.
bool ZQVAddDiskPlanner::AppendMigrateRaid1(_space_raid_action_& action) {
  auto raid = std::make_shared<RaidInfoEntity>(std::string(action.md_path));
  auto migrate = std::make_shared<MigrateRaid1To2Dev>(space_, raid, PartitionEntity(QLIBCSzListGet(action.partitions, 0)));
  // The first partition has just been given to the two-device step and must not be added twice.
  // With partitions A, B and C, A goes to that step and B and C to the expansion, so the removal
  // has to stay between the two constructions.
  QLIBCSzListRemove(action.partitions, 0);
  // md turns a RAID 1 into a RAID 5 only while the array has exactly two devices, hence the level
  // change sits between the other two steps.
  auto level = std::make_shared<RaidLevelChange>(raid, RAID_TYPE_5);
  auto expand = std::make_shared<RaidExpand>(space_, raid, PartitionEntityArray(action.partitions));
  return AppendTogether(
      {{migrate, " invalid raid migrate"}, {level, " invalid raid level change"}, {expand, " invalid raid expand"}});
}

bool ZQVAddDiskPlanner::AppendClosingSteps() {
  const std::string& uuid = space_->uuid;
  if ((task_ == SPACE_TASK_REPAIR || task_ == SPACE_TASK_REPLACE) &&
      !Append(std::make_shared<FaultyDriveDeactivate>(uuid), " invalid drive deactivate task"))
    return false;
  // Growth goes from the bottom up: arrays, then LVM, then the virtual space, each using what the
  // one before made available. While HA is running all three are left out, but the child volume
  // step below does not depend on that flag.
  if (!haRunning_ && !AppendTogether({{std::make_shared<ExpandRaidUnallocated>(uuid), " invalid raid expand unalloc"},
                                      {std::make_shared<ExpandLVMUnallocated>(uuid, !convertToPool_),
                                       " invalid lvm expand unalloc"},
                                      {std::make_shared<VirtualSpaceResize>(uuid), " invalid vspace resize"}}))
    return false;
  return !expandChildVolume_ ||
         Append(std::make_shared<ExpandChildVolumeUnallocated>(uuid), " invalid expand child volume ");
}
