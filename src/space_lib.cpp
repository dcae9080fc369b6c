/*
 * Loads the platform's list of storage spaces, answers questions about them, turns web requests
 * into operation inputs, and runs or queues the operations. A constructor fills the list, and
 * GetCurrent picks the record that most queries and operations work on: the cursor's during an
 * iteration, else the head of the list. A request normally goes through a validator, which yields
 * a path and an input structure; a Space built for that path then takes the input, directly or
 * through a task runner. Records handed out belong to the Space and end with it.
 */
#include "space_lib.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "util/log.h"
#include "volume_lib.h"
#include "zelo/buildfile.h"
#include "zelo/flashcache.h"
#include "zelo/ha.h"
#include "zelo/lvm.h"
#include "zelo/partition.h"
#include "zelo/space_raid.h"
#include "zelo/storage_core.h"
#include "zelo/volume.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// The conversion into a pool takes a hybrid-RAID volume; anything else is refused with its log line.
bool IsConvertibleToPool(const _space_info_* space) {
  // Shared by the direct and the queued conversion, so both refuse the same spaces. The null case
  // is a Space that found nothing or whose iteration ran off the end.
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

constexpr int kPartitionListCapacity = 128;

// Reference types are single bits, so one mask can name several: a mask of volume and iSCSI bits
// matches a space of either type.
bool SharesBit(const _space_info_* space, unsigned int mask) { return (space->ref_type & mask) != 0; }

bool IsVolumeOrLun(const _space_info_* space) {
  return space->ref_type == SPACE_REF_VOLUME || space->ref_type == SPACE_REF_ISCSI;
}

// The tasks that create a space: what a cancel may stop.
bool IsCreatingTask(_space_building_task_ task) { return task == 1 || task == 2 || task == 18; }

// Building steps during which a drive of the space is held by the file-system manager:
// 1, 6 (make file system), 7 and 14 (waiting).
bool IsFileSystemStep(_space_building_step_ step) { return step == 1 || step == 6 || step == 7 || step == 14; }

// A named constant because the search filter takes the state by address, and the value has to
// exist while the search runs.
constexpr int kStateActioning = 3;

// Gives back the starting record itself when it matches, so a caller that wants the following one
// has to pass its next pointer. Null means that no record from there on matches.
_space_info_* FirstMatching(_space_info_* from, unsigned int mask) {
  while (from && !SharesBit(from, mask)) from = from->next;
  return from;
}

}  // namespace

// Has no spaces to iterate, but the partitions and the cache configuration are still loaded.
Space::Space() { Init(); }

// Construction does not throw on a failed enumeration: the object is left with an empty list, and
// GetCurrent returns null. Finding no space at all is not logged as an error here, unlike in the
// constructors that look for one path.
Space::Space(unsigned int mask) {
  Init();
  if (ZELOSpaceInfoEnum(mask, &list_) < 0) {
    ZLOG_PERR(LOG_ERR, "failed to enum spaces: ");
    ZELOSpaceInfoFree(list_);
    list_ = nullptr;
  }
}

// The cast selects the constructor above; passing the enumeration value itself would pick this one
// again.
Space::Space(_space_reference_type_ type) : Space(static_cast<unsigned int>(type)) {}

// A path that names nothing is treated like a platform error, so a caller learns of either from a
// null GetCurrent.
Space::Space(const std::string& path) {
  Init();
  if (ZELOSpaceInfoGet(path.c_str(), &list_) <= 0) {
    ZLOG_PERR(LOG_ERR, "Failed to get space info '%s' ", path.c_str());
    ZELOSpaceInfoFree(list_);
    list_ = nullptr;
  }
}

// Looks for one space by the path that identifies its type: the reference path for volumes and
// LUNs, the space path for pools, caches and unused arrays. Any other value, including a mask of
// several types, leaves the list empty.
Space::Space(_space_reference_type_ type, const std::string& path) {
  Init();
  // Zeroed so that the one criterion set below is the whole filter. It borrows the text of path,
  // which outlives the search.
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

// Runs before a constructor loads anything, because the destructor frees three pointers that must
// hold either null or a real object by then. A failure in here is logged and construction goes on
// with whatever could be loaded.
void Space::Init() {
  iterating_ = false;
  list_ = nullptr;
  current_ = nullptr;
  cacheConfig_ = nullptr;
  mask_ = SPACE_REF_VOLUME;
  supportRaidGroup_ = QLIBCSupportRAIDGroup() != 0;
  supportWriteCache_ = QLIBCSupportGet("support_write_cache") != 0;
  partitions_ = QLIBCSzListAlloc(kPartitionListCapacity);
  if (!partitions_) ZLOG(LOG_ERR, "Failed to allocate list, errno=0x%X.\n", QLIBCErrGet());
  if (PartitionPathEnum(0, &partitions_) < 0) ZLOG(LOG_ERR, "Failed to enum partitions");
  if (ZELOFlashCacheConfigGet(nullptr, &cacheConfig_) < 0) ZLOG(LOG_ERR, "Fail to get SSD cache config");
}

// Records obtained from GetCurrent, GetAll, Search or GetPoolChild point into the list released
// here, so none may be kept longer than the Space.
Space::~Space() {
  ZELOSpaceInfoFree(list_);
  QLIBCSzListFree(partitions_);
  ZELOFlashCacheConfigFree(cacheConfig_);
}

// ---- iterator ----

void Space::GoBegin(_space_reference_type_ mask) {
  // Starts over from the head of the list whatever the cursor was doing, so two walks over one
  // Space cannot be nested.
  iterating_ = true;
  mask_ = mask;
  current_ = FirstMatching(list_, mask_);
}

bool Space::GoNext() {
  // False comes from a call outside an iteration or after the end was already reached. With a
  // single match, the first GoNext still returns true and GoCur then returns false, so a loop has
  // to test GoCur.
  if (!iterating_ || !current_) return false;
  current_ = FirstMatching(current_->next, mask_);
  return true;  // also when it ran off the end: GoCur() tells
}

bool Space::GoCur() { return iterating_ && current_; }

// From here on GetCurrent means the head of the list again, not the record the walk last stood on.
void Space::GoEnd() {
  iterating_ = false;
  current_ = nullptr;
}

// Null during an iteration that has passed its last match: the head is not substituted, so an
// operation called then finds no space and refuses. Outside an iteration the head serves a Space
// built for a single path, which needs no GoBegin.
_space_info_* Space::GetCurrent() { return iterating_ ? current_ : list_; }
_space_info_* Space::GetAll() { return list_; }

// ---- queries ----

bool Space::IsActing() {
  _space_info_* space = GetCurrent();
  return space && ZELOSpaceIsActing(space, nullptr) != 0;
}

bool Space::IsActing(_space_building_task_& task) {
  _space_info_* space = GetCurrent();
  // Without a current space the platform is not asked and task keeps the caller's value.
  return space && ZELOSpaceIsActing(space, &task) != 0;
}

bool Space::IsActing(const _space_info_* space) { return space && ZELOSpaceIsActing(space, nullptr) != 0; }

// IsActing has to be called first because it may write the running task into this method's own
// copy, which the second test then reads. An idle space fails the first test.
bool Space::CanCancel(_space_building_task_ task) { return IsActing(task) && IsCreatingTask(task); }

// False also stands for having no current space, so a caller for whom that matters has to test
// GetCurrent itself.
bool Space::IsCrashed() {
  _space_info_* space = GetCurrent();
  if (!space) {
    ZLOG(LOG_ERR, "failed to get current space");
    return false;
  }
  return ZELOSpaceIsCrashed(space) != 0;
}

bool Space::IsPoolChild() {
  _space_info_* space = GetCurrent();
  // A pool, or a space on an array of its own, carries the same path in both fields; a volume or
  // LUN inside a pool differs from its pool.
  return space && std::strcmp(space->space_path, space->pool_path) != 0;
}

// The head of the chain, to be followed through next. Null covers a space that is not a pool, a
// pool without volume-group data and a pool with no children, so loops over it need no test of
// their own.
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

// True says that a device path was found, not that size was written; a caller should give size a
// starting value.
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
  // What used means depends on the type. Volumes, LUNs and caches report 0, a pool reports what
  // its volume group has given out, and an unused array of size 500 reports 500 for both numbers.
  switch (space->ref_type) {
    case SPACE_REF_VOLUME:
    case SPACE_REF_ISCSI:
    case SPACE_REF_SSD_CACHE:
      total = space->size;
      used = 0;
      return true;
    case SPACE_REF_STORAGE_POOL:
      total = space->size;
      // Without volume-group data used is not written, so the caller's starting value remains.
      if (space->vg) used = space->vg->used_size;
      return true;
    case SPACE_REF_UNUSED:
      total = used = space->size;
      return true;
    default: ZLOG(LOG_ERR, "unknown space type: %d", static_cast<int>(space->ref_type)); return false;
  }
}

