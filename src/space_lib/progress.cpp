// The progress callbacks that the space operations hand the platform: they write into the
// record behind gpProgress while the operation's platform call runs.
#include "space_lib/space_lib.h"
#include "space_lib/detail.h"

#include "zelo/buildfile.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// The platform's current drive list becomes the record's device list, and the build file
// learns the step.
void ReportIntoProgress(const _space_create_progress_* report) {
  QLIBCSzListRemoveAll(gpProgress->devices);
  for (int i = 0; i < QLIBCSzListCount(report->drives); ++i)
    QLIBCSzListPush(&gpProgress->devices, QLIBCSzListGet(report->drives, i));
  ZELOSpaceBuildFileUpdate(report->step, nullptr, gpProgress);
}

}  // namespace

int CreateProgressUpdate(const _space_create_progress_* report) {
  if (!report || !gpProgress) return -1;
  ReportIntoProgress(report);
  return 0;  // a creation's build file is not committed: an interrupted creation is not restored
}

namespace space_lib_detail {

int CommitBuildFileProgress(const _space_create_progress_* report) {
  if (!report) return -1;
  if (!gpProgress) return 0;  // nobody follows this operation
  ReportIntoProgress(report);
  ZELOSpaceBuildFileCommit(gpProgress);
  return 0;
}

}  // namespace space_lib_detail

}  // namespace ZELO::QMX::STORAGE_MANAGER
