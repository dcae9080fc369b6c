/*
 * Carries one add-disk task from its entities to its end. The entities come from Build or, for a
 * journaled task, from SetTaskData; both end in LinkInput, which points input_ at their data for
 * the planner and the plug-in. GetTaskPlanner registers the drives and makes the planner, PreRun
 * checks the space, begins the progress record and runs the pre-action, and PostRun ends the
 * record and runs the post-action. targets_ carries the registration through these steps, and the
 * destructor gives up what is still held.
 */
#include "task/space_add_disk_runner.h"

#include <utility>

#include "operation_target/operation_target.h"
#include "task/zqv_add_disk_planner.h"
#include "util/log.h"
#include "zelo/ha.h"
#include "zelo/json_ext.h"

using ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER;

SpaceAddDiskRunner::SpaceAddDiskRunner(PluginInit init) { OpenPlugin(init); }

SpaceAddDiskRunner::~SpaceAddDiskRunner() {
  if (plugin_) QLIBPluginExit(plugin_);
  // Normally the post-run released them; a resume whose pre-run failed after registering must
  // not keep the drives held for the rest of this process's life.
  SpaceTaskRunnerUtils::AddDiskRunnerPostAction(targets_);
}

void SpaceAddDiskRunner::OpenPlugin(PluginInit init) {
  if (init && init(&plugin_) < 0) ZLOG_PERR(LOG_ERR, "Failed to init plugin");
}

void SpaceAddDiskRunner::Build(const _space_info_* space, std::shared_ptr<DiskEntityArray> drives) {
  space_ = std::make_shared<SpaceInfoEntity>(space);
  drives_ = std::move(drives);
  LinkInput();
}

void SpaceAddDiskRunner::LinkInput() {
  // input_ borrows these pointers from space_ and drives_ and owns nothing, so this has to run
  // again whenever either entity is replaced or its record reloaded.
  input_.space = space_ ? space_->space : nullptr;
  input_.disks = drives_ ? drives_->list : nullptr;
}

void SpaceAddDiskRunner::TakeHaFlag() { input_.ha_running = ZELOHAIsRunning() == 1 ? 1 : 0; }

bool SpaceAddDiskRunner::IsValid() const {
  return !refused_ && space_ && space_->space && drives_ && drives_->IsValid();
}

std::string SpaceAddDiskRunner::GetTaskUUID() const { return space_ ? space_->uuid : std::string(); }

const char* SpaceAddDiskRunner::SpacePath() const { return space_ && space_->space ? space_->space->space_path : ""; }

bool SpaceAddDiskRunner::RegisterDrives() const {
  if (targets_) return true;
  if (ZELOStgOperationTargetRegisterDiskList(&targets_, drives_ ? drives_->list : nullptr) < 0) {
    ZLOG(LOG_ERR, "failed to register disk list");
    return false;
  }
  return true;
}

std::shared_ptr<TaskPlanner> SpaceAddDiskRunner::GetTaskPlanner() const {
  if (!space_) {
    ZLOG(LOG_ERR, "bad param");
    return nullptr;
  }
  if (!space_->space || space_->space->dev_type != SPACE_DEV_ZQV) {
    ZLOG(LOG_ERR, "invalid zqv add disk planner");
    return nullptr;
  }
  // Comes after the space checks, so a space of the wrong type leaves no drive registered. When
  // the planner below proves invalid, the registration stays in targets_, and a second request
  // reuses it.
  if (RegistersTargets() && !RegisterDrives()) return nullptr;
  auto planner = std::make_shared<ZQVAddDiskPlanner>(&input_, PlannerTask(), convertToPool_, expandChildVolume_);
  if (!planner->IsValid()) {
    ZLOG(LOG_ERR, "invalid zqv add disk planner");
    return nullptr;
  }
  return planner;
}

Json::Value SpaceAddDiskRunner::GetTaskData() const {
  if (!space_) return Json::Value();
  Json::Value data(Json::objectValue);
  data["space_info"] = space_->ToJson();
  data["disks"] = drives_ ? drives_->ToJson() : Json::Value(Json::arrayValue);
  return data;
}

bool SpaceAddDiskRunner::HasEntityKeys(const Json::Value& data) const {
  // The isObject() test comes first because JsonCpp does not allow a key lookup on an array or a
  // text. A space entity without a record is journaled as null and is therefore refused here,
  // while an empty drive array passes and is caught by IsValid().
  return data.isObject() && data["space_info"].isObject() && data["disks"].isArray();
}

