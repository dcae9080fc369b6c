#include "task/zqv_convert_runner.h"

#include <cstring>
#include <memory>

#include "missing_space/missing_space.h"
#include "operation_target/operation_target.h"
#include "space_lib/space_lib.h"
#include "util/log.h"
#include "util/space_info_holder.h"

using ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER;
using ZELO::QMX::STORAGE_MANAGER::SpaceInfoHolder;

namespace {

bool IsSingleZQVVolume(const _space_info_* space) {
  return space->dev_type == SPACE_DEV_ZQV && space->ref_type == SPACE_REF_VOLUME &&
         std::strcmp(space->space_path, space->pool_path) == 0;
}

// A process that died between the conversion and the rename of the space table's entry left
// the entry under the volume's UUID: it takes the pool's, as the conversion gives it.
void RenameTableEntryToPool(const _space_info_* volume) {
  ZELO::QMX::STORAGE_MANAGER::MissingSpace entry(volume->uuid);
  if (!entry.IsValid()) return;
  _space_info_* raw = nullptr;
  const int found = ZELOSpaceInfoGet(volume->pool_path, &raw);
  SpaceInfoHolder pool(raw, ZELOSpaceInfoFree);
  if (found < 1 || !pool || !entry.RenameUUID(pool->uuid))
    ZLOG(LOG_ERR, "Failed to rename uuid in space table from [%s] to the pool of [%s]", volume->uuid,
         volume->pool_path);
}

}  // namespace

ZQVConvertRunner::ZQVConvertRunner(const _space_info_* space,
                                   const ZELO::QMX::STORAGE_MANAGER::CONVERT_ZQV_TO_POOL_INPUT& input)
    : SpaceAddDiskRunner(nullptr) {
  if (!space) return;
  Build(space, input.disks);
  TakeHaFlag();
  convertToPool_ = true;
}

ZQVConvertRunner::ZQVConvertRunner() : SpaceAddDiskRunner(nullptr) { convertToPool_ = true; }

bool ZQVConvertRunner::IsValid() const {
  if (!SpaceAddDiskRunner::IsValid()) return false;
  const _space_info_* space = space_->space;
  // Once the conversion ran (in this process, or before the process died) the UUID names
  // what the conversion left; the task must still be finished and its journal removed.
  return IsSingleZQVVolume(space) || ((resumed_ || postRunDone_) && space->dev_type == SPACE_DEV_ZQV);
}

bool ZQVConvertRunner::SetTaskData(const Json::Value& data) {
  if (!SpaceAddDiskRunner::SetTaskData(data)) return false;
  resumed_ = true;
  return true;
}

bool ZQVConvertRunner::PreRun(bool resume) {
  if (!IsValid()) return false;
  if (ZELOSpaceIsCrashed(space_->space) != 0) {
    ZLOG(LOG_ERR, "space [%s] is crashed, abort this runner", SpacePath());
    return false;
  }
  if (!RegisterDrives()) return false;
  BeginProgress(SPACE_REF_VOLUME, space_->space->reference_path);
  // A process that died after the conversion left the record under the volume or already on
  // the pool: the record follows the space there, as the conversion itself moves it.
  if (resume && !IsSingleZQVVolume(space_->space)) {
    ZELO::QMX::STORAGE_MANAGER::Space::MoveProgressToPool(util_.GetProgressRecord(), space_->space->pool_path);
    RenameTableEntryToPool(space_->space);
  }
  if (!resume) {
    LOG_PARAMETER start{false, 1};
    WriteActionLog(start);
  }
  return true;
}

void ZQVConvertRunner::PostRun(bool result) {
  if (!IsValid()) return;
  util_.ProgressEnd(-1);
  lastPath_ = SpacePath();
  space_->Refresh();
  postRunDone_ = true;
  input_.space = space_->space;
  LOG_PARAMETER end{result, 2};
  WriteActionLog(end);
  SpaceTaskRunnerUtils::AddDiskRunnerPostAction(targets_);
  ZELOSpacePoolDiskCompatibleUpdateAll();
}

void ZQVConvertRunner::WriteActionLog(LOG_PARAMETER& param) {
  // When no record is found after the conversion, the entry names the space by the path it
  // had before.
  actionLog_.ConvertZQVToPool(param, space_->space ? space_->space->space_path : lastPath_, drives_->list);
}
