#include "task/task_runner.h"

#include <unistd.h>

#include <memory>

#include "operation_target/operation_target.h"
#include "storage_util/storage_util.h"
#include "task/task_caretaker.h"
#include "util/log.h"
#include "util/marker_file.h"
#include "zelo/qlibc.h"

namespace {

// While this file exists a new task stops after its pre-run, leaving its journal for a
// later Resume().
const char* const kNoRunMarker = "/tmp/stgtask_no_run";

bool NoRunMarkerSet() { return ZELO::QMX::STORAGE_MANAGER::TrustedMarkerExists(kNoRunMarker); }

// A step runs only once the journal records where the task stands, so that a crash during
// it leaves something to resume: a failed commit ends the task as failed.
bool StopUncommitted() {
  ZLOG(LOG_ERR, "task journal not committed, the task stops");
  return false;
}

// The journal's stop points: the process ends here and the journal stays as last committed.
void StopAt(const SpaceSubTask& subTask, const char* point) {
  if (subTask.GetAbortPoint() == point) _exit(0);
}

void LogActions(const SubTaskQueue& queue) {
  for (const auto& subTask : queue) {
    std::string text;
    if (subTask && subTask->GetDesc(text)) ZLOG(LOG_WARNING, "[Action] %s", text.c_str());
  }
}

using SzList = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;

// No process other than this one uses the drives among list that the space does not hold.
bool NewDrivesUnused(QLIBSZLIST* list, const _space_info_* space) {
  using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
  SzList others(QLIBCSzListAlloc(128), QLIBCSzListFree);
  if (!others) {
    ZLOG(LOG_ERR, "out of memory");
    return StorageUtil::IsDiskUnused(list, getpid());
  }
  QLIBSZLIST* raw = others.get();
  for (int i = 0; i < QLIBCSzListCount(list); ++i) {
    const char* drive = QLIBCSzListGet(list, i);
    if (!StorageUtil::IsDiskInSpace(drive, space)) QLIBCSzListPush(&raw, drive);
  }
  if (raw != others.get()) {  // a push may move the list
    (void)others.release();
    others.reset(raw);
  }
  return QLIBCSzListCount(raw) == 0 || StorageUtil::IsDiskUnused(raw, getpid());
}

}  // namespace

bool SpaceTaskRunner::Run() {
  if (!IsValid()) {
    ZLOG(LOG_ERR, "invalid task runner");
    return false;
  }
  bool result = PlanAndExec();
  PostRun(result);
  (void)SpaceTaskCaretaker::Remove(*this);  // false only for an invalid runner, which has no journal
  return result;
}

bool SpaceTaskRunner::PlanAndExec() {
  std::shared_ptr<TaskPlanner> planner = GetTaskPlanner();
  if (!planner || !planner->IsValid()) {
    ZLOG(LOG_ERR, "invalid task planner ");
    return false;
  }
  if (!planner->Plan()) {
    ZLOG(LOG_ERR, "failed to prepare subtasks");
    return false;
  }
  waiting_ = planner->GetPlan();
  LogActions(waiting_);
  if (!SpaceTaskCaretaker::Commit(*this)) return StopUncommitted();
  CountLongSteps();
  if (!PreRun(false)) {
    ZLOG(LOG_ERR, "failed to pre run");
    return false;
  }
  if (NoRunMarkerSet()) _exit(0);
  return ExecSubTasks();
}

bool SpaceTaskRunner::Resume() {
  if (!IsValid()) {
    ZLOG(LOG_ERR, "invalid task runner");
    return false;
  }
  CountLongSteps();
  if (!PreRun(true)) {
    ZLOG(LOG_ERR, "failed to pre run");
    return false;  // the journal stays for a later attempt
  }
  bool result = ExecSubTasks();
  PostRun(result);
  (void)SpaceTaskCaretaker::Remove(*this);  // false only for an invalid runner, which has no journal
  return result;
}

bool SpaceTaskRunner::ExecSubTasks() {
  while (!waiting_.empty()) {
    current_ = waiting_.front();  // stays waiting while it runs
    if (!RunCurrent()) return false;
    waiting_.pop_front();
    finished_.push_back(current_);
    // After the last step the work is done: a journal that lags behind then stops nothing.
    const bool committed = SpaceTaskCaretaker::Commit(*this);
    if (!committed && !waiting_.empty()) return StopUncommitted();
  }
  return true;
}

bool SpaceTaskRunner::RunCurrent() {
  if (!current_ || !current_->IsValid()) {
    ZLOG(LOG_ERR, "Invalid space subtask");
    return false;
  }
  SpaceSubTask& subTask = *current_;
  if (!subTask.IsDone()) {
    StopAt(subTask, "start");
    if (!subTask.IsStarted() && !subTask.Start()) {
      ZLOG(LOG_ERR, "Failed to run space subtask");
      return false;
    }
    if (!SpaceTaskCaretaker::Commit(*this)) return StopUncommitted();
    StopAt(subTask, "wait");
    if (!subTask.Wait()) {
      ZLOG(LOG_ERR, "Failed to wait subtask finished ");
      return false;
    }
  }
  StopAt(subTask, "check");
  if (!subTask.IsSuccess()) {
    ZLOG(LOG_ERR, "Failed to run subtask [%s]", TypeNameOf(subTaskTypeNameMap, subTask.GetSubTaskType()).c_str());
    return false;
  }
  return true;
}

void SpaceTaskRunner::CountLongSteps() {
  finishedLongSteps_ = SpaceTaskRunnerUtils::GetLongTimeTaskCount(finished_);
  totalLongSteps_ = SpaceTaskRunnerUtils::GetLongTimeTaskCount(waiting_) + finishedLongSteps_;
}

uint32_t SpaceTaskRunnerUtils::GetLongTimeTaskCount(const SubTaskQueue& queue) {
  uint32_t count = 0;
  for (const auto& subTask : queue) count += (subTask && !subTask->IsOneShot()) ? 1 : 0;
  return count;
}

bool SpaceTaskRunnerUtils::AddDiskRunnerPreAction(std::shared_ptr<SpaceInfoEntity> space,
                                                  std::shared_ptr<DiskEntityArray> drives, TargetInfoWrapper*& targets) {
  const _space_info_* record = space ? space->space : nullptr;
  if (ZELOSpaceIsCrashed(record) != 0) {
    ZLOG(LOG_ERR, "space [%s] is crashed", record ? record->space_path : "");
    return false;
  }
  QLIBSZLIST* list = drives ? drives->list : nullptr;
  if (!list) return true;
  // A runner that registered the drives before planning keeps that registration.
  if (!targets && ZELOStgOperationTargetRegisterDiskList(&targets, list) < 0) {
    ZLOG(LOG_ERR, "failed to register disk list");
    return false;
  }
  if (NewDrivesUnused(list, record)) return true;
  ZLOG(LOG_ERR, "space operation failed, disk is already used.");
  return false;
}

void SpaceTaskRunnerUtils::AddDiskRunnerPostAction(TargetInfoWrapper*& targets) {
  ZELOStgOperationTargetRelease(&targets);
}
