/*
 * Hands operations on the current space to the task engine. Each method builds a runner on its own
 * stack from the iterator's current record and the caller's input, runs it on the calling thread
 * and returns its result. Expansion, repair, replacement and conversion check their input or the
 * space first, while migration goes straight to its runner.
 */
#include "space_lib/space_lib.h"
#include "space_lib/detail.h"

#include "task/space_expand_runner.h"
#include "task/space_migrate_runner.h"
#include "task/space_repair_runner.h"
#include "task/space_replace_runner.h"
#include "task/zqv_convert_runner.h"
#include "util/log.h"

namespace ZELO::QMX::STORAGE_MANAGER {

using space_lib_detail::HasDrivesOrGroups;
using space_lib_detail::IsConvertibleToPool;
using space_lib_detail::RemoveDiskFromHotSpareList;

bool Space::ExpandByTaskQueue(EXPAND_SPACE_INPUT& input) {
  if (!HasDrivesOrGroups(input.disks, input.diskGroups)) return false;
  SpaceExpandRunner runner(GetCurrent(), input);
  return runner.Run();
}

bool Space::RepairByTaskQueue(REPAIR_SPACE_INPUT& input) {
  if (!HasDrivesOrGroups(input.disks, input.diskGroups)) return false;
  SpaceRepairRunner runner(GetCurrent(), input);
  return runner.Run();
}

bool Space::MigrateByTaskQueue(MIGRATE_SPACE_INPUT& input) {
  SpaceMigrateRunner runner(GetCurrent(), input);
  return runner.Run();
}

bool Space::ReplaceByTaskQueue(REPLACE_SPACE_INPUT& input) {
  // The emptiness test has to come first, because front() below needs at least one replacement.
  if (input.spacePath.empty() || input.replacements.empty()) {
    ZLOG(LOG_ERR, "bad paramters");
    return false;
  }
  SpaceReplaceRunner runner(GetCurrent(), input);
  // A replacement its runner refuses must leave the new drive among the spares.
  if (runner.IsValid()) RemoveDiskFromHotSpareList(input.replacements.front().dst.c_str());
  return runner.Run();
}

bool Space::ConvertZQVToPoolByTaskQueue(CONVERT_ZQV_TO_POOL_INPUT& input) {
  // Fetched once, so the check and the runner judge the same record.
  const _space_info_* space = GetCurrent();
  if (!IsConvertibleToPool(space)) return false;
  ZQVConvertRunner runner(space, input);
  return runner.Run();
}
// ==== end of task-queue hand-off ====

}  // namespace ZELO::QMX::STORAGE_MANAGER
