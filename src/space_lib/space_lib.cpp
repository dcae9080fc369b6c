/*
 * Loads the platform's space records into a linked list, keeps it for the life of the object and
 * answers questions about it. Most queries go through GetCurrent, which yields the list head until
 * GoBegin starts a walk filtered by type, then the entry the walk has reached; GoEnd returns to
 * the head. A walk therefore runs GoBegin, GoCur, GoNext and finally GoEnd, and shares one
 * position per object. Other functions need no loaded list: they take a record or path from the
 * caller or ask the platform directly.
 */
#include "space_lib/space_lib.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "space_lib/detail.h"
#include "util/log.h"
#include "volume_lib/volume_lib.h"
#include "zelo/buildfile.h"
#include "zelo/ha.h"
#include "zelo/lvm.h"
#include "zelo/space_raid.h"
#include "zelo/storage_core.h"
#include "zelo/volume.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Reference types are single bits, so one mask can select several kinds of space at once.
bool SharesBit(const _space_info_* space, unsigned int mask) { return (space->ref_type & mask) != 0; }

bool IsVolumeOrLun(const _space_info_* space) {
  return space->ref_type == SPACE_REF_VOLUME || space->ref_type == SPACE_REF_ISCSI;
}

// The tasks that create a space: what a cancel may stop.
bool IsCreatingTask(_space_building_task_ task) {
  return task == SPACE_TASK_CREATE || task == SPACE_TASK_ALLOCATE || task == SPACE_TASK_DEPLOY;
}

// Building steps during which a drive of the space is held by the file-system manager:
// 1, 6 (make file system), 7 and 14 (waiting).
bool IsFileSystemStep(_space_building_step_ step) { return step == 1 || step == 6 || step == 7 || step == 14; }

// Search criteria are passed as pointers, so the state to look for needs an object with an
// address.
constexpr int kStateActioning = SPACE_STATE_ACTIONING;

// The starting entry itself may be the answer, so a caller that wants to move on must pass the
// next one. Gives null when nothing further matches.
_space_info_* FirstMatching(_space_info_* from, unsigned int mask) {
  while (from && !SharesBit(from, mask)) from = from->next;
  return from;
}

}  // namespace

Space::Space() { Init(); }

// Only a negative result is a failure; finding no spaces is not. IsEnumFailed lets the caller tell
// these two empty lists apart.
Space::Space(unsigned int mask) {
  Init();
  if (ZELOSpaceInfoEnum(mask, &list_) < 0) {
    ZLOG_PERR(LOG_ERR, "failed to enum spaces: ");
    ZELOSpaceInfoFree(list_);
    // Cleared after freeing, or the destructor would free the same list a second time.
    list_ = nullptr;
    enumFailed_ = true;
  }
}

Space::Space(_space_reference_type_ type) : Space(static_cast<unsigned int>(type)) {}

// Here finding nothing is treated like an error: both leave an empty list. The enumeration flag
// stays false, so callers must test GetAll or GetCurrent for null instead.
Space::Space(const std::string& path) {
  Init();
  if (ZELOSpaceInfoGet(path.c_str(), &list_) <= 0) {
    ZLOG_PERR(LOG_ERR, "Failed to get space info '%s' ", path.c_str());
    ZELOSpaceInfoFree(list_);
    list_ = nullptr;
  }
}

// The type decides which path is compared: volumes and LUNs are found by reference path, pools,
// caches and unused spaces by space path. A combined mask fits no case and leaves the list empty.
// The filter only borrows the string's characters, so the path must outlive the search.
Space::Space(_space_reference_type_ type, const std::string& path) {
  Init();
  _space_info_filter_ filter{};
  switch (type) {
    case SPACE_REF_VOLUME:
    case SPACE_REF_ISCSI: filter.criteria[SPACE_FILTER_REF_PATH] = path.c_str(); break;
    case SPACE_REF_STORAGE_POOL:
    case SPACE_REF_SSD_CACHE:
    case SPACE_REF_UNUSED: filter.criteria[SPACE_FILTER_SPACE_PATH] = path.c_str(); break;
    default: ZLOG_PERR(LOG_ERR, "failed to find space: %s ", path.c_str()); return;
  }
  if (ZELOSpaceInfoFilter(&filter, &list_) <= 0) {
    ZLOG_PERR(LOG_ERR, "failed to search space: %s ", path.c_str());
    ZELOSpaceInfoFree(list_);
    list_ = nullptr;
  }
}