void SpaceAddDiskRunner::LogInvalidTaskData(const Json::Value& data) const {
  ZLOG(LOG_ERR, "invalid task data [%s]", zelo::toString(data).c_str());
}

void SpaceAddDiskRunner::TakeEntities(const Json::Value& data) {
  space_ = std::make_shared<SpaceInfoEntity>(data["space_info"]);
  drives_ = std::make_shared<DiskEntityArray>(data["disks"]);
  LinkInput();
}

bool SpaceAddDiskRunner::SetTaskData(const Json::Value& data) {
  if (!HasEntityKeys(data)) {
    LogInvalidTaskData(data);
    return false;
  }
  TakeEntities(data);
  return true;
}

void SpaceAddDiskRunner::BeginProgress(_space_reference_type_ refType, const char* path) {
  util_.ProgressBegin(BuildingTask(), SPACE_STEP_WAITING, refType, path, drives_->list, 0, "", "", nullptr, nullptr);
  util_.ProgressStepCountSet(static_cast<int>(finishedLongSteps_), static_cast<int>(totalLongSteps_));
  for (const auto& subTask : waiting_) {
    if (subTask) subTask->SetProgressRecord(util_.GetProgressRecord());
  }
}

void SpaceAddDiskRunner::BeginProgress() {
  const _space_info_* space = space_->space;
  const bool child = (space->ref_type & (SPACE_REF_VOLUME | SPACE_REF_ISCSI)) != 0;
  // A space that carries a volume or an iSCSI reference is shown under reference_path, any other
  // under its own space_path.
  BeginProgress(space->ref_type, child ? space->reference_path : space->space_path);
}

bool SpaceAddDiskRunner::PreRun(bool resume) {
  if (!IsValid()) return false;
  // Runs for a resumed task too, and before the progress record and the start entry, so a refused
  // task leaves neither behind.
  if (!SpaceTaskRunnerUtils::AddDiskRunnerPreAction(space_, drives_, targets_)) {
    ZLOG(LOG_ERR, "Space [%s] precheck is not passed", SpacePath());
    return false;
  }
  BeginProgress();
  if (resume) return true;
  LOG_PARAMETER start{false, 1};
  WriteActionLog(start);
  return ExecPreHook();
}

void SpaceAddDiskRunner::PostRun(bool result) {
  // An invalid runner skips the release of the targets as well, which then falls to the
  // destructor.
  if (!IsValid()) return;
  util_.ProgressEnd(-1);
  LOG_PARAMETER end{result, 2};
  WriteActionLog(end);
  ZELOSpacePoolDiskCompatibleUpdateAll();
  (void)ExecPostHook(result);  // the plug-in's post-action cannot change the task's result
  SpaceTaskRunnerUtils::AddDiskRunnerPostAction(targets_);
}

bool SpaceAddDiskRunner::HotspareRunnerPreRun(bool resume) {
  if (!IsValid()) return false;
  if (ZELOSpaceIsCrashed(space_->space) != 0) {
    ZLOG(LOG_ERR, "space [%s] is crashed, abort this runner", SpacePath());
    return false;
  }
  BeginProgress();
  return resume || ExecPreHook();
}

void SpaceAddDiskRunner::HotspareRunnerPostRun(bool result) {
  ZELOSpacePoolDiskCompatibleUpdateAll();
  (void)ExecPostHook(result);  // the plug-in's post-action cannot change the task's result
}

bool SpaceAddDiskRunner::ExecPreHook() {
  if (!IsValid()) return false;
  if (SetPluginArgs() < 0) {
    ZLOG(LOG_ERR, "Failed to set plugin arguments");
    return false;
  }
  // Any nonzero result refuses the task here, whereas ExecPostHook counts only a negative one as a
  // failure.
  if (SpacePluginAction(SPACE_PLUGIN_ACTION_PRE, plugin_, 0, 1) != 0) {
    ZLOG(LOG_ERR, "Failed to exec pre plugin for : [%s]", SpacePath());
    return false;
  }
  return true;
}

bool SpaceAddDiskRunner::ExecPostHook(bool result) {
  if (!plugin_) {
    ZLOG(LOG_ERR, "empty plugin");
    return false;
  }
  // The plug-in is told the task's outcome as 0 for success and -1 for failure.
  if (SpacePluginAction(SPACE_PLUGIN_ACTION_POST, plugin_, result ? 0 : -1, 0) < 0) {
    ZLOG(LOG_ERR, "Failed to exec post plugin");
    return false;
  }
  return true;
}