bool Space::GetMountDevPath(std::string& path) {
  _space_info_* space = GetCurrent();
  if (!space) return false;
  // The device path can be empty; the space path then names the device. ChildTargetSize makes the
  // same choice.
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
  // Other types are refused even if the field holds text, so that a pool cannot be mistaken for a
  // volume or LUN by its path.
  if (!IsVolumeOrLun(space)) {
    ZLOG(LOG_ERR, "illegal space to use this function");
    return false;
  }
  path = space->reference_path;
  return true;
}

// Collects from two places: volumes and LUNs that are records of the list give their reference
// path, and a pool's children give the path of their logical volume. The pool bit need not be in
// mask for its children to be looked at.
bool Space::GetReferencePath(_space_reference_type_ mask, std::set<std::string>& paths) {
  if (!list_) {
    ZLOG(LOG_ERR, "No Space information");
    return false;
  }
  // Tells whether something matched, not whether the set grew: a path that was already there still
  // makes the result true.
  bool added = false;
  for (const _space_info_* space = list_; space; space = space->next) {
    if (IsVolumeOrLun(space) && SharesBit(space, mask)) {
      paths.insert(space->reference_path);
      added = true;
    } else if (space->ref_type == SPACE_REF_STORAGE_POOL && space->vg) {
      for (const _lvm_lv_info_* lv = space->vg->lv_list; lv; lv = lv->next) {
        if (!MatchReferenceType(lv->ref_type, mask)) continue;
        paths.insert(lv->path);
        added = true;
      }
    }
  }
  return added;
}

// Walks the arrays of the current space and the members of each. A drive path met in more than one
// array is kept once.
std::set<std::string> Space::GetSpaceDiskSet() {
  std::set<std::string> disks;
  _space_info_* space = GetCurrent();
  if (!space) return disks;
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    for (const _tag_raid_disk_* member = raid->members; member; member = member->next) disks.insert(member->dev_path);
  }
  return disks;
}

// Moves the cursor of the Space it is given and ends with GoEnd, so it must not be called on a
// Space that is being iterated; the outer walk would stop.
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
  // The record argument is ignored because GetSpaceDiskSet reads the same record through the
  // cursor. Drives already collected stay behind in the temporary set and vanish with it.
  ForEachSpace(space, [&](const _space_info_*) { disks.merge(space.GetSpaceDiskSet()); });
  return disks;
}

// Looks by reference path in the list already loaded, so a space created since then is not found.
// The record still belongs to this Space; null stands for no match as well as for an error.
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
  // No record is asked for, since the answer needs just the number; a search error counts as no.
  return ZELOSpaceInfoSearch(list_, &filter, nullptr) > 0;
}

bool Space::IsSpaceSizeAllocatable(unsigned long long size) {
  unsigned long long allocatable = 0;
  // Any answer but 1 means that there is nothing to compare with, and the size is then accepted.
  // With a known limit, a size equal to it still fits.
  if (ZELOSpaceAllocatableSizeGet(&allocatable) != 1) return true;  // no limit known
  return allocatable >= size;
}

// Takes the number from the text of the path alone, so the pool need not exist. GetStoragePoolID
// asks the space metadata instead, and the two numbers need not agree.
int Space::GetPoolID(const char* path) {
  if (!path) return -1;
  _lvm_path_info_ record{};
  if (LVMPathParse(path, &record) < 0) return -1;
  return record.vg_num;
}

int Space::GetStoragePoolID(const char* path) {
  if (!path) return -1;
  // The path is the one criterion; the null members leave the rest open.
  _space_meta_filter_ filter{path, nullptr, nullptr, nullptr};
  _space_meta_* records = nullptr;
  int count = ZELOSpaceMetaEnum(&filter, &records);
  // Takes the records before the tests below, so the early returns free them too. The number is
  // computed from the first record before the chain goes.
  std::unique_ptr<_space_meta_, decltype(&ZELOSpaceMetaFree)> holder(records, ZELOSpaceMetaFree);
  if (count < 0) {
    ZLOG_PERR(LOG_ERR, "Get space meta data error: ");
    return -1;
  }
  if (!records) {
    ZLOG(LOG_ERR, "no meta");
    return -1;
  }
  return StorageUtil::ToUISpaceNumID(records->id);
}

// Estimates what finishing an interrupted expansion would give. The first line rules out spaces
// for which the question is not asked: those without arrays, with a condition above 0 or in a
// state other than 1.
bool Space::GetSpaceSizeUnfinished(const _space_info_* space, unsigned long long& size) {
  if (!space || space->condition > 0 || !space->raid_list || space->state != 1) return false;
  _space_estimate_size_params_ params{};
  std::snprintf(params.target_path, sizeof(params.target_path), "%s", space->space_path);
  params.building_task = SPACE_TASK_EXPAND_UNFINISHED_ZQV;
  int flag = 0;
  if (ZELOSpaceSizeEstimate(&params, &size, &flag) < 0) return false;
  // A zero flag makes the answer false even though the call succeeded, so size is to be read after
  // true and not otherwise.
  return flag != 0;
}

bool Space::IsDiskOnFSManageSpace(const char* disk, const _space_info_* list) {
  if (!disk || !list) return false;
  _space_info_filter_ filter{};
  filter.criteria[SPACE_FILTER_DISK_PATH] = disk;
  // The search only reads the list; the platform's signature is not const.
  _space_info_* from = const_cast<_space_info_*>(list);
  _space_info_* found = nullptr;
  // A drive can belong to several spaces, so a match that is not in one of the wanted steps does
  // not end the search. A result other than 1, errors included, does.
  while (ZELOSpaceInfoSearch(from, &filter, &found) == 1) {
    if (ZELOSpaceIsActing(found, nullptr) != 0 && IsFileSystemStep(found->building_step)) return true;
    // Continues behind the match; starting from the match itself would find it again without end.
    from = found->next;
  }
  return false;
}

