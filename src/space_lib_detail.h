#pragma once
// Helpers that the files of the Space unit share; not part of the library's interface.
#include "storage_util.h"
#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER::space_lib_detail {

// gpProgress points at the caller's record only while the platform call that reports into it
// runs: the record belongs to the caller, who may free it once the operation returned, and a
// later callback must not write into it.
class ProgressPointer {
 public:
  explicit ProgressPointer(_space_build_obj_* record) { gpProgress = record; }
  ~ProgressPointer() { gpProgress = nullptr; }
  ProgressPointer(const ProgressPointer&) = delete;
  ProgressPointer& operator=(const ProgressPointer&) = delete;
};

// Progress callback of the space operations other than creation: as CreateProgressUpdate, and
// the build file is committed so that a restart finds the step; a report with no record behind
// gpProgress is accepted and dropped.
int CommitBuildFileProgress(const _space_create_progress_* report);

// The conversion into a pool takes a hybrid-RAID volume; anything else is refused with its log line.
bool IsConvertibleToPool(const _space_info_* space);

}  // namespace ZELO::QMX::STORAGE_MANAGER::space_lib_detail
