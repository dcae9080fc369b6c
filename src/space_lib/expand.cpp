// The direct expansions of a space: by drives, into unallocated room, and the completion of an
// unfinished hybrid-RAID expansion. Each is one blocking platform call.
#include <unistd.h>

#include "space_lib/space_lib.h"
#include "space_lib/detail.h"
#include "util/log.h"
#include "zelo/space_direct.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace space_lib_detail {

// The request borrows both pointers, so the space record and the drive list must outlive the
// platform call. The fields not set here stay zero, which is how disk_groups is absent unless
// Expand fills it in.
_space_add_disk_input_ AddDiskInput(const _space_info_* space, QLIBSZLIST* disks) {
  _space_add_disk_input_ input{};
  input.space = space;
  input.disks = disks;
  input.progress = CommitBuildFileProgress;
  return input;
}

_space_info_* CurrentOrLogged(Space& space) {
  _space_info_* current = space.GetCurrent();
  if (!current) ZLOG(LOG_ERR, "failed to get current space");
  return current;
}

// Just the pointers are tested: a list that exists but holds no drive passes.
bool HasDrivesOrGroups(const QLIBSZLIST* disks, const _space_multi_diskgroup_input_* groups) {
  if (disks || groups) return true;
  ZLOG(LOG_ERR, "bad paramters");
  return false;
}

// The drives of the groups are tested too: a drive that another process holds must not join a
// space through a group any more than through the list.
bool AreDrivesUnused(const char* operation, QLIBSZLIST* disks, const _space_multi_diskgroup_input_* groups) {
  // A null list counts as unused, so a request made of groups alone goes on to the loop. The loop
  // stops at the first group with a used drive, because unused is part of its condition.
  bool unused = !disks || StorageUtil::IsDiskUnused(disks, getpid());
  for (const _space_multi_diskgroup_input_* group = groups; unused && group; group = group->next)
    unused = StorageUtil::IsDiskUnused(group->disks, getpid());
  if (!unused) ZLOG(LOG_ERR, "%s space failed. Disk is already used.", operation);
  return unused;
}

}  // namespace space_lib_detail

using space_lib_detail::AddDiskInput;
using space_lib_detail::AreDrivesUnused;
using space_lib_detail::CurrentOrLogged;
using space_lib_detail::HasDrivesOrGroups;
using space_lib_detail::ProgressPointer;

// The input and the drives are checked before the current space is fetched, so a refused request
// changes no record and starts no platform call.
bool Space::Expand(EXPAND_SPACE_INPUT& input) {
  if (!HasDrivesOrGroups(input.disks, input.diskGroups)) return false;
  if (!AreDrivesUnused("Expand", input.disks, input.diskGroups)) return false;
  _space_info_* space = CurrentOrLogged(*this);
  if (!space) return false;
  // With groups, the requested type is written into the space record itself, which the platform
  // reads through the request. Without groups the space keeps its current type.
  if (input.diskGroups) space->dev_type = input.devType;
  _space_add_disk_input_ request = AddDiskInput(space, input.disks);
  request.disk_groups = input.diskGroups;
  // This object has to live across the platform call, since CommitBuildFileProgress reaches the
  // caller's record through gpProgress while that call runs.
  ProgressPointer progress(input.progress);
  if (ZELOSpaceExpand(&request) < 0) {
    ZLOG_PERR(LOG_ERR, "failed to expand space: %s ", space->space_path);
    return false;
  }
  return true;
}

// No drives join here, so there is no check for used ones, and the request carries a null list.
bool Space::ExpandUnalloc(const EXPAND_UNALLOC_SPACE_INPUT& input) {
  _space_info_* space = CurrentOrLogged(*this);
  if (!space) return false;
  _space_add_disk_input_ request = AddDiskInput(space, nullptr);
  ProgressPointer progress(input.progress);
  if (ZELOSpaceExpandUnalloc(&request) < 0) {
    ZLOG_PERR(LOG_ERR, "failed to expand unallocated for space: %s ", space->space_path);
    return false;
  }
  return true;
}

// The drives may be null, in which case the check for used ones passes and the platform gets a
// request without a list.
bool Space::ExpandUnfinishedZQV(_tag_enum_space_zqv_action_ action, QLIBSZLIST* drives, _space_build_obj_* progress) {
  if (!AreDrivesUnused("Expand unfinished", drives, nullptr)) return false;
  _space_info_* space = CurrentOrLogged(*this);
  if (!space) return false;
  // The type is tested on the freshly fetched record, before any progress is attached.
  if (space->dev_type != SPACE_DEV_ZQV) {
    ZLOG(LOG_ERR, "space %s not support this action", space->space_path);
    return false;
  }
  _space_add_disk_input_ request = AddDiskInput(space, drives);
  ProgressPointer pointer(progress);
  if (ZELOSpaceExpandUnfinishedZQV(&request, action) < 0) {
    ZLOG_PERR(LOG_ERR, "failed to expand unfinished space: %s ", space->space_path);
    return false;
  }
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