// RAID 1 and RAID 5 are counted as surviving one lost drive here, RAID 6 two. A hybrid-RAID space
// with arrays of levels 5 and 6 gives true, one with levels 1 and 5 gives false.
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
  _space_build_obj_* records = nullptr;
  int count = ZELOSpaceBuildFileGet(&records);
  // Frees the records on each way out. The id below is copied into the returned string before that
  // happens, so the result does not point into them.
  std::unique_ptr<_space_build_obj_, decltype(&ZELOSpaceBuildFileObjFree)> holder(records, ZELOSpaceBuildFileObjFree);
  if (count < 0) return std::string();
  _space_build_search_ criteria{"", disk};
  const _space_build_obj_* found = ZELOSpaceBuildFileSearch(records, &criteria);
  return found ? found->reuse_id : std::string();
}

// Connects two enumerations: a logical volume has its own type values, while mask is made of space
// reference bits. A type that is neither volume nor LUN matches no mask.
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

// ==== web-API input validators ====
// Requests come from outside: every member is looked up without jsoncpp's throwing
// accessors, and a refusal frees whatever the validator allocated before it. Their
// includes stay with them, so the block stands on its own.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "util/request_value.h"
#include "zelo/package.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using DiskGroupHolder = std::unique_ptr<_space_multi_diskgroup_input_, decltype(&ZELOSpaceMultiDiskGroupInFree)>;
// Starts out with null in ValidInputMultiRAID and receives the growing chain later, so a refusal
// midway frees what was built.
DiskGroupHolder HoldDiskGroups(_space_multi_diskgroup_input_* head) {
  return DiskGroupHolder(head, &ZELOSpaceMultiDiskGroupInFree);
}

// Gives a refused request's drive list back to the platform and clears the member.
void ReleaseList(QLIBSZLIST*& list) {
  QLIBCSzListFree(list);
  list = nullptr;
}
void ReleaseGroups(_space_multi_diskgroup_input_*& groups) {
  ZELOSpaceMultiDiskGroupInFree(groups);
  groups = nullptr;
}

bool SpaceIdPath(Json::Value& request, std::string& path, _space_reference_type_& type) {
  Json::Value* id = RequestMember(request, "space_id");
  // The member is tested before it is dereferenced, so a request without the id is refused like
  // one with a bad id.
  return id && StorageUtil::ValidSpacePath(*id, path, type);
}

bool SpaceIdPath(Json::Value& request, std::string& path) {
  Json::Value* id = RequestMember(request, "space_id");
  return id && StorageUtil::ValidSpacePath(*id, path);
}

// As SpaceIdPath, logging a refusal as an illegal space id.
bool RequiredSpaceId(Json::Value& request, std::string& path, _space_reference_type_& type) {
  if (SpaceIdPath(request, path, type)) return true;
  ZLOG(LOG_ERR, "Illegal space id");
  return false;
}

bool DiskIdList(Json::Value& request, QLIBSZLIST*& disks) {
  Json::Value* ids = RequestMember(request, "disk_id");
  // On success the list belongs to the caller's input, so a validator that refuses after this call
  // has to release it.
  return ids && StorageUtil::ValidDisk(*ids, &disks);
}

// A flag the request may carry: a boolean is stored, anything else is logged by ValidBool
// and leaves the member as it was.
void OptionalFlag(Json::Value& request, const char* key, bool& flag) {
  // A missing key also leaves the flag alone, so the value the caller put there is the default.
  if (Json::Value* value = RequestMember(request, key)) StorageUtil::ValidBool(*value, flag);
}

void ConversionFlags(Json::Value& request, bool& convertToPool, bool& expandChildVolume) {
  OptionalFlag(request, "convert_zqv_to_pool", convertToPool);
  OptionalFlag(request, "do_expand_child_volume", expandChildVolume);
}

// The number is a plain int so that the tables can be written with literals; FindTask makes the
// cast.
struct TaskName {
  const char* text;
  int task;
};
// ValidInputMigrate compares against number 9 of this table, so that row and that test belong
// together.
constexpr TaskName kMigrations[] = {
    {"migrate_to_raid1", 8},    {"migrate_to_raid5", 9},        {"migrate_to_raid6", 10},
    {"migrate_add_mirror", 11}, {"migrate_to_raid5+spare", 12}, {"migrate_to_zqv2", 27},
};
// A size estimate accepts more operations than a migration does, and the migration rows repeat the
// numbers above; a changed number has to be changed in both tables.
constexpr TaskName kEstimates[] = {
    {"create", 1},
    {"repair", 4},
    {"replace", 5},
    {"expand_by_disk", 6},
    {"expand_with_unalloc_size", 7},
    {"migrate_to_raid1", 8},
    {"migrate_to_raid5", 9},
    {"migrate_to_raid6", 10},
    {"migrate_add_mirror", 11},
    {"migrate_to_raid5+spare", 12},
    {"data_scrubbing", 22},
    {"expand_unfinished_zqv", 23},
    {"convert_zqv_to_pool", 26},
    {"migrate_to_zqv2", 27},
};

// Compares whole texts with their case, so "Migrate_to_raid5" is no match. The text
// "migrate_to_raid6" stores 10; without a match task keeps its value.
template <size_t N>
bool FindTask(const TaskName (&table)[N], const std::string& text, _space_building_task_& task) {
  for (const TaskName& row : table) {
    if (text == row.text) {
      task = static_cast<_space_building_task_>(row.task);
      return true;
    }
  }
  return false;
}

constexpr unsigned int kDefaultRaidGroupLimit = 24;

// "/dev/md" and a number: the only RAID path a drive group may name, so a request cannot
// point the platform at another device or file.
bool IsMdPath(const std::string& path) {
  constexpr size_t kPrefix = 7;  // "/dev/md"
  // One to four digits may follow the seven characters. "/dev/md2" has 8 and passes,
  // "/dev/md12345" has 12 against the limit of 11 and is refused, and so is the bare "/dev/md".
  if (path.size() <= kPrefix || path.size() > kPrefix + 4 || path.compare(0, kPrefix, "/dev/md") != 0) return false;
  for (size_t i = kPrefix; i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return false;
  }
  return true;
}

// The RAID part of a drive group outside creation; null when the request's raidPath is bad.
_space_multi_raid_add_disk_input_* GroupRaidPart(Json::Value& element, bool& newGroup) {
  Json::Value* isNew = RequestMember(element, "isNew");
  // The caller's variable is passed by reference and can go from false to true but not back. If
  // the second of three groups is new, the third counts as new even when its own "isNew" is false.
  newGroup = newGroup || (isNew && isNew->isBool() && isNew->asBool());
  Json::Value* raidPath = RequestMember(element, "raidPath");
  // A group need not name an array; the platform then gets no path, just the new-group mark.
  if (!raidPath) return ZELOSpaceMultiRAIDAddDiskInAlloc(nullptr, newGroup);
  if (!raidPath->isString() || !IsMdPath(raidPath->asString())) {
    ZLOG(LOG_ERR, "bad raid path (%s)", RequestText(*raidPath).c_str());
    return nullptr;
  }
  return ZELOSpaceMultiRAIDAddDiskInAlloc(raidPath->asCString(), newGroup);
}

