/*
 * Keeps the progress of one storage operation in a record and mirrors it to a build file through
 * the ZELOSpaceBuildFile calls. A begin replaces the old record, fills the new one and writes it;
 * updates and the step counter change that record and write it again; the end writes the final
 * step and removes the file. These methods share progress_, which stays null until a begin
 * succeeds, and without it the later calls do nothing. Capabilities and partition layout are read
 * once, at construction, for the getters.
 */
#include "storage_util.h"

#include <unistd.h>

#include <cstring>

#include "util/log.h"
#include "zelo/buildfile.h"
#include "zelo/disk.h"
#include "zelo/partition.h"

namespace ZELO::QMX::STORAGE_MANAGER {

_space_build_obj_* gpProgress = nullptr;

StorageUtil::StorageUtil() : strings_("volume", "common", "disk_info", nullptr, nullptr, nullptr) {
  supportRAID_ = QLIBCSupportRAID() == 1;
  supportEBox_ = SupportEBox() == 1;
  if (PartitionLayoutGet(&partitionVersion_) < 0) ZLOG(LOG_ERR, "Failed to get partition layout");
}

StorageUtil::~StorageUtil() { ZELOSpaceBuildFileObjFree(progress_); }

bool StorageUtil::IsSupportRAID() { return supportRAID_; }
bool StorageUtil::IsSupportEBox() { return supportEBox_; }
ZeloConf& StorageUtil::GetZeloConf() { return conf_; }
StringBundle& StorageUtil::GetString() { return strings_; }
int StorageUtil::GetPartitionVersion() { return partitionVersion_; }
_space_build_obj_* StorageUtil::GetProgressRecord() { return progress_; }

namespace {

// Copies text into a fixed field of the progress record, truncated and always terminated.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  // strncpy adds no terminator when the text fills the whole limit, so the next line is needed.
  // With N = 8, "/volume12" is stored as "/volume".
  std::strncpy(field, text.c_str(), N - 1);
  field[N - 1] = '\0';
}

// The target is a reference because the push receives the pointer's address: if the list moves,
// the record's own field follows.
void AppendAll(QLIBSZLIST*& target, const QLIBSZLIST* source) {
  for (int i = 0; i < QLIBCSzListCount(source); ++i) QLIBCSzListPush(&target, QLIBCSzListGet(source, i));
}

}  // namespace

bool StorageUtil::StartProgressRecord(_space_building_task_ task, _space_building_step_ step,
                                      _space_reference_type_ refType, const std::string& path,
                                      _space_multi_diskgroup_input_* groups, int value) {
  ZELOSpaceBuildFileObjFree(progress_);  // its build file stays in place
  progress_ = ZELOSpaceBuildFileObjAlloc();
  // progress_ is null after a failed allocation, so the begin stops here and later updates do
  // nothing.
  if (!progress_) return false;
  CopyText(progress_->path, path);
  progress_->pid = getpid();
  progress_->ref_type = refType;
  progress_->building_step = step;
  progress_->building_task = task;
  progress_->status = value;
  // Just the pointer is stored, so the groups must stay valid as long as the record is used.
  progress_->disk_groups = groups;
  return true;
}

// Needs a record from a successful StartProgressRecord, since progress_ is not checked here.
void StorageUtil::FillProgressPaths(const std::string& reuseId,
                                    const std::string& secondPath, QLIBSZLIST* drives) {
  if (!reuseId.empty()) CopyText(progress_->reuse_id, reuseId);
  if (!secondPath.empty()) CopyText(progress_->second_path, secondPath);
  AppendAll(progress_->drives, drives);
  // The drives go into both lists: a later ProgressUpdate may replace the devices, while the
  // drives stay as they were at the begin.
  AppendAll(progress_->devices, drives);
}

void StorageUtil::ProgressBegin(_space_building_task_ task, _space_building_step_ step, _space_dev_type_ devType,
                                _space_reference_type_ refType, _tag_raid_type_ raidType, QLIBSZLIST* drives,
                                std::string path, std::string referencePath, std::string reuseId,
                                std::string secondPath, _space_multi_diskgroup_input_* groups, int value) {
  if (!StartProgressRecord(task, step, refType, path, groups, value)) return;
  progress_->dev_type = devType;
  progress_->raid_type = raidType;
  if (!referencePath.empty()) CopyText(progress_->reference_path, referencePath);
  FillProgressPaths(reuseId, secondPath, drives);
  ZELOSpaceBuildFileSet(progress_);
}

void StorageUtil::ProgressBegin(_space_building_task_ task, _space_building_step_ step,
                                _space_reference_type_ refType, std::string path, QLIBSZLIST* drives, int value,
                                std::string reuseId, std::string secondPath, QLIBSZLIST* devices,
                                _space_multi_diskgroup_input_* groups) {
  if (!StartProgressRecord(task, step, refType, path, groups, value)) return;
  FillProgressPaths(reuseId, secondPath, drives);
  // Adds to the drives already put there: drives {a, b} and devices {c} give {a, b, c}.
  AppendAll(progress_->devices, devices);
  ZELOSpaceBuildFileSet(progress_);
}

void StorageUtil::ProgressUpdate(_space_building_step_ step, QLIBSZLIST* devices) {
  if (!progress_ || !devices) return;
  progress_->building_step = step;
  // The old list is emptied before the new one is read, so the argument must not be the record's
  // own list.
  QLIBCSzListRemoveAll(progress_->devices);
  QLIBCSzListOr(&progress_->devices, devices, 0);
  ZELOSpaceBuildFileSet(progress_);
}

void StorageUtil::ProgressUpdate(_space_building_step_ step, std::string text) {
  if (progress_) ZELOSpaceBuildFileUpdate(step, text.c_str(), progress_);
}

void StorageUtil::ProgressUpdate(_space_building_step_ step, int value) {
  if (!progress_) return;
  // A negative value means "keep": with status 40, a call with -1 leaves 40.
  if (value >= 0) progress_->status = value;
  ZELOSpaceBuildFileUpdate(step, nullptr, progress_);
}

void StorageUtil::ProgressStepCountSet(int finished, int total) {
  if (!progress_) return;
  progress_->finished_steps = finished;
  progress_->total_steps = total;
  ZELOSpaceBuildFileSet(progress_);
}

void StorageUtil::ProgressEnd(int value) {
  if (!progress_) return;
  if (value >= 0) progress_->status = value;
  ZELOSpaceBuildFileUpdate(SPACE_STEP_END, nullptr, progress_);
  // The record itself stays allocated until the next begin or the destructor.
  ZELOSpaceBuildFileRemove(progress_);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
