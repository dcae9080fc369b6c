#include "space_lib/space_lib.h"
#include "space_lib/detail.h"

#include "missing_space/missing_space.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include "missing_space/missing_space.h"
#include "util/log.h"
#include "volume_lib/volume_lib.h"
#include "zelo/buildfile.h"
#include "zelo/flashcache.h"
#include "zelo/ha.h"
#include "zelo/lvm.h"
#include "zelo/partition.h"
#include "zelo/space_raid.h"
#include "zelo/storage_core.h"
#include "zelo/volume.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace space_lib_detail {

bool IsConvertibleToPool(const _space_info_* space) {
  if (!space) {
    ZLOG(LOG_ERR, "Failed to get current space");
    return false;
  }
  if (space->dev_type != SPACE_DEV_ZQV || space->ref_type != SPACE_REF_VOLUME) {
    ZLOG(LOG_ERR, "Only ZQV volume can convert to pool");
    return false;
  }
  return true;
}

}  // namespace space_lib_detail

using space_lib_detail::CommitBuildFileProgress;
using space_lib_detail::CurrentOrLogged;
using space_lib_detail::IsConvertibleToPool;
using space_lib_detail::ProgressPointer;

namespace {

constexpr unsigned long long kMiB = 1ULL << 20;
constexpr unsigned long long kGiB = 1ULL << 30;

// Called by the platform while a conversion runs, once the space is a pool under its new
// path and UUID: the build file moves with the space. The file under the old path goes
// first, or it would show the volume as still building once the task ends. The space table's
// entry takes the pool's UUID, so the pool is not announced as a missing volume.
int RenameSpaceUUIDCallback(const char* newSpacePath, const char* oldUUID, const char* newUUID) {
  Space::MoveProgressToPool(gpProgress, newSpacePath);
  if (!MissingSpace(oldUUID).RenameUUID(newUUID ? newUUID : ""))
    ZLOG(LOG_ERR, "Failed to rename uuid in space table from [%s] to [%s]", oldUUID ? oldUUID : "",
         newUUID ? newUUID : "");
  return 0;
}

// The platform calls it once the volume is the pool's child: the database store comes back
// when it had to leave the volume.
int DeleteVolumePostActionCallback() {
  Volume::DeleteVolumePostAction();
  return 0;
}

// The child's growth for ExpandPoolChildUnalloc: with a record given, the platform's
// reports go into it, and only while the platform grows the child.
bool GrowChild(Space& child, unsigned long long size, _space_build_obj_* progress) {
  if (!progress) return child.ExpandPoolChild(size);
  ProgressPointer pointer(progress);
  return child.ExpandPoolChild(size);
}

bool IsChildGrowthWanted(const _space_info_* pool) {
  bool isPool = pool->ref_type == SPACE_REF_STORAGE_POOL;
  if (ZELOHAIsRunning() != 0) return isPool && ZELOHASupportQE() != 0;
  return isPool;
}

// The size the child grows to: the file system's largest size when the pool's free room
// would take it beyond that, else 0 (as far as the pool allows).
unsigned long long ChildTargetSize(const _space_info_* pool, const _space_info_* child) {
  const char* device = child->dev_path[0] != '\0' ? child->dev_path : child->space_path;
  unsigned long long maximum = 0;
  if (ZELOVolMaxSizeGet(device, &maximum, 0) < 0) return 0;
  unsigned long long used = pool->vg ? pool->vg->used_size : 0;
  unsigned long long room = pool->size > used ? pool->size - used : 0;
  return room + child->size > maximum ? maximum : 0;
}

}  // namespace

bool Space::ExpandPoolChild(unsigned long long newSize) {
  _space_info_* space = CurrentOrLogged(*this);
  if (!space) return false;
  if (std::strcmp(space->space_path, space->pool_path) == 0) {
    ZLOG(LOG_ERR, "BUG: space has to be pool child");
    return false;
  }
  if (newSize != 0 && newSize < space->size) {
    ZLOG(LOG_ERR, "BUG: request size is too small: new: %llu, original: %llu", newSize, space->size);
    return false;
  }
  if (newSize == space->size) return true;
  _space_add_disk_input_ input{};
  input.space = space;
  input.new_size_mib = newSize / kMiB;
  input.progress = CommitBuildFileProgress;
  if (ZELOSpaceExpand(&input) < 0) {
    ZLOG(LOG_ERR, "failed to expand lv (pool: %s, reference path: %s, new size: %llu GB) ", space->pool_path,
         space->reference_path, newSize / kGiB);
    return false;
  }
  return true;
}

bool Space::ExpandPoolChildUnalloc(const _space_info_* pool) { return ExpandPoolChildUnalloc(pool, nullptr); }

bool Space::ExpandPoolChildUnalloc(const _space_info_* pool, _space_build_obj_* progress) {
  if (!pool) return false;
  if (!IsChildGrowthWanted(pool)) return true;
  const _lvm_lv_info_* first = pool->vg ? pool->vg->lv_list : nullptr;
  if (!first) {
    ZLOG(LOG_ERR, "space [%s] no lvm list ", pool->space_path);
    return false;
  }
  Space child{std::string(first->path)};
  const _space_info_* record = child.GetCurrent();
  if (!record) {
    ZLOG(LOG_ERR, "failed to get child space with [%s] ", first->path);
    return false;
  }
  if (record->ref_type != SPACE_REF_VOLUME) {
    ZLOG(LOG_WARNING, "child space is not volume [%s] ", first->path);
    return true;
  }
  const std::string referencePath = record->reference_path;
  if (!GrowChild(child, ChildTargetSize(pool, record), progress)) {
    ZLOG(LOG_ERR, "failed to expand lv volume: %s to maximum size", referencePath.c_str());
    return false;
  }
  if (!Volume::ExpandFSUnallocated(referencePath, child.Util())) {
    ZLOG(LOG_ERR, "failed to expand unallocated file system: %s", referencePath.c_str());
    return false;
  }
  return true;
}

bool Space::ConvertZQVToPool(CONVERT_ZQV_TO_POOL_INPUT& input) {
  _space_info_* space = GetCurrent();
  if (!IsConvertibleToPool(space)) return false;
  // The volume is unmounted for the conversion; a store that cannot move is stopped instead,
  // and the conversion goes on either way.
  (void)Volume::CheckAndMovePgSQL({space->reference_path});
  ProgressPointer progress(input.progress);
  _space_zqv_to_pool_req_ request{space, input.disks, CommitBuildFileProgress, RenameSpaceUUIDCallback,
                                  DeleteVolumePostActionCallback};
  if (ZELOStgCoreSpaceConvertZQVVolumeToPool(&request) < 0) {
    ZLOG(LOG_ERR, "Failed to convert ZQV volume to pool: [%s]", space->space_path);
    MissingSpace::UpdateAll();  // the table shows what the platform left
    return false;
  }
  return true;
}
void Space::MoveProgressToPool(_space_build_obj_* progress, const char* poolPath) {
  if (!progress || !poolPath) return;
  ZELOSpaceBuildFileRemove(progress);
  progress->ref_type = SPACE_REF_STORAGE_POOL;
  std::snprintf(progress->path, sizeof(progress->path), "%s", poolPath);
  ZELOSpaceBuildFileSet(progress);
}
// ==== end of growth of a pool's child and conversion ====

}  // namespace ZELO::QMX::STORAGE_MANAGER