// Fills a group's drive list from its "disks"; false (logged) at the first bad name.
bool FillGroupDisks(Json::Value& disks, _space_multi_diskgroup_input_* group) {
  // The size is tested before the loop, so an oversized request costs no drive lookups. The second
  // test catches a list that the caller could not allocate.
  if (disks.size() > kMaxRequestDrives || !group->disks) {
    ZLOG(LOG_ERR, "bad disk (%s)", RequestText(disks).c_str());
    return false;
  }
  for (const Json::Value& name : disks) {
    std::string path;
    // The tests run in order: a string, then a known drive, whose device path is what gets stored.
    // The push takes the list by address because growing may replace it. A half-filled group is
    // freed by the caller's holder.
    if (!name.isString() || !StorageUtil::ValidOneDisk(name.asString(), path) ||
        QLIBCSzListPush(&group->disks, path.c_str()) < 0) {
      ZLOG(LOG_ERR, "bad disk (%s)", RequestText(name).c_str());
      return false;
    }
  }
  return true;
}

// The mount path of a pool's volume: its space's reference path (the logical volume's own
// path when the platform lists no space for it).
std::string VolumeMountPath(const _lvm_lv_info_* child) {
  _space_info_* space = nullptr;
  std::string path = child->path;
  // The path is replaced when a space is found and its reference path is not empty. It is copied
  // into the string, so the record can be freed right after.
  if (ZELOSpaceInfoGet(child->path, &space) > 0 && space->reference_path[0]) path = space->reference_path;
  ZELOSpaceInfoFree(space);
  return path;
}

// The estimate's target: a volume-group path is its own target; any other path names the
// space found by md device or by reference path.
bool EstimateTarget(const std::string& path, _space_estimate_size_params_& params) {
  int number = 0;
  // Only the match matters, not the number read. The complete text of the path becomes the target,
  // without asking the platform whether such a group exists.
  if (std::sscanf(path.c_str(), "/dev/vg%d", &number) == 1) {
    std::snprintf(params.target_path, sizeof(params.target_path), "%s", path.c_str());
    return true;
  }
  _space_info_filter_ filter{};
  // The rfind call with position 0 tests the beginning of the text. "/dev/md3" is looked up by
  // space path, other texts by reference path.
  filter.criteria[path.rfind("/dev/md", 0) == 0 ? SPACE_FILTER_SPACE_PATH : SPACE_FILTER_REF_PATH] = path.c_str();
  _space_info_* found = nullptr;
  if (ZELOSpaceInfoFilter(&filter, &found) <= 0 || !found) {
    ZELOSpaceInfoFree(found);
    ZLOG(LOG_ERR, "Space not found: %s", RequestText(path).c_str());
    return false;
  }
  // The record's own device path goes into the estimate, so a volume named by its reference path
  // ends up as the device beneath it. The copy is made before the record is freed.
  std::snprintf(params.target_path, sizeof(params.target_path), "%s", found->space_path);
  ZELOSpaceInfoFree(found);
  return true;
}

// The drives, space and target of a size estimate for a change of an existing space.
bool EstimateExistingSpace(Json::Value& request, _space_estimate_size_params_& params) {
  Json::Value* ids = RequestMember(request, "disk_id");
  // The drive list is filled before the other checks; when one of them refuses,
  // ValidInputEstimateSize releases it.
  if (ids && !StorageUtil::ValidDisk(*ids, &params.drives)) {
    ZLOG(LOG_ERR, "bad parameters");
    return false;
  }
  std::string path;
  Json::Value* id = RequestMember(request, "space_id");
  if (id && !StorageUtil::ValidSpacePath(*id, path)) {
    ZLOG(LOG_ERR, "bad parameters");
    return false;
  }
  std::snprintf(params.space_path, sizeof(params.space_path), "%s", path.c_str());
  return EstimateTarget(path, params);
}

// The drives and layout of a size estimate for a creation.
bool EstimateCreation(Json::Value& request, _space_estimate_size_params_& params) {
  // The drives come first because the layout check below is given the drive list.
  Json::Value* ids = RequestMember(request, "disk_id");
  if (ids && !StorageUtil::ValidDisk(*ids, &params.drives)) {
    ZLOG(LOG_ERR, "bad parameters");
    return false;
  }
  Json::Value* layout = RequestMember(request, "device_type");
  // The estimate holds this as an int while the converter fills an unsigned value, so it goes
  // through a local copy and back. Without "device_type" it returns unchanged.
  unsigned int protection = static_cast<unsigned int>(params.zqv_protection);
  if (layout &&
      !StorageUtil::ValidSpaceDevType(*layout, params.dev_type, params.raid_type, protection, params.drives)) {
    ZLOG(LOG_ERR, "bad parameters");
    return false;
  }
  params.zqv_protection = static_cast<int>(protection);
  return true;
}

bool EstimateReplacedDisk(Json::Value& request, _space_estimate_size_params_& params) {
  Json::Value* replaced = RequestMember(request, "replaced_disk_id");
  // The key is optional: an estimate without a replaced drive is accepted and the field stays as
  // it was.
  if (!replaced) return true;
  std::string path;
  if (!replaced->isString() || !StorageUtil::ValidOneDisk(replaced->asString(), path)) {
    ZLOG(LOG_ERR, "bad parameters");
    return false;
  }
  std::snprintf(params.replaced_disk, sizeof(params.replaced_disk), "%s", path.c_str());
  return true;
}

// Creation steps 4 to 7: the flags and the allocation size; false after logging.
bool CreationFlags(Json::Value& request, bool& diskCheck, bool& poolChild, bool& unused,
                   unsigned long long& allocateSize) {
  // The one flag a creation must carry; the others may be missing and then count as false.
  Json::Value* check = RequestMember(request, "is_disk_check");
  if (!check || !check->isBool()) {
    ZLOG(LOG_ERR, "Illegal is_disk_check");
    return false;
  }
  diskCheck = check->asBool();
  Json::Value* child = RequestMember(request, "is_pool_child");
  if (child && !child->isBool()) {
    ZLOG(LOG_ERR, "Illegal is_pool_child");
    return false;
  }
  poolChild = child && child->asBool();
  Json::Value* size = RequestMember(request, "allocate_size");
  if (size && !StorageUtil::ValidSize(*size, allocateSize)) {
    ZLOG(LOG_ERR, "allocate_size");
    return false;
  }
  // The caller starts allocateSize at 0, so this catches a missing size as well as an explicit 0.
  // Other creations may leave the size at 0.
  if (poolChild && allocateSize == 0) {
    ZLOG(LOG_ERR, "bad parameters, size can NOT be 0 for pool child");
    return false;
  }
  Json::Value* isUnused = RequestMember(request, "is_unused");
  if (isUnused && !isUnused->isBool()) {
    ZLOG(LOG_ERR, "Illegal is_unused");
    return false;
  }
  unused = isUnused && isUnused->asBool();
  return true;
}

// The array's length comes from its type, so the copy cannot run past the field and is always
// terminated. A 256-byte field keeps at most 255 bytes of a longer text. A missing or non-text
// member leaves the field alone.
template <size_t N>
void CopyRequestText(Json::Value& request, const char* key, char (&field)[N]) {
  Json::Value* text = RequestMember(request, key);
  if (text && text->isString()) std::snprintf(field, N, "%s", text->asCString());
}

}  // namespace

bool Space::ValidInputExpand(Json::Value& request, EXPAND_SPACE_INPUT& input) {
  if (!RequiredSpaceId(request, input.spacePath, input.refType)) return false;
  if (!DiskIdList(request, input.disks)) {
    ZLOG(LOG_ERR, "Illegal disk id");
    return false;
  }
  // Groups are an optional addition: "disk_id" has been required by now in either case. A request
  // without them keeps the device type the input came with.
  input.hasDiskGroups = ValidInputMultiRAID(request, &input.diskGroups, SPACE_TASK_EXPAND_BY_DISK);
  if (input.hasDiskGroups) input.devType = SPACE_DEV_MULTI_RAID;
  ConversionFlags(request, input.convertToPool, input.expandChildVolume);
  return true;
}

