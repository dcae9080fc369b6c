// The direct repair, migration and drive replacement of a space, each one blocking platform
// call.
#include <unistd.h>

#include <cstdio>

#include "space_lib/space_lib.h"
#include "space_lib/detail.h"
#include "util/log.h"
#include "util/request_value.h"
#include "zelo/ha.h"
#include "zelo/space_direct.h"

namespace ZELO::QMX::STORAGE_MANAGER {

using space_lib_detail::AddDiskInput;
using space_lib_detail::AreDrivesUnused;
using space_lib_detail::CurrentOrLogged;
using space_lib_detail::HasDrivesOrGroups;
using space_lib_detail::HotSpareRole;
using space_lib_detail::ProgressPointer;
using space_lib_detail::RemoveDiskFromHotSpareList;
using space_lib_detail::RestoreHotSpareRole;

namespace {

// The capacity handed to the list allocation in Replace, which puts a single drive into the list.
constexpr int kReplaceListCapacity = 128;

// Folds the platform's answer to 0 or 1: anything other than 1, a negative result included, counts
// as not running.
int HaRunningFlag() { return ZELOHAIsRunning() == 1 ? 1 : 0; }

}  // namespace

// The drive checks come first, so a request without drives or with drives in use ends before a
// space is looked up. Loose drives and drive groups travel separately: the first through
// AddDiskInput, the second through the field set afterwards.
bool Space::Repair(REPAIR_SPACE_INPUT& input) {
  if (!HasDrivesOrGroups(input.disks, input.diskGroups)) return false;
  if (!AreDrivesUnused("Repair", input.disks, input.diskGroups)) return false;
  _space_info_* space = CurrentOrLogged(*this);
  if (!space) return false;
  _space_add_disk_input_ request = AddDiskInput(space, input.disks);
  request.disk_groups = input.diskGroups;
  request.ha_running = HaRunningFlag();
  request.fast_repair = input.fastRepair ? 1 : 0;
  // A named object, so that it lives until the function returns and spans the blocking call below;
  // an unnamed temporary would be gone before the repair starts.
  ProgressPointer progress(input.progress);
  if (ZELOSpaceRepair(&request) < 0) {
    ZLOG_PERR(LOG_ERR, "failed to repair space: %s ", space->space_path);
    return false;
  }
  return true;
}

bool Space::Migrate(MIGRATE_SPACE_INPUT& input) {
  if (!AreDrivesUnused("Migrate", input.disks, nullptr)) return false;
  _space_info_* space = GetCurrent();
  if (!space) return false;
  _space_add_disk_input_ request = AddDiskInput(space, input.disks);
  request.raid_group_limit = input.raidGroupLimit;
  // The limit goes into the request and also into the record that GetCurrent handed out. That
  // record is an entry of this object's own list, so the new value stays there after the call,
  // even when the migration fails.
  space->limited_disk_num = static_cast<int>(input.raidGroupLimit);
  ProgressPointer progress(input.progress);
  if (ZELOSpaceMigrate(&request, input.migration) < 0) {
    ZLOG(LOG_ERR, "Failed to migrate space '%s', migrateType: '%d'", space->space_path, input.migration);
    return false;
  }
  return true;
}

bool Space::Replace(REPLACE_SPACE_INPUT& input) {
  if (input.spacePath.empty() || input.replacements.empty()) {
    ZLOG(LOG_ERR, "bad paramters");
    return false;
  }
  SzListHolder drives = HoldSzList(QLIBCSzListAlloc(kReplaceListCapacity));
  if (!drives) {
    ZLOG(LOG_ERR, "out of memory");
    return false;
  }
  // front() needs a non-empty list, which the first check ensures. Entries after the first are not
  // read, so one call replaces one drive.
  const REPLACE_DISK_INFO& replacement = input.replacements.front();
  if (!PushHeld(drives, replacement.dst.c_str())) {
    ZLOG(LOG_ERR, "out of memory");
    return false;
  }
  if (!AreDrivesUnused("Replace", drives.get(), nullptr)) return false;
  _space_info_* space = CurrentOrLogged(*this);
  if (!space) return false;
  _space_add_disk_input_ request = AddDiskInput(space, drives.get());
  std::snprintf(request.replaced_disk, sizeof(request.replaced_disk), "%s", replacement.src.c_str());
  request.ha_running = HaRunningFlag();
  // Taken out only after all checks have passed, so none of the early returns above has a role to
  // give back. The returned role must be kept until the outcome is known, because the failure
  // branch needs it.
  const HotSpareRole role = RemoveDiskFromHotSpareList(replacement.dst.c_str());
  // Declared outside the block so that it outlives the progress object, which ends with the block,
  // before the failure is logged and the hot-spare role restored.
  int result = 0;
  {
    ProgressPointer progress(input.progress);
    result = ZELOSpaceDiskReplace(&request);
  }
  if (result < 0) {
    ZLOG_PERR(LOG_ERR, "failed to replace disk for space: %s , ", space->space_path);
    // The new drive stands by for its pools again; the platform refuses that when the drive
    // became a member before the failure.
    RestoreHotSpareRole(replacement.dst.c_str(), role);
    return false;
  }
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