// Must run before a constructor's platform call, so that failure paths and the destructor find a
// null list rather than an uninitialized pointer.
void Space::Init() {
  iterating_ = false;
  list_ = nullptr;
  enumFailed_ = false;
  current_ = nullptr;
  mask_ = SPACE_REF_VOLUME;
  supportRaidGroup_ = QLIBCSupportRAIDGroup() != 0;
  supportWriteCache_ = QLIBCSupportGet("support_write_cache") != 0;
}

// GetCurrent, GetAll and Search hand out pointers into this list, so none of them may be used once
// the object is gone.
Space::~Space() { ZELOSpaceInfoFree(list_); }

// ---- iterator ----

void Space::GoBegin(_space_reference_type_ mask) {
  iterating_ = true;
  mask_ = mask;
  current_ = FirstMatching(list_, mask_);
}

// With one matching entry, the first call returns true and leaves the position null; the second
// returns false. Loops must therefore test GoCur, not this result.
bool Space::GoNext() {
  if (!iterating_ || !current_) return false;
  current_ = FirstMatching(current_->next, mask_);
  return true;  // also when it ran off the end: GoCur() tells
}

bool Space::GoCur() { return iterating_ && current_; }

void Space::GoEnd() {
  iterating_ = false;
  current_ = nullptr;
}

// A walk that ran off the end gives null, not the head; the head comes back only after GoEnd.
_space_info_* Space::GetCurrent() { return iterating_ ? current_ : list_; }
_space_info_* Space::GetAll() { return list_; }
bool Space::IsEnumFailed() const { return enumFailed_; }

// ---- queries ----

bool Space::IsActing() {
  _space_info_* space = GetCurrent();
  return space && ZELOSpaceIsActing(space, nullptr) != 0;
}

bool Space::IsActing(_space_building_task_& task) {
  _space_info_* space = GetCurrent();
  return space && ZELOSpaceIsActing(space, &task) != 0;
}

bool Space::IsActing(const _space_info_* space) { return space && ZELOSpaceIsActing(space, nullptr) != 0; }

// The parameter is a by-value scratch variable: IsActing passes it to the platform to be filled
// in, and only then is it tested. The two operands must keep this order.
bool Space::CanCancel(_space_building_task_ task) { return IsActing(task) && IsCreatingTask(task); }

bool Space::IsCrashed() {
  _space_info_* space = GetCurrent();
  if (!space) {
    ZLOG(LOG_ERR, "failed to get current space");
    return false;
  }
  return ZELOSpaceIsCrashed(space) != 0;
}

// A space whose own path equals its pool path is not a child; any difference makes it one.
bool Space::IsPoolChild() {
  _space_info_* space = GetCurrent();
  return space && std::strcmp(space->space_path, space->pool_path) != 0;
}

// Returns the head of the pool's logical-volume list, still owned by the space record. Null can
// mean no space, a space that is not a pool, or a pool without a volume group.
_lvm_lv_info_* Space::GetPoolChild() {
  _space_info_* space = GetCurrent();
  if (!space || space->ref_type != SPACE_REF_STORAGE_POOL || !space->vg) return nullptr;
  return space->vg->lv_list;
}

bool Space::GetDevType(_space_dev_type_& type) {
  _space_info_* space = GetCurrent();
  if (!space) return false;
  type = space->dev_type;
  return true;
}

bool Space::GetDevSize(unsigned long long& size) {
  std::string path;
  if (!GetMountDevPath(path)) return false;
  ZELOSpaceDevSizeGet(path.c_str(), &size);  // its result is not reported
  return true;
}

bool Space::GetSize(unsigned long long& total, unsigned long long& used) {
  _space_info_* space = GetCurrent();
  if (!space) {
    ZLOG(LOG_ERR, "failed to get current space");
    return false;
  }
  switch (space->ref_type) {
    case SPACE_REF_VOLUME:
    case SPACE_REF_ISCSI:
    case SPACE_REF_SSD_CACHE:
      total = space->size;
      used = 0;
      return true;
    case SPACE_REF_STORAGE_POOL:
      total = space->size;
      // Without a volume group the caller's value is left as it was, so it should be initialized
      // before the call.
      if (space->vg) used = space->vg->used_size;
      return true;
    case SPACE_REF_UNUSED:
      // An unused space is reported as fully used: a size of 100 gives total 100 and used 100,
      // leaving nothing free.
      total = used = space->size;
      return true;
    default: ZLOG(LOG_ERR, "unknown space type: %d", static_cast<int>(space->ref_type)); return false;
  }
}

bool Space::GetMountDevPath(std::string& path) {
  _space_info_* space = GetCurrent();
  if (!space) return false;
  // The device path is preferred; an empty one falls back to the space path.
  path = space->dev_path[0] != '\0' ? space->dev_path : space->space_path;
  return true;
}