bool Space::ValidInputRepair(Json::Value& request, REPAIR_SPACE_INPUT& input) {
  if (!RequiredSpaceId(request, input.spacePath, input.refType)) return false;
  if (!DiskIdList(request, input.disks)) {
    ZLOG(LOG_ERR, "Illegal disk id");
    return false;
  }
  // These two start from false whatever the caller had set, while the conversion and child flags
  // keep the caller's values when the request lacks them.
  input.fastRepair = false;
  input.autoRepair = false;
  OptionalFlag(request, "convert_zqv_to_pool", input.convertToPool);
  OptionalFlag(request, "do_fast_repair", input.fastRepair);
  OptionalFlag(request, "auto_repair", input.autoRepair);
  OptionalFlag(request, "do_expand_child_volume", input.expandChildVolume);
  ValidInputMultiRAID(request, &input.diskGroups, SPACE_TASK_REPAIR);  // without groups the drive list serves
  return true;
}

bool Space::ValidInputMigrate(Json::Value& request, MIGRATE_SPACE_INPUT& input) {
  if (!RequiredSpaceId(request, input.spacePath, input.refType)) return false;
  Json::Value* type = RequestMember(request, "migrate_type");
  if (!type) return false;
  if (!type->isString() || !FindTask(kMigrations, type->asString(), input.migration)) {
    ZLOG(LOG_ERR, "bad parameters type: add disk action: %s", RequestText(*type).c_str());
    return false;
  }
  ConversionFlags(request, input.convertToPool, input.expandChildVolume);
  Json::Value* ids = RequestMember(request, "disk_id");
  if (!ids) {
    ZLOG(LOG_ERR, "bad parameters type: no disk id");
    return false;
  }
  if (!StorageUtil::ValidDisk(*ids, &input.disks)) {
    ZLOG(LOG_ERR, "bad parameters type: illegal disk id");
    return false;
  }
  input.raidGroupLimit = kDefaultRaidGroupLimit;
  // The limit concerns "migrate_to_raid5" on units that support RAID groups. Elsewhere the default
  // of 24 stands and "limit_num" is not even looked at.
  if (input.migration != 9 || QLIBCSupportRAIDGroup() == 0) return true;
  Json::Value* limit = RequestMember(request, "limit_num");
  if (limit && limit->isUInt()) {
    input.raidGroupLimit = limit->asUInt();
    return true;
  }
  // A missing limit is refused as well, though without a log line of its own.
  if (limit) ZLOG(LOG_ERR, "bad parameters type: illegal limit number");
  // The drive list was accepted above, and a caller whose request is refused does not expect to
  // own one.
  ReleaseList(input.disks);
  return false;
}

bool Space::ValidInputReplace(Json::Value& request, REPLACE_SPACE_INPUT& input) {
  if (!RequiredSpaceId(request, input.spacePath, input.refType)) return false;
  Json::Value* infos = RequestMember(request, "replace_info");
  // An empty array passes, and then the input has no replacements; ReplaceByTaskQueue is where
  // that is refused.
  if (!infos || !infos->isArray() || infos->size() > kMaxRequestDrives) {
    ZLOG(LOG_ERR, "Illegal replacement info");
    return false;
  }
  for (Json::Value& info : *infos) {
    Json::Value* src = RequestMember(info, "src");
    Json::Value* dst = RequestMember(info, "dst");
    // An entry lacking one of the two names is passed over, so there can be fewer replacements
    // than entries. A name that is present but bad refuses the whole request instead.
    if (!src || !dst) continue;
    REPLACE_DISK_INFO replacement;
    if (!src->isString() || !StorageUtil::ValidOneDisk(src->asString(), replacement.src) || !dst->isString() ||
        !StorageUtil::ValidOneDisk(dst->asString(), replacement.dst)) {
      ZLOG(LOG_ERR, "Bad replace info (%s) ", RequestText(info).c_str());
      return false;
    }
    input.replacements.push_back(replacement);
  }
  ConversionFlags(request, input.convertToPool, input.expandChildVolume);
  return true;
}

// Needs no drives, since the space grows on those it has; the id is the one required member.
bool Space::ValidInputExpandUnalloc(Json::Value& request, EXPAND_UNALLOC_SPACE_INPUT& input) {
  if (!SpaceIdPath(request, input.spacePath, input.refType)) return false;
  ConversionFlags(request, input.convertToPool, input.expandChildVolume);
  return true;
}

bool Space::ValidInputExpandPoolChild(Json::Value& request, EXPAND_POOL_CHILD_INPUT& input) {
  if (!SpaceIdPath(request, input.spacePath)) {
    Json::Value* id = RequestMember(request, "space_id");
    ZLOG(LOG_ERR, "illegal parameters: space id: %s", id ? RequestText(*id).c_str() : "");
    return false;
  }
  Json::Value* size = RequestMember(request, "new_size");
  // A size that is present but refused and one that is absent end alike; the log line shows the
  // text when there is one.
  if (!size || !StorageUtil::ValidSize(*size, input.newSize)) {
    ZLOG(LOG_ERR, "illegal parameters: new size: %s", size ? RequestText(*size).c_str() : "");
    return false;
  }
  return true;
}

bool Space::ValidInputExpandUnfinished(Json::Value& request, EXPAND_UNFINISHED_ZQV_INPUT& input,
                                       _space_reference_type_ referenceType) {
  Json::Value* id = RequestMember(request, "space_id");
  std::string path;
  // The string test is needed for more than the path: the id is also stored as text further down.
  // The reference type then decides which of the two path members is filled, and the other stays
  // as it was.
  if (!id || !id->isString() || !StorageUtil::ValidSpacePath(*id, path)) {
    ZLOG(LOG_ERR, "Invalid space id");
    return false;
  }
  (referenceType == SPACE_REF_VOLUME ? input.spacePath : input.poolPath) = path;
  if (!ValidInputZQVAction(request, input.action)) {
    ZLOG(LOG_ERR, "Invalid ZQV action");
    return false;
  }
  // The last step that can refuse, so no later return has to release the drive list it allocates.
  if (!DiskIdList(request, input.disks)) {
    ZLOG(LOG_ERR, "Illegal disk id");
    return false;
  }
  OptionalFlag(request, "convert_zqv_to_pool", input.convertToPool);
  input.spaceId = id->asString();
  Json::Value* poolId = RequestMember(request, "pool_id");
  if (poolId && poolId->isString()) input.poolId = poolId->asString();
  return true;
}

bool Space::ValidInputZQVAction(Json::Value& request, _tag_enum_space_zqv_action_& action) {
  Json::Value* value = RequestMember(request, "zqv_action");
  if (!value || !value->isString()) return false;
  const std::string& text = value->asString();
  // A new drive and a spare taking over lead to the same action. On an unknown text action keeps
  // its value.
  if (text == "add_disk" || text == "hotspare_repair") {
    action = SPACE_ZQV_ACTION_ADD_DISK;
  } else if (text == "migrate_to_zqv2") {
    action = SPACE_ZQV_ACTION_MIGRATE_ZQV2;
  } else {
    return false;
  }
  return true;
}

