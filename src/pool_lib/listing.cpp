// The pool listings: storage pools with their children, unused RAID arrays, and the volumes
// and LUNs on arrays of their own.
#include <string>

#include "iscsi_lib.h"
#include "pool_lib/pool_lib.h"
#include "space_status/listing_scope.h"
#include "util/log.h"
#include "volume_lib/volume_lib.h"
#include "zelo/space_listing.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Compared with the building task in IsWritable, where it blocks writing just as SPACE_TASK_CREATE
// does.
constexpr int kDeletingTask = 3;

// True for a space that is its own pool; a space placed on some other pool has a different
// pool_path.
bool IsOwnPool(const _space_info_& space) { return std::string(space.space_path) == space.pool_path; }

bool IsWaitingDeployment(const _space_info_& space) {
  return space.building_task == SPACE_TASK_DEPLOY && space.building_step == SPACE_STEP_WAITING;
}

// The first entry of out that lists the space at spacePath.
Json::Value* EntryOfSpacePath(Json::Value& out, const std::string& spacePath) {
  // isObject comes first because jsoncpp does not allow lookup by key on a string, number or
  // array. The returned pointer refers into out, so writing through it changes the listing itself.
  for (Json::Value& entry : out) {
    if (entry.isObject() && entry["space_path"].isString() && entry["space_path"].asString() == spacePath) return &entry;
  }
  return nullptr;
}

}  // namespace

bool Pool::DumpPools(Space& space, Json::Value& out) {
  // The unit is judged once for all the objects of the listing.
  const SpaceStatus::ListingScope listing;
  // DumpUsage and DumpChild read the cursor's current space rather than taking one as argument, so
  // they have to run before GoNext moves on. A space that cannot be dumped is left out and the
  // listing still returns true.
  for (space.GoBegin(SPACE_REF_STORAGE_POOL); space.GoCur(); space.GoNext()) {
    _space_info_* current = space.GetCurrent();
    Json::Value entry(Json::objectValue);
    if (!space.DumpSpace(current, entry)) {
      ZLOG(LOG_ERR, "Failed to dump space");
      continue;
    }
    (void)DumpUsage(space, entry);
    (void)DumpChild(space, entry);
    // A negative result is reported as false, like 0.
    entry["has_full_child_vol"] = ZELOSpaceHasFullChildVolume(current) > 0;
    out.append(entry);
  }
  space.GoEnd();
  return true;
}

bool Pool::DumpUnDeployed(Space& space, Json::Value& out) {
  for (space.GoBegin(SPACE_REF_UNUSED); space.GoCur(); space.GoNext()) AppendWithUsage(space, out);
  space.GoEnd();
  return true;
}

void Pool::AppendWithUsage(Space& space, Json::Value& out) {
  Json::Value entry(Json::objectValue);
  if (!space.DumpSpace(space.GetCurrent(), entry)) {
    ZLOG(LOG_ERR, "Failed to dump space");
    return;
  }
  (void)DumpUsage(space, entry);
  out.append(entry);
}

bool Pool::DumpDeployed(Space& space, _space_reference_type_ mask, Json::Value& out) {
  for (space.GoBegin(mask); space.GoCur(); space.GoNext()) {
    _space_info_* current = space.GetCurrent();
    std::string referencePath;
    if (!space.GetReferencePath(referencePath)) {
      ZLOG(LOG_ERR, "Failed to get volume path");
      continue;
    }
    // Keeps only spaces that are their own pool and have RAID arrays beneath them; volumes on a
    // shared pool drop out here.
    if (!IsOwnPool(*current) || !current->raid_list) continue;
    if (IsWaitingDeployment(*current)) {
      // An array still waiting for deployment gets no entry of its own. Its target is noted on the
      // entry already in out with the same space_path, so the unused arrays must have been added
      // to out before this call; without a match nothing is written.
      if (Json::Value* unused = EntryOfSpacePath(out, current->space_path))
        (*unused)["deploy_path"] = ToUISpaceID(current->ref_type, referencePath.c_str());
      continue;
    }
    AppendWithUsage(space, out);
  }
  space.GoEnd();
  return true;
}

