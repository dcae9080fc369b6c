#pragma once
// Helpers that the files of the Space unit share; not part of the library's interface.
#include <memory>
#include <string>
#include <vector>

#include "storage_util/storage_util.h"
#include "zelo/buildfile.h"
#include "zelo/space.h"
#include "zelo/space_raid.h"

namespace ZELO::QMX::STORAGE_MANAGER {
class Space;
}

namespace ZELO::QMX::STORAGE_MANAGER::space_lib_detail {

// The build records: inside a listing scope read once for all its objects, outside at every
// call; null when they cannot be read.
std::shared_ptr<_space_build_obj_> ReadBuildRecords();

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

// The builder the space record names is alive and runs the program recorded for it (never a
// pid of 1 or less); else false with why in words.
[[nodiscard]] bool RecordedBuilderRuns(const _space_info_* space, std::string& why);

// The platform's deletion of the space, between the space table's record that this process
// deletes it and the end of its entry; false (logged) when the platform refused, the record
// taken back.
[[nodiscard]] bool DeleteRecordedSpace(const _space_info_* space);

// The conversion into a pool takes a hybrid-RAID volume; anything else is refused with its log line.
[[nodiscard]] bool IsConvertibleToPool(const _space_info_* space);

// The current space of space, or null with "failed to get current space" in the log.
_space_info_* CurrentOrLogged(Space& space);

// The add-disk input of a direct operation on space with the new drives: every other field
// zero but the progress callback.
_space_add_disk_input_ AddDiskInput(const _space_info_* space, QLIBSZLIST* disks);

// The drives of a request's drive list (when given) and of its drive groups are idle for this
// process; a refusal is logged as "<operation> space failed. Disk is already used.".
[[nodiscard]] bool AreDrivesUnused(const char* operation, QLIBSZLIST* disks, const _space_multi_diskgroup_input_* groups);
// A request that names neither drives nor drive groups is refused with "bad paramters".
[[nodiscard]] bool HasDrivesOrGroups(const QLIBSZLIST* disks, const _space_multi_diskgroup_input_* groups);

// The hot-spare role that a replacement takes from its new drive: the pools it protected.
struct HotSpareRole {
  bool taken = false;
  std::vector<std::string> pools;
};

// A drive that becomes a member must no longer stand by as a spare: takes it out of the
// hot-spare configuration under storage lock 2 and publishes the list again. A failed lock
// leaves the configuration alone (nothing taken); the replacement goes on.
HotSpareRole RemoveDiskFromHotSpareList(const char* drivePath);
// Gives the drive back the role a replacement that failed took from it; logged when the
// platform refuses (the drive may have become a member before the failure).
void RestoreHotSpareRole(const char* drivePath, const HotSpareRole& role);

}  // namespace ZELO::QMX::STORAGE_MANAGER::space_lib_detail