bool Space::GetSpacePath(std::string& path) {
  _space_info_* space = GetCurrent();
  if (!space) return false;
  path = space->space_path;
  return true;
}

bool Space::GetReferencePath(std::string& path) {
  _space_info_* space = GetCurrent();
  if (!space) return false;
  if (!IsVolumeOrLun(space)) {
    ZLOG(LOG_ERR, "illegal space to use this function");
    return false;
  }
  path = space->reference_path;
  return true;
}

// Scans the whole list without touching the iterator and adds to the caller's set without clearing
// it. True means that something matched, even if its path was already in the set.
bool Space::GetReferencePath(_space_reference_type_ mask, std::set<std::string>& paths) {
  if (!list_) {
    ZLOG(LOG_ERR, "No Space information");
    return false;
  }
  bool added = false;
  for (const _space_info_* space = list_; space; space = space->next) {
    if (IsVolumeOrLun(space) && SharesBit(space, mask)) {
      paths.insert(space->reference_path);
      added = true;
    } else if (space->ref_type == SPACE_REF_STORAGE_POOL && space->vg) {
      // What lies in a pool is matched by its logical volumes' own types. For a pool with one
      // volume and one LUN, a mask of SPACE_REF_VOLUME adds just the volume's path.
      for (const _lvm_lv_info_* lv = space->vg->lv_list; lv; lv = lv->next) {
        if (!MatchReferenceType(lv->ref_type, mask)) continue;
        paths.insert(lv->path);
        added = true;
      }
    }
  }
  return added;
}

// Covers each array of the current space; a drive path that appears in several arrays is kept
// once.
std::set<std::string> Space::GetSpaceDiskSet() {
  std::set<std::string> disks;
  _space_info_* space = GetCurrent();
  if (!space) return disks;
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    for (const _tag_raid_disk_* member = raid->members; member; member = member->next) disks.insert(member->dev_path);
  }
  return disks;
}

// Uses the iterator of the space passed in, so a walk already under way on that object is lost,
// and afterwards GetCurrent means the list head again.
template <typename Fn>
static void ForEachSpace(Space& space, Fn fn) {
  for (space.GoBegin(SPACE_REF_ALL); space.GoCur(); space.GoNext()) fn(space.GetCurrent());
  space.GoEnd();
}

std::set<std::string> Space::GetAllSpaceUUIDSet(Space& space) {
  std::set<std::string> uuids;
  ForEachSpace(space, [&](const _space_info_* current) { uuids.insert(current->uuid); });
  return uuids;
}

std::set<std::string> Space::GetAllSpaceDiskSet(Space& space) {
  std::set<std::string> disks;
  // The record argument is ignored because GetSpaceDiskSet asks GetCurrent, which during the walk
  // is the same entry.
  ForEachSpace(space, [&](const _space_info_*) { disks.merge(space.GetSpaceDiskSet()); });
  return disks;
}

// Searches from the list head by reference path, whatever the iterator's position. No match and an
// error both give null, but only the error is logged. The result stays owned by the list.
_space_info_* Space::Search(const std::string& path) {
  _space_info_filter_ filter{};
  filter.criteria[SPACE_FILTER_REF_PATH] = path.c_str();
  _space_info_* found = nullptr;
  int result = ZELOSpaceInfoSearch(list_, &filter, &found);
  if (result < 0) ZLOG(LOG_ERR, "Failed to search space info");
  return result > 0 ? found : nullptr;
}

bool Space::HasSpaceActioning() {
  _space_info_filter_ filter{};
  filter.criteria[SPACE_FILTER_STATE] = &kStateActioning;
  // No output record is requested, as only the number of matches counts; a failed search reads as
  // false.
  return ZELOSpaceInfoSearch(list_, &filter, nullptr) > 0;
}

bool Space::IsSpaceSizeAllocatable(unsigned long long size) {
  unsigned long long allocatable = 0;
  if (ZELOSpaceAllocatableSizeGet(&allocatable) != 1) return true;  // no limit known
  // With 500 allocatable, a size of 500 passes and 501 does not.
  return allocatable >= size;
}

// Takes the number from the path itself, without reading space metadata as GetStoragePoolID does.
// Gives -1 for a null path or one that does not parse.
int Space::GetPoolID(const char* path) {
  if (!path) return -1;
  _lvm_path_info_ record{};
  if (LVMPathParse(path, &record) < 0) return -1;
  return record.vg_num;
}