bool Pool::DumpUsage(Space& space, Json::Value& entry) {
  unsigned long long total = 0;
  unsigned long long second = 0;
  // Both are cleared on failure, so a half-filled result cannot reach the subtraction below.
  if (!space.GetSize(total, second)) total = second = 0;
  // A pool's second size is what its volume group has allocated (its use); of any other space
  // it is the part that is not in use.
  const _space_info_* current = space.GetCurrent();
  const bool pool = current && current->ref_type == SPACE_REF_STORAGE_POOL;
  Json::Value size(Json::objectValue);
  size["total"] = StrSize(total);
  // With total 100 and second 30, a pool shows 30 used and any other space 70. The subtraction is
  // unsigned, so second must not exceed total.
  size["used"] = StrSize(pool ? second : total - second);
  entry["size"] = size;
  entry["is_writable"] = IsWritable(space);
  return true;
}

bool Pool::IsWritable(Space& space) {
  // A crash rules out writing whatever task is running. Otherwise an idle space is writable, and a
  // busy one is too unless it is being created or deleted.
  if (space.IsCrashed()) return false;
  _space_building_task_ task = SPACE_TASK_NONE;
  if (!space.IsActing(task)) return true;
  return task != SPACE_TASK_CREATE && task != kDeletingTask;
}

bool Pool::DumpChild(Space& space, Json::Value& entry) {
  Json::Value children(Json::arrayValue);
  // Walks the pool's logical volumes and lets the volume or iSCSI library fill each child. Unknown
  // types and failed dumps are left out, yet pool_child is always set, as an empty array if need
  // be.
  for (const _lvm_lv_info_* lv = space.GetPoolChild(); lv; lv = lv->next) {
    Json::Value child(Json::objectValue);
    bool dumped = false;
    switch (lv->ref_type) {
      case LVM_LV_VOLUME: dumped = Volume::DumpPoolChild(lv->reference_path, lv->size, *this, child); break;
      case LVM_LV_ISCSI: dumped = iSCSILib::DumpPoolChild(lv->reference_path, lv->size, *this, child); break;
      default:
        ZLOG(LOG_ERR, "bad reference type for pool child: (%s, %d)", lv->reference_path, static_cast<int>(lv->ref_type));
        break;
    }
    if (dumped) children.append(child);
  }
  entry["pool_child"] = children;
  return true;
}

bool Pool::AllocInputValidate(Json::Value& request, std::string& poolPath, unsigned long long& sizeMiB) {
  // The object test must precede isMember, which jsoncpp accepts only on objects or null. Callers
  // should use the two outputs only after true, since poolPath is handled before the size is
  // checked.
  if (!request.isObject() || !request.isMember("pool_path") || !ValidPoolPath(request["pool_path"], poolPath)) {
    ZLOG(LOG_ERR, "illegal pool_path");
    return false;
  }
  if (!request.isMember("allocate_size") || !ValidSize(request["allocate_size"], sizeMiB)) {
    ZLOG(LOG_ERR, "illegal allocate_size");
    return false;
  }
  return true;
}

bool Pool::RemoveChildOnPool(Space& space, bool keepConfig) {
  // The paths are gathered before the first deletion, so the loop does not depend on a listing
  // that deletion changes.
  std::set<std::string> paths;
  (void)space.GetReferencePath(SPACE_REF_VOLUME, paths);
  for (const std::string& path : paths) {
    if (!Volume::Delete(path, false, keepConfig)) {
      ZLOG(LOG_ERR, "Failed to delete volume %s", path.c_str());
      // Stops at the first failure without undoing anything: with a, b and c, a failure on b
      // leaves a deleted and c untouched.
      return false;
    }
  }
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