bool Space::ValidInputDataScrubbing(Json::Value& request, SPACE_DATA_SCRUBBING_INPUT& input) {
  return RequiredSpaceId(request, input.spacePath, input.refType);
}

bool Space::ValidInputSetSetting(Json::Value& request, VOLUME_SET_SETTING_INPUT& input) {
  if (SpaceIdPath(request, input.spacePath)) return true;
  ZLOG(LOG_ERR, "Illegal space id");
  return false;
}

bool Space::ValidInputDelete(WebMan& web, std::string& path) {
  return StorageUtil::ValidSpacePath(web.In("space_id", nullptr), path);
}

// The JSON forms convert "space_id" as it is: a missing one is refused by the converter.
bool Space::ValidInputDelete(Json::Value& request, std::string& path) {
  // Lives until the converter returns, which is given a null value when the request has no id.
  Json::Value missing;
  Json::Value* id = RequestMember(request, "space_id");
  return StorageUtil::ValidSpacePath(id ? *id : missing, path);
}

bool Space::ValidInputDelete(Json::Value& request, std::string& path, _space_reference_type_& type) {
  Json::Value missing;
  Json::Value* id = RequestMember(request, "space_id");
  return StorageUtil::ValidSpacePath(id ? *id : missing, path, type);
}

bool Space::ValidInputDelete(Json::Value& request, std::set<std::string>& paths) {
  return ValidInputSpaceID(request, paths);
}

bool Space::ValidInputSpaceID(Json::Value& request, std::set<std::string>& paths) {
  Json::Value* ids = RequestMember(request, "space_id");
  // The number of ids is limited before any is converted. An empty array is accepted and adds
  // nothing.
  if (!ids || !ids->isArray() || ids->size() > kMaxRequestSpaces) {
    ZLOG(LOG_ERR, "Illegal space id");
    return false;
  }
  for (Json::Value& id : *ids) {
    if (!id.isString()) {
      ZLOG(LOG_ERR, "Illegal space id");
      return false;
    }
    std::string path;
    // Paths accepted before a refusal remain in the set, so a caller must not use it after false.
    // An id given twice leads to one path.
    if (!StorageUtil::ValidSpacePath(id, path)) return false;
    paths.insert(path);
  }
  return true;
}

// Builds a chain with one group per element that names drives. False covers a request without
// groups as well as a bad one; when an element is refused, the chain built so far is freed and the
// caller's pointer is not written.
bool Space::ValidInputMultiRAID(Json::Value& request, _space_multi_diskgroup_input_** groups,
                                _space_building_task_ task) {
  if (!groups) return false;
  Json::Value* elements = RequestMember(request, "diskGroups");
  if (!elements || !elements->isArray() || elements->empty() || elements->size() > kMaxRequestSpaces) {
    *groups = nullptr;
    return false;
  }
  bool newGroup = false;  // once one group is new, every later group is passed as new
  DiskGroupHolder head = HoldDiskGroups(nullptr);
  for (Json::Value& element : *elements) {
    Json::Value* disks = RequestMember(element, "disks");
    // An element without drives makes no group and does not refuse the request. It is skipped
    // before its "isNew" is read, so it cannot mark later groups as new.
    if (!disks || !disks->isArray() || disks->empty()) continue;
    _space_multi_diskgroup_input_* group = ZELOSpaceMultiDiskGroupInAlloc();
    if (!group) return false;
    // The old head is released before the push and the new head is stored after it. Keeping the
    // old one in the holder would make reset free a chain that the new head still links to.
    head.reset(ZELOSpaceMultiDiskGroupInPush(group, head.release()));  // the chain owns it from here
    // A creation has no arrays to add to, so no RAID part is made and "raidPath" is not read.
    if (task != SPACE_TASK_CREATE && !(group->raid = GroupRaidPart(element, newGroup))) return false;
    // A failed allocation is noticed by FillGroupDisks, which refuses a group without a list.
    group->disks = QLIBCSzListAlloc(128);
    if (!FillGroupDisks(*disks, group)) return false;
  }
  *groups = head.release();
  return true;
}

// Asks whether packages elsewhere rely on one that lives on these volumes. The result is the
// number of dependents of the first such package, 0 when there is none, or -1 when the package
// manager does not start.
int Space::ValidCanBeDelete(std::set<std::string>& volumePaths, const char* arg, std::string& package,
                            std::string& dependents) {
  package.clear();
  dependents.clear();
  ZELOPackageTool::PackageManager manager;
  if (!manager.init()) {
    ZLOG(LOG_ERR, "PackageManager fails to init");
    return -1;
  }
  const std::vector<std::string> ids = manager.enumPackages(volumePaths, ~0ULL);
  int count = 0;
  for (const std::string& id : ids) {
    ZELOPackageTool::PackageInfo info;
    if (!manager.getPackageInfo(id, info, nullptr, ~0ULL)) continue;
    std::vector<std::string> users;
    if (ZELOPackageTool::PackageManager::arePackagesDepended(info.id, arg, users)) continue;
    for (const std::string& user : users) {
      // With packages A and B on the volumes and B and C depending on A, only C is counted: B is
      // removed along with A. The result is then 1 and dependents reads "C".
      if (std::find(ids.begin(), ids.end(), user) != ids.end()) continue;  // goes away with the volumes
      dependents += (dependents.empty() ? "" : ", ") + user;
      ++count;
    }
    // Stopping at the first package with outside dependents keeps the count, the name and the list
    // about the same package.
    if (!dependents.empty()) {
      package = info.name;
      break;
    }
  }
  return count;
}

int Space::ValidCanBeDelete(const std::string& poolPath, const char* arg, std::string& package,
                            std::string& dependents) {
  Space pool(poolPath);
  std::set<std::string> volumes;
  // No GoBegin is needed: outside an iteration the current space is the head of the list, here the
  // pool. If the pool was not found, the set stays empty.
  for (const _lvm_lv_info_* child = pool.GetPoolChild(); child; child = child->next) {
    if (child->ref_type == LVM_LV_VOLUME) {
      // The packages are looked up by where a volume is mounted, so the device path is translated
      // first. LUNs hold no packages to ask about and are passed over.
      volumes.insert(VolumeMountPath(child));
    } else if (child->ref_type != LVM_LV_ISCSI) {
      ZLOG(LOG_ERR, "bad reference type for pool child: (%s, %d)", child->path, static_cast<int>(child->ref_type));
    }
  }
  return ValidCanBeDelete(volumes, arg, package, dependents);
}

bool Space::IsAllRAID1Align64K(_space_info_* space) {
  if (!space) {
    ZLOG(LOG_ERR, "Bad parameters");
    return false;
  }
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    // Other levels are not examined, so a space without RAID 1 arrays passes. One misaligned array
    // is enough to fail.
    if (raid->level == RAID_TYPE_1 && raid->misaligned_64k != 0) return false;
  }
  return true;
}

