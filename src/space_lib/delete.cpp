// Deletion and deactivation of spaces.
#include "space_lib/space_lib.h"
#include "space_lib/detail.h"

#include <cstring>
#include <memory>
#include <string>

#include "missing_space/missing_space.h"
#include "util/hotspare_config_lock.h"
#include "util/log.h"
#include "zelo/hotspare.h"
#include "zelo/plugin.h"
#include "zelo/space_build.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kDisassembleMode = 3;
constexpr int kDisassembleTimeout = 60;

// No spare may stand by for a space that is gone. The configuration is rewritten whole, so it
// is written under storage lock 2, as every other writer of it does.
void DropFromHotSpares(const _space_info_* space) {
  HotSpareConfigLock lock;
  // The || skips the rewrite when the lock was not obtained, so both failures share one log line.
  // No result goes back to the caller, because the space is already deleted at this point.
  if (!lock.Held() || ZELOHotSpareModifyBySpace(space) < 0)
    ZLOG(LOG_ERR, "failed to delete hotspare setting after space [%s] delete", space->space_path);
}

using PluginHolder = std::unique_ptr<QLIBPLUGIN, decltype(&QLIBPluginExit)>;

constexpr int kTaskDelete = 3;

}  // namespace

namespace space_lib_detail {

bool DeleteRecordedSpace(const _space_info_* space) {
  // The mark is set before the platform call so that it stands while the deletion runs. A refusal
  // takes it back, and a success drops the entry.
  MissingSpace::MarkBeingDeleted(space->uuid);
  if (ZELOSpaceDeleteByInfo(space) < 0) {
    ZLOG_PERR(LOG_ERR, "failed to delete space: %s ", space->space_path);
    MissingSpace::UnmarkBeingDeleted(space->uuid);
    return false;
  }
  MissingSpace::ForgetDeletedSpace(space->uuid);
  return true;
}

}  // namespace space_lib_detail

bool Space::IsDeletionInterrupted() {
  const _space_info_* space = GetCurrent();
  _space_building_task_ task = SPACE_TASK_NONE;
  std::string why;
  // The order of the tests matters: IsActing fills task before it is compared, and space is known
  // to be non-null before the builder check. Task 3 with a dead builder gives true, with a live
  // one false.
  return space && IsActing(task) && task == kTaskDelete && !space_lib_detail::RecordedBuilderRuns(space, why);
}

bool Space::Delete() {
  _space_info_* space = GetCurrent();
  if (!space) {
    ZLOG(LOG_ERR, "failed to get current space");
    return false;
  }
  // A space inside a pool has a pool_path that differs from its space_path, so its deletion leaves
  // the stripe cache setting alone.
  if (space->ref_type != SPACE_REF_SSD_CACHE && std::strcmp(space->space_path, space->pool_path) == 0)
    ZELOSpaceRAIDStripeCacheSizeRemoveFromConfig(space);
  if (!space_lib_detail::DeleteRecordedSpace(space)) return false;
  DropFromHotSpares(space);
  return true;
}

bool Space::Delete(const std::string& spacePath) {
  if (ZELOSpaceDelete(spacePath.c_str()) < 0) {
    ZLOG_PERR(LOG_ERR, "failed to delete space: %s ", spacePath.c_str());
    return false;
  }
  return true;
}

bool Space::Deactivate() {
  _space_info_* space = GetCurrent();
  if (!space) return false;
  QLIBPLUGIN* handle = nullptr;
  const int opened = ZELOSpaceDeactivatePluginInit(space, &handle);
  // The holder takes the handle before opened is checked, so each return below releases it. A null
  // handle is skipped by unique_ptr.
  PluginHolder plugin(handle, QLIBPluginExit);
  if (opened < 0) {
    ZLOG(LOG_ERR, "failed to init deactivate plugin for space [%s]", space->space_path);
    return false;
  }
  // A failed pre hook ends the operation while the space is still assembled.
  if (ZELOSpaceDeactivatePluginAction(handle, 0, SPACE_PLUGIN_ACTION_PRE) < 0) {
    ZLOG(LOG_ERR, "failed to exec deactivate pre hook for space [%s]", space->space_path);
    return false;
  }
  const int result = SpaceCtrlSpaceDisassemble(space, kDisassembleMode, kDisassembleTimeout);
  if (result != 0) ZLOG(LOG_ERR, "failed to disassemble space [%s] err [%d]", space->space_path, result);
  // The post hook also runs after a failed disassembly and is given its result. Its own failure is
  // logged but does not change the return value: result 0 with a failing hook still returns true.
  if (ZELOSpaceDeactivatePluginAction(handle, result, SPACE_PLUGIN_ACTION_POST) < 0)
    ZLOG(LOG_ERR, "failed to exec deactivate post hook for space [%s]", space->space_path);
  return result == 0;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