int Space::GetStoragePoolID(const char* path) {
  if (!path) return -1;
  _space_meta_filter_ filter{path, nullptr, nullptr, nullptr};
  _space_meta_* records = nullptr;
  int count = ZELOSpaceMetaEnum(&filter, &records);
  // Takes ownership before the result is checked, so records are freed on each way out, the error
  // returns included.
  std::unique_ptr<_space_meta_, decltype(&ZELOSpaceMetaFree)> holder(records, ZELOSpaceMetaFree);
  if (count < 0) {
    ZLOG_PERR(LOG_ERR, "Get space meta data error: ");
    return -1;
  }
  if (!records) {
    ZLOG(LOG_ERR, "no meta");
    return -1;
  }
  // Only the first record is used if several come back.
  return StorageUtil::ToUISpaceNumID(records->id);
}

// Asks for the estimate only for an idle space that has arrays and whose condition is not above
// zero. The size is meaningful only when the result is true, since the estimate may have written
// it before the flag turns out to be 0.
bool Space::GetSpaceSizeUnfinished(const _space_info_* space, unsigned long long& size) {
  if (!space || space->condition > 0 || !space->raid_list || space->state != SPACE_STATE_IDLE) return false;
  _space_estimate_size_params_ params{};
  std::snprintf(params.target_path, sizeof(params.target_path), "%s", space->space_path);
  params.building_task = SPACE_TASK_EXPAND_UNFINISHED_ZQV;
  int flag = 0;
  if (ZELOSpaceSizeEstimate(&params, &size, &flag) < 0) return false;
  return flag != 0;
}

// A drive can belong to several spaces, so the search goes on past matches that do not qualify: if
// the first is idle and the second is acting in step 6, the answer is true.
bool Space::IsDiskOnFSManageSpace(const char* disk, const _space_info_* list) {
  if (!disk || !list) return false;
  _space_info_filter_ filter{};
  filter.criteria[SPACE_FILTER_DISK_PATH] = disk;
  // The search only reads the list; the platform's signature is not const.
  _space_info_* from = const_cast<_space_info_*>(list);
  _space_info_* found = nullptr;
  while (ZELOSpaceInfoSearch(from, &filter, &found) == 1) {
    // The step counts only while the space is acting; a step number found in an inactive record is
    // ignored.
    if (ZELOSpaceIsActing(found, nullptr) != 0 && IsFileSystemStep(found->building_step)) return true;
    // Resuming behind the match is what moves the loop forward; starting from the match itself
    // would find it again.
    from = found->next;
  }
  return false;
}

// RAID 1 and 5 are counted as one-drive redundancy, RAID 6 as two. Levels 5, 5, 6 give true at the
// third array; 1 and 5 together give false, as both fall in the same group.
bool Space::IsSpaceMixTwoRedundency(const _space_info_* space) {
  if (!space || space->dev_type != SPACE_DEV_ZQV) return false;
  bool oneDrive = false, twoDrives = false;
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    oneDrive = oneDrive || raid->level == RAID_TYPE_1 || raid->level == RAID_TYPE_5;
    twoDrives = twoDrives || raid->level == RAID_TYPE_6;
    if (oneDrive && twoDrives) return true;
  }
  return false;
}

std::string Space::GetSpaceIDFromDiskWaitingQueue(const char* disk) {
  if (!disk) return std::string();
  const std::shared_ptr<_space_build_obj_> records = space_lib_detail::ReadBuildRecords();
  if (!records) return std::string();  // an empty queue, or one that could not be read
  _space_build_search_ criteria{"", disk};
  const _space_build_obj_* found = ZELOSpaceBuildFileSearch(records.get(), &criteria);
  // The match lies inside the records, so its identifier is copied into a string before they are
  // released on return.
  return found ? found->reuse_id : std::string();
}

// Logical volumes have their own type enumeration, which cannot be tested against the space mask
// directly, so each type is translated to its bit. Types other than volume and LUN match no mask.
bool Space::MatchReferenceType(_lvm_lv_reference_type_ lvType, _space_reference_type_ mask) {
  switch (lvType) {
    case LVM_LV_VOLUME: return (mask & SPACE_REF_VOLUME) != 0;
    case LVM_LV_ISCSI: return (mask & SPACE_REF_ISCSI) != 0;
    default: return false;
  }
}

bool Space::DumpMapFile() {
  if (ZELOSpaceMapFileDump() >= 0) return true;
  ZLOG(LOG_ERR, "failed to dump space to file");
  return false;
}

// ---- JSON views ----

void Space::SetDumpByMIB() { dumpByMIB_ = true; }
bool Space::IsDumpByMIB() { return dumpByMIB_; }

}  // namespace ZELO::QMX::STORAGE_MANAGER