// Works on local values and a holder for the drives, and moves them into input at the end. After a
// refusal the input therefore owns neither drives nor groups, though its texts and reference type
// may already be set.
bool Space::CreateSpaceInputValidate(_space_reference_type_ type, Json::Value& request, CREATE_SPACE_INPUT& input) {
  input = CREATE_SPACE_INPUT{};
  _space_dev_type_ devType = SPACE_DEV_RAID;
  _tag_raid_type_ raidType = RAID_TYPE_5;
  unsigned int protection = 0;
  unsigned long long allocateSize = 0;
  bool diskCheck = false, poolChild = false, unused = false;
  QLIBSZLIST* rawDisks = nullptr;
  if (!DiskIdList(request, rawDisks)) {
    ZLOG(LOG_ERR, "Illegal disk id");
    return false;
  }
  // From here a refusal frees the drives by leaving the method; the converter is lent the list and
  // does not take it over.
  SzListHolder disks = HoldSzList(rawDisks);
  Json::Value* layout = RequestMember(request, "device_type");
  if (!layout || !StorageUtil::ValidSpaceDevType(*layout, devType, raidType, protection, disks.get())) {
    ZLOG(LOG_ERR, "Illegal device type");
    return false;
  }
  if (!CreationFlags(request, diskCheck, poolChild, unused, allocateSize)) return false;
  // The request's "is_unused" wins over the type the caller asked for.
  input.refType = unused ? SPACE_REF_UNUSED : type;
  CopyRequestText(request, "desc", input.desc);
  // Tests the caller's type and not the stored one, so a volume request marked unused still keeps
  // its volume description.
  if (type == SPACE_REF_VOLUME) CopyRequestText(request, "vol_desc", input.volDesc);
  // Groups override the layout that "device_type" selected above; the RAID type and protection it
  // gave are kept.
  if (ValidInputMultiRAID(request, &input.diskGroups, SPACE_TASK_CREATE)) devType = SPACE_DEV_MULTI_RAID;
  unsigned int limit = kDefaultRaidGroupLimit;
  Json::Value* limitNum = RequestMember(request, "limitNum");
  if (limitNum && !StorageUtil::ValidCounts(*limitNum, limit)) {
    ZLOG(LOG_ERR, "Illegal limited");
    // The groups are already in input and no holder guards them, unlike the drives, so they are
    // released by hand.
    ReleaseGroups(input.diskGroups);
    return false;
  }
  input.devType = devType;
  input.raidType = raidType;
  input.zqvLevel = protection;
  input.diskCheck = diskCheck;
  // Ownership passes to the input here, after the last check that can refuse.
  input.disks = disks.release();
  input.allocateSize = allocateSize;
  input.poolChild = poolChild;
  input.unused = unused;
  input.limitNum = limit;
  return true;
}

bool Space::EstimateFor(Json::Value& value, _space_building_task_& task) {
  if (!value.isString()) {
    ZLOG(LOG_ERR, "bad parameters type: space type");
    return false;
  }
  if (FindTask(kEstimates, value.asString(), task)) return true;
  ZLOG(LOG_ERR, "bad parameters type: estimate size for %s", RequestText(value).c_str());
  return false;
}

bool Space::ValidInputEstimateSize(Json::Value& request, _space_estimate_size_params_& params) {
  Json::Value* estimateFor = RequestMember(request, "estimate_for");
  if (!estimateFor) {
    ZLOG(LOG_ERR, "bad parameters");
    return false;
  }
  // The operation is settled first because it decides which other members are read.
  if (!EstimateFor(*estimateFor, params.building_task)) return false;
  _space_building_task_ task = params.building_task;
  // A creation reads drives and layout. A repair or replacement reads the replaced drive, and the
  // remaining tasks have nothing to check at this point, so they count as accepted.
  bool accepted = task == SPACE_TASK_CREATE
                      ? EstimateCreation(request, params)
                      : (task != SPACE_TASK_REPAIR && task != SPACE_TASK_REPLACE) || EstimateReplacedDisk(request, params);
  // Every task but a creation concerns a space that exists and must resolve to a target. After an
  // earlier refusal this is skipped, so no further drives are allocated.
  if (accepted && task != SPACE_TASK_CREATE) accepted = EstimateExistingSpace(request, params);
  if (!accepted) {
    // Either helper may have filled the drive list before refusing, so the release is done once
    // here for both.
    ReleaseList(params.drives);
    return false;
  }
  // Comes after the last refusal, so groups never need to be released here. As in a creation,
  // their presence overrides the device type.
  if (ValidInputMultiRAID(request, &params.disk_groups, task)) params.dev_type = SPACE_DEV_MULTI_RAID;
  return true;
}

bool Space::EstimateSize(_space_estimate_size_params_& params, unsigned long long& size, int& result) {
  if (ZELOSpaceSizeEstimate(&params, &size, &result) < 0) {
    ZLOG(LOG_ERR, "failed to estimate size of %s", params.target_path);
    return false;
  }
  return true;
}
// ==== end of web-API input validators ====

// ==== growth of a pool's child and conversion of a hybrid-RAID volume ====

namespace {

constexpr unsigned long long kMiB = 1ULL << 20;
constexpr unsigned long long kGiB = 1ULL << 30;

// Progress callback of the space operations: the platform's current drive list becomes the
// record's device list, and the build file is committed so that a restart finds the step.
int CommitBuildFileProgress(const _space_create_progress_* report) {
  // A missing report is an error for the platform, whereas an operation without a record to update
  // is a normal success.
  if (!report) return -1;
  if (!gpProgress) return 0;  // nobody follows this operation
  // The report carries the complete list, so the old entries are dropped first; otherwise each
  // step would add the same drives again.
  QLIBCSzListRemoveAll(gpProgress->devices);
  for (int i = 0; i < QLIBCSzListCount(report->drives); ++i)
    QLIBCSzListPush(&gpProgress->devices, QLIBCSzListGet(report->drives, i));
  // The step is put into the record before the commit, which would otherwise write the previous
  // one.
  ZELOSpaceBuildFileUpdate(report->step, nullptr, gpProgress);
  ZELOSpaceBuildFileCommit(gpProgress);
  return 0;
}

// Called by the platform while a conversion runs, once the space is a pool under its new
// path and UUID: the build file moves with the space. The file under the old path goes
// first, or it would show the volume as still building once the task ends.
int RenameSpaceUUIDCallback(const char* newSpacePath, const char* /*oldUUID*/, const char* /*newUUID*/) {
  if (gpProgress && newSpacePath) {
    ZELOSpaceBuildFileRemove(gpProgress);
    // Type and path change after the removal, which has to see the record as it was, and before
    // the file is set again.
    gpProgress->ref_type = SPACE_REF_STORAGE_POOL;
    std::snprintf(gpProgress->path, sizeof(gpProgress->path), "%s", newSpacePath);
    ZELOSpaceBuildFileSet(gpProgress);
  }
  return 0;
}

// gpProgress points at the caller's record only while the platform call runs: the record
// belongs to the caller, who may free it once the operation returned, and a later callback
// must not write into it.
class ProgressPointer {
 public:
  // There is one global pointer, so guards must not be nested: the end of an inner one would clear
  // it for the outer operation too. A null record is fine, since the callbacks test for it.
  explicit ProgressPointer(_space_build_obj_* record) { gpProgress = record; }
  ~ProgressPointer() { gpProgress = nullptr; }
  ProgressPointer(const ProgressPointer&) = delete;
  ProgressPointer& operator=(const ProgressPointer&) = delete;
};

bool IsChildGrowthWanted(const _space_info_* pool) {
  bool isPool = pool->ref_type == SPACE_REF_STORAGE_POOL;
  // While high availability is running, being a pool is not enough and the platform must also
  // report support for this. Otherwise the type alone decides.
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
  // Both numbers are unsigned, so a used size above the pool's size would wrap to a huge room; it
  // is taken as 0 instead.
  unsigned long long room = pool->size > used ? pool->size - used : 0;
  // With a pool of 100, 80 used and a child of 70, the child could reach 90. A file system limit
  // of 85 gives 85; a limit of 95 gives 0, which means no fixed target.
  return room + child->size > maximum ? maximum : 0;
}

}  // namespace

