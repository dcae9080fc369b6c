/*
 * Rebuilds a sub-task in three stages: the type picks an empty object, the object's own FromJson()
 * fills it, and a stop point is attached last. A failure in either of the first two gives an empty
 * pointer. The task journal's loader depends on that: it refuses the whole task when a waiting
 * step comes back empty, but merely skips a finished one.
 */
#include "task/subtask/subtask_factory.h"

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
#include "zelo/json_ext.h"

namespace {

// A new kind of step needs its case here and its name in subTaskTypeNameMap, because the journal
// stores the name and the loader turns it back into this type.
std::shared_ptr<SpaceSubTask> MakeOfType(_tag_SPACE_SUBTASK_TYPE type) {
  switch (type) {
    case SPACE_SUBTASK_DISK_INIT: return std::make_shared<DiskInit>();
    case SPACE_SUBTASK_SYSTEM_PARTITION_JOIN: return std::make_shared<SystemPartitionJoin>();
    case SPACE_SUBTASK_RAID_REPAIR: return std::make_shared<RaidRepair>();
    case SPACE_SUBTASK_RAID_DISK_REPLACE: return std::make_shared<RaidDiskReplace>();
    case SPACE_SUBTASK_RAID_FAILED_PART_REPLACE: return std::make_shared<RaidFailedPartReplace>();
    case SPACE_SUBTASK_MIGRATE_RAID1_TO_2DEV: return std::make_shared<MigrateRaid1To2Dev>();
    case SPACE_SUBTASK_RAID_LEVEL_CHANGE: return std::make_shared<RaidLevelChange>();
    case SPACE_SUBTASK_RAID_EXPAND: return std::make_shared<RaidExpand>();
    case SPACE_SUBTASK_MIGRATE_RAID5_TO_RAID6: return std::make_shared<MigrateRaid5ToRaid6>();
    case SPACE_SUBTASK_RAID_CREATE_TO_EXPAND: return std::make_shared<RaidCreateToExpand>();
    case SPACE_SUBTASK_TRANSFER_ZQV_TO_POOL: return std::make_shared<TransferSingleZQVToPool>();
    case SPACE_SUBTASK_EXPAND_FS_UNALLOCATED: return std::make_shared<ExpandFsUnallocated>();
    case SPACE_SUBTASK_EXPAND_RAID_UNALLOCATED: return std::make_shared<ExpandRaidUnallocated>();
    case SPACE_SUBTASK_EXPAND_LVM_UNALLOCATED: return std::make_shared<ExpandLVMUnallocated>();
    case SPACE_SUBTASK_FAULTY_DRIVE_DEACTIVATE: return std::make_shared<FaultyDriveDeactivate>();
    case SPACE_SUBTASK_VIRTUAL_SPACE_RESIZE: return std::make_shared<VirtualSpaceResize>();
    case SPACE_SUBTASK_EXPAND_CHILD_VOLUME: return std::make_shared<ExpandChildVolumeUnallocated>();
    case SPACE_SUBTASK_NONE: break;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<SpaceSubTask> SpaceSubTaskFactory::ConstructSpaceSubTask() const {
  std::shared_ptr<SpaceSubTask> subTask = MakeOfType(type_);
  if (!subTask) return nullptr;
  // The class itself decides whether the data is enough. When it refuses, the object is dropped,
  // so no partly filled step reaches a runner's queue.
  if (!subTask->FromJson(data_)) {
    ZLOG(LOG_ERR, "bad json subtask [%s]", zelo::toString(data_).c_str());
    return nullptr;
  }
  // The object test comes first because jsoncpp throws on member access to a value that is neither
  // an object nor null. With "abort": "wait", for example, the runner starts an unfinished step,
  // commits the journal and ends the process before Wait().
  if (data_.isObject() && data_["abort"].isString()) subTask->SetAbortPoint(data_["abort"].asString());
  return subTask;
}
