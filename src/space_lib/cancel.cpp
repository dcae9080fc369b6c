// Cancelling a space that is being created: its builder, the programs of the build step, and
// what the build made so far.
#include "space_lib/space_lib.h"
#include "space_lib/detail.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "util/log.h"
#include "util/request_value.h"
#include "util/space_info_holder.h"
#include "zelo/clock.h"
#include "zelo/fs.h"
#include "zelo/qlibc.h"
#include "zelo/space_build.h"
#include "zelo/volume.h"

namespace ZELO::QMX::STORAGE_MANAGER {

using space_lib_detail::RecordedBuilderRuns;

namespace {

constexpr int kKillAll = 1;
constexpr int kMkfsWaitSteps = 101;
constexpr unsigned kMkfsWaitSeconds = 2;
constexpr int kTaskCreateSpace = 1;
constexpr int kTaskCreateOnly = 18;  // a build whose cancel deletes nothing

// Only the builder the space record names may be signalled: a pid of 1 or less would reach
// init or whole process groups, and a builder that ended may have left its pid to another
// process by now.
bool IsRecordedBuilder(const _space_info_* space) {
  std::string why;
  if (RecordedBuilderRuns(space, why)) return true;
  ZLOG(LOG_ERR, "%s", why.c_str());
  return false;
}

// Unmounts the space's reference path. Nothing mounted there (0xF500) counts as done: a pool,
// or a volume whose file system the build had not made yet, is never mounted.
bool UnmountReference(const _space_info_* space) {
  if (VolumeUnmount(space->reference_path) >= 0 || QLIBCErrGet() == QLIBC_ERR_NOT_MOUNTED) return true;
  ZLOG_PERR(LOG_ERR, "Failed to umount [%s]", space->reference_path);
  return false;
}

// True when the pool holds no volume or LUN but the cancelled space: a pool that others use
// must outlive the cancel of one of its children.
bool IsPoolOnlyFor(const _space_info_* pool, const _space_info_* space) {
  for (const _lvm_lv_info_* lv = pool->vg ? pool->vg->lv_list : nullptr; lv; lv = lv->next) {
    if (std::strcmp(lv->path, space->space_path) != 0) return false;
  }
  return true;
}

// The space table forgets the half-built space with it: it never was a pool that can go missing.
bool DeleteSpace(const _space_info_* space) { return space_lib_detail::DeleteRecordedSpace(space); }

// Deletes the pool made for the cancelled space, or only the space when the pool holds more
// (unless the space is gone already).
bool DeleteParentPool(const char* poolPath, const _space_info_* space, bool spaceGone) {
  if (!poolPath || poolPath[0] == '\0') return true;
  _space_info_* found = nullptr;
  const int count = ZELOSpaceInfoGet(poolPath, &found);
  SpaceInfoHolder pool(found, ZELOSpaceInfoFree);
  if (count < 1 || !pool) {
    ZLOG(LOG_ERR, "pool not found [%s] (size: %zu)", poolPath, std::strlen(poolPath));
    return false;
  }
  if (IsPoolOnlyFor(pool.get(), space)) return DeleteSpace(pool.get());
  ZLOG(LOG_ERR, "pool [%s] holds other volumes or LUNs: it stays, only [%s] is deleted", poolPath,
       space->space_path);
  return spaceGone || DeleteSpace(space);
}

// Only logged: a pool's child has no RAID of its own to give back, and goes with or from its
// pool next.
void UndeployUnusedRaid(const _space_info_* space) {
  _space_unused_raid_undeploy_ request{space, 0, 0};
  if (ZELOSpaceUnusedRAIDUnDeploy(&request) < 0)
    ZLOG(LOG_ERR, "failed to undeploy unused space [%s] [0x%04X %s:%d] \n", space->space_path, ZLOG_PERR_ARGS);
}

// A space created inside a pool of its own making: the pool path names a pool other than the
// space itself (a pool, or a space that is its own pool, names itself there).
bool IsCreatingPoolChild(const _space_info_* space) {
  return space->building_task == kTaskCreateSpace && space->pool_path[0] != '\0' &&
         std::strcmp(space->pool_path, space->space_path) != 0;
}

}  // namespace

namespace space_lib_detail {

bool RecordedBuilderRuns(const _space_info_* space, std::string& why) {
  const int pid = space->builder_pid;
  char text[512];
  if (pid <= 1) {
    std::snprintf(text, sizeof(text), "no builder to signal for [%s]: recorded pid %d", space->space_path, pid);
    why = text;
    return false;
  }
  char name[32] = "";
  if (QLIBCProcNameGet(pid, name, sizeof(name)) < 0) {
    std::snprintf(text, sizeof(text), "no builder to signal for [%s]: pid %d is not alive", space->space_path, pid);
    why = text;
    return false;
  }
  if (space->builder_name[0] == '\0' || std::strcmp(name, space->builder_name) != 0) {
    std::snprintf(text, sizeof(text), "refuse to signal pid %d for [%s]: it runs %s, not the builder %s", pid,
                  space->space_path, name, space->builder_name[0] ? space->builder_name : "(none recorded)");
    why = text;
    return false;
  }
  return true;
}

}  // namespace space_lib_detail

bool Space::IsBuildInterrupted() {
  const _space_info_* space = GetCurrent();
  std::string why;
  return space && CanCancel(space->building_task) && !RecordedBuilderRuns(space, why);
}

// A cancel that could not take the build away says so; its own progress record ends either
// way, so that no refused cancel leaves a record that nobody ends.
bool Space::Cancel() {
  _space_info_* space = GetCurrent();
  if (!space) return false;
  if (!CanCancel(space->building_task)) {
    ZLOG(LOG_ERR, "space [%s] is not creating, skip cancel", space->space_path);
    return false;
  }
  util_.ProgressBegin(SPACE_TASK_CANCEL, SPACE_STEP_WAITING, space->ref_type, space->reference_path, nullptr, 0, "",
                      "", nullptr, nullptr);
  const bool cancelled = CancelBuildStep(space);
  util_.ProgressEnd(-1);
  return cancelled;
}

bool Space::CancelBuildStep(const _space_info_* space) {
  switch (static_cast<int>(space->building_step)) {
    case SPACE_STEP_DISK_CHECK:
      CancelCGI(space);
      CancelDD(space);
      return true;
    case SPACE_STEP_RAID_CREATE:
    case SPACE_STEP_RAID_BUILD:
      CancelCGI(space);
      if (!UnmountReference(space)) return false;
      return IsCreatingPoolChild(space) ? DeleteParentPool(space->pool_path, space, false) : DeleteSpace(space);
    case SPACE_STEP_MKFS:
      NotifyCGIRollback(space);
      CancelMkfs(space->dev_path[0] ? space->dev_path : space->space_path);
      if (!UnmountReference(space)) return false;
      if (ZELOFSDelete(space) < 0) {
        ZLOG_PERR(LOG_ERR, "Failed to delete FS over [%s]", space->reference_path);
        return false;
      }
      if (space->vg) {
        if (!DeleteSpace(space)) return false;
        ZELOSpaceMetaRemove(space);
      } else {
        UndeployUnusedRaid(space);
      }
      return !IsCreatingPoolChild(space) || DeleteParentPool(space->pool_path, space, space->vg != nullptr);
    case SPACE_STEP_WAITING:
      CancelCGI(space);
      return space->building_task == kTaskCreateOnly || DeleteSpace(space);
    default:
      CancelCGI(space);
      ZLOG(LOG_ERR, "unknown space [%s] step: %d", space->space_path, static_cast<int>(space->building_step));
      return false;
  }
}

void Space::CancelCGI(const _space_info_* space) {
  if (!space || !IsRecordedBuilder(space)) return;
  if (kill(space->builder_pid, SIGKILL) != 0)
    ZLOG(LOG_ERR, "failed to kill pid: %d for [%s], errno=%s", space->builder_pid, space->space_path,
         std::strerror(errno));
}

void Space::NotifyCGIRollback(const _space_info_* space) {
  if (!space || !IsRecordedBuilder(space)) return;
  if (kill(space->builder_pid, SIGUSR1) != 0)
    ZLOG(LOG_ERR, "failed to signal pid: %d for [%s], errno=%s", space->builder_pid, space->space_path,
         std::strerror(errno));
}

void Space::CancelDD(const _space_info_* space) {
  if (!space) return;
  SzListHolder drives = HoldSzList(QLIBCSzListAlloc(128));
  if (!drives) {
    ZLOG(LOG_ERR, "Failed to alloc space disks, errno=[0x%04X %s:%d]", ZLOG_PERR_ARGS);
    return;
  }
  QLIBSZLIST* list = drives.release();  // the enumeration may move the list
  const int count = ZELOSpaceDiskEnum(space, &list);
  drives.reset(list);
  if (count < 1) {
    ZLOG(LOG_ERR, "Failed to enum space [%s] disks, errno=[0x%04X %s:%d]", space->space_path, ZLOG_PERR_ARGS);
    return;
  }
  for (int i = 0; i < QLIBCSzListCount(drives.get()); ++i) {
    char command[128];
    std::snprintf(command, sizeof(command), "/bin/zelodd %s", QLIBCSzListGet(drives.get(), i));
    QLIBCKill(command, kKillAll);
  }
}

void Space::CancelMkfs(const char* device) {
  if (!device) return;
  const char* program = "/sbin/mkfs.ext4";
  char fs[16] = "";
  if (QLIBCFileGetKeyValue("/etc.defaults/zeloinfo.conf", "defaultfs", fs, sizeof(fs)) > 0) {
    const _tag_FSTYPE type = ZELOFSGetFSIdByName(fs);
    if (type == FS_TYPE_BTRFS) return;  // no maker of the ext kinds runs
    if (type != FS_TYPE_EXT4 && type != FS_TYPE_EXT3) {
      ZLOG(LOG_ERR, "unknown fs type: %d", static_cast<int>(type));
      return;
    }
    if (type == FS_TYPE_EXT3) program = "/sbin/mkfs.ext3";
  }
  char command[256];
  std::snprintf(command, sizeof(command), "%s %s", program, device);
  QLIBCKill(command, kKillAll);
  for (int i = 0; i < kMkfsWaitSteps && QLIBCIsProcAlive(program); ++i) zelo::Sleep(kMkfsWaitSeconds);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