// Sizes are in bytes, and 0 asks for as much as the pool allows. A child can grow but not shrink
// through here, and a request for the present size succeeds without calling the platform.
bool Space::ExpandPoolChild(unsigned long long newSize) {
  _space_info_* space = GetCurrent();
  if (!space) {
    ZLOG(LOG_ERR, "failed to get current space");
    return false;
  }
  if (std::strcmp(space->space_path, space->pool_path) == 0) {
    ZLOG(LOG_ERR, "BUG: space has to be pool child");
    return false;
  }
  // The 0 is tested first because it is a request for the maximum and not a size below the present
  // one.
  if (newSize != 0 && newSize < space->size) {
    ZLOG(LOG_ERR, "BUG: request size is too small: new: %llu, original: %llu", newSize, space->size);
    return false;
  }
  if (newSize == space->size) return true;
  _space_add_disk_input_ input{};
  input.space = space;
  // The division drops a remainder: 10737418240 bytes become 10240 MiB, and one byte less becomes
  // 10239. A 0 stays 0 and keeps its meaning.
  input.new_size_mib = newSize / kMiB;
  input.progress = CommitBuildFileProgress;
  if (ZELOSpaceExpand(&input) < 0) {
    ZLOG(LOG_ERR, "failed to expand lv (pool: %s, reference path: %s, new size: %llu GB) ", space->pool_path,
         space->reference_path, newSize / kGiB);
    return false;
  }
  return true;
}

bool Space::ExpandPoolChildUnalloc(const _space_info_* pool) {
  if (!pool) return false;
  // Not being due for growth is a success, so a caller can run this after any expansion without
  // first looking at the type of the space.
  if (!IsChildGrowthWanted(pool)) return true;
  // Growth goes to the first child in the pool's order; further children are left as they are.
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
  // A LUN has no file system of the unit's to enlarge, so it is left alone and the call still
  // succeeds.
  if (record->ref_type != SPACE_REF_VOLUME) {
    ZLOG(LOG_WARNING, "child space is not volume [%s] ", first->path);
    return true;
  }
  // A copy of the text, so the steps after the growth do not have to read the record again.
  const std::string referencePath = record->reference_path;
  if (!child.ExpandPoolChild(ChildTargetSize(pool, record))) {
    ZLOG(LOG_ERR, "failed to expand lv volume: %s to maximum size", referencePath.c_str());
    return false;
  }
  // The file system follows the device, because it cannot spread into room that the logical volume
  // does not have yet.
  if (!Volume::ExpandFSUnallocated(referencePath, child.Util())) {
    ZLOG(LOG_ERR, "failed to expand unallocated file system: %s", referencePath.c_str());
    return false;
  }
  return true;
}

bool Space::ConvertZQVToPool(CONVERT_ZQV_TO_POOL_INPUT& input) {
  _space_info_* space = GetCurrent();
  if (!IsConvertibleToPool(space)) return false;
  // Set before the platform call because both callbacks read the record during it, and cleared
  // again on the failing as well as the successful return.
  ProgressPointer progress(input.progress);
  _space_zqv_to_pool_req_ request{space, input.disks, CommitBuildFileProgress, RenameSpaceUUIDCallback, nullptr};
  if (ZELOStgCoreSpaceConvertZQVVolumeToPool(&request) < 0) {
    ZLOG(LOG_ERR, "Failed to convert ZQV volume to pool: [%s]", space->space_path);
    return false;
  }
  return true;
}
// ==== end of growth of a pool's child and conversion ====

}  // namespace ZELO::QMX::STORAGE_MANAGER

// ==== task-queue hand-off ====
#include "task/space_expand_runner.h"
#include "task/space_migrate_runner.h"
#include "task/space_repair_runner.h"
#include "task/space_replace_runner.h"
#include "task/zqv_convert_runner.h"
#include "zelo/hotspare.h"
#include "zelo/storage_core.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kHotSpareConfigLock = 2;
constexpr int kHotSpareLockWait = 10;

// A drive that becomes a member must no longer stand by as a spare. A failed lock leaves the
// configuration alone; the replacement goes on.
void RemoveDiskFromHotSpareList(const char* drivePath) {
  int lock = ZELOStorageLock(kHotSpareConfigLock, kHotSpareLockWait);
  if (lock < 0) {
    ZLOG(LOG_ERR, "failed to lock hotspare config, zeloerr=[%d %s:%d]", ZELOStorageErrGet(), ZELOStorageErrFileGet(),
         ZELOStorageErrLineGet());
    return;
  }
  _hotspare_query_ query{HOTSPARE_QUERY_DRIVE, drivePath};
  // Deletes when exactly one entry answers for the drive, and uses the variant without locking
  // because the lock is already held here.
  if (ZELOHotSpareCount(&query) == 1) ZELOHotSpareConfigDeleteLockless(drivePath);
  // Given back before the new list is announced, so a listener that wants the configuration need
  // not wait for this call.
  ZELOStorageUnLock(lock);
  ZELOHotSpareEmitHotSpareList();
}

// One of the two is enough, since drive groups carry drives of their own. Used by the queued
// expansion and repair before a runner is built.
bool HasDrivesOrGroups(QLIBSZLIST* disks, _space_multi_diskgroup_input_* groups) {
  if (disks || groups) return true;
  ZLOG(LOG_ERR, "bad paramters");
  return false;
}

}  // namespace

bool Space::ExpandByTaskQueue(EXPAND_SPACE_INPUT& input) {
  if (!HasDrivesOrGroups(input.disks, input.diskGroups)) return false;
  // The runner is built from the current space at this moment, so the cursor decides which space
  // the task is for.
  SpaceExpandRunner runner(GetCurrent(), input);
  return runner.Run();
}

bool Space::RepairByTaskQueue(REPAIR_SPACE_INPUT& input) {
  if (!HasDrivesOrGroups(input.disks, input.diskGroups)) return false;
  SpaceRepairRunner runner(GetCurrent(), input);
  return runner.Run();
}

bool Space::MigrateByTaskQueue(MIGRATE_SPACE_INPUT& input) {
  SpaceMigrateRunner runner(GetCurrent(), input);
  return runner.Run();
}

bool Space::ReplaceByTaskQueue(REPLACE_SPACE_INPUT& input) {
  // The test for an empty list protects the call of front below, and it comes before the spare
  // configuration is touched.
  if (input.spacePath.empty() || input.replacements.empty()) {
    ZLOG(LOG_ERR, "bad paramters");
    return false;
  }
  // The new drive leaves the spares before the task runs, so it is not listed as a spare while it
  // is being built in.
  RemoveDiskFromHotSpareList(input.replacements.front().dst.c_str());
  SpaceReplaceRunner runner(GetCurrent(), input);
  return runner.Run();
}

bool Space::ConvertZQVToPoolByTaskQueue(CONVERT_ZQV_TO_POOL_INPUT& input) {
  const _space_info_* space = GetCurrent();
  // The same test as in the direct conversion, made before a task is queued, so an unsuitable
  // space is refused at once.
  if (!IsConvertibleToPool(space)) return false;
  ZQVConvertRunner runner(space, input);
  return runner.Run();
}
// ==== end of task-queue hand-off ====

}  // namespace ZELO::QMX::STORAGE_MANAGER
