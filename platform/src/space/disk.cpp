// Drives as the space library sees them: protection of hybrid-RAID layouts, drive status in
// spaces, the pool and cache list, and pool metadata blocks left on drives.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "raid/world.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/raid_assemble.h"
#include "zelo/sim.h"
#include "zelo/space.h"

using zelo::sim::CopyField;

namespace {

// The number of failed drives a level is taken to tolerate, or -1 for a level not listed. The
// count matters only for RAID 1: one drive gives 0, two or more give 1.
int DefaultProtection(_tag_raid_type_ level, int count) {
  switch (level) {
    case RAID_TYPE_0:
    case RAID_TYPE_LINEAR: return 0;
    case RAID_TYPE_1: return count >= 2 ? 1 : 0;
    case RAID_TYPE_5:
    case RAID_TYPE_10: return 1;
    case RAID_TYPE_6:
    case RAID_TYPE_K6: return 2;
    default: return -1;
  }
}

// The status bits of one space record for the drive.
int MemberStatus(const _space_info_* space, const std::string& drive) {
  // Bits add up over the arrays of the space: a drive with a rebuilding partition in one array and
  // a failed one in another carries both. 0 means the space does not use the drive, which the
  // callers test for.
  int status = 0;
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    for (const _tag_raid_disk_* m = raid->members; m; m = m->next) {
      if (zelo::sim::DriveNameOf(m->dev_path) != drive) continue;
      bool active = (m->state & (RAID_DISK_NORMAL | RAID_DISK_REBUILD)) != 0;
      status |= active ? SPACE_DISK_STATUS_ACTIVE_MEMBER : SPACE_DISK_STATUS_OTHER_MEMBER;
    }
  }
  return status;
}

// Assigns the status instead of adding to it, so it has to run before the drive's own flags are
// or-ed in.
void Report(const _space_info_* space, int status, _space_disk_status_* result) {
  CopyField(result->space_path, space->space_path);
  result->ref_type = space->ref_type;
  result->status = status;
}

// The first space of the list that uses the drive.
void ReportFirstUser(const std::string& drive, const _space_info_* list, _space_disk_status_* result) {
  for (const _space_info_* s = list; s; s = s->next) {
    // Stops at the first match, so a drive shared by two spaces is reported for the one earlier in
    // the list.
    if (int status = MemberStatus(s, drive)) {
      Report(s, status, result);
      return;
    }
  }
}

// The query picks the spaces searched: its space alone, the list that begins there, or all spaces
// when it names none. The flags added afterwards do not depend on a match, so a drive in no space
// can still be reported as failed or as a hot spare.
void FillDiskStatus(const std::string& drive, const _space_disk_status_query_* query, _space_disk_status_* result) {
  if (query->space && query->whole_list) {
    ReportFirstUser(drive, query->space, result);
  } else if (query->space) {
    if (int status = MemberStatus(query->space, drive)) Report(query->space, status, result);
  } else {
    _space_info_* all = nullptr;
    ZELOSpaceInfoEnum(SPACE_REF_ALL, &all);
    // Frees the enumerated list on leaving the branch, by when Report has copied what the result
    // needs. The deleter is not called for a null list.
    std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)> holder(all, ZELOSpaceInfoFree);
    ReportFirstUser(drive, all, result);
  }
  const Json::Value& world = zelo::sim::World();
  // The root array the caller names, as the world holds it now.
  const _tag_raid_info_* root = query->system_raid ? query->system_raid->root : nullptr;
  // Only the array's path comes from the caller; whether the drive is a member is looked up in the
  // world.
  if (root && zelo::sim::ArrayHasMemberOnDrive(world, root->md_path, drive)) result->status |= SPACE_DISK_STATUS_SYSTEM;
  if (const Json::Value* d = zelo::sim::FindIn(world, "drives", "name", drive)) {
    bool system = false;
    // One partition used as "system" is enough to count as initialized; a drive without partitions
    // gets the flag below.
    for (const Json::Value& p : (*d)["partitions"]) system = system || p["use"].asString() == "system";
    if (!system) result->status |= SPACE_DISK_STATUS_NOT_INITIALIZED;
    if ((*d)["state"].isString() && (*d)["state"].asString() != "normal") result->status |= SPACE_DISK_STATUS_FAILED;
  }
  if (zelo::sim::FindIn(world, "hot_spares", "drive", drive)) result->status |= SPACE_DISK_STATUS_HOT_SPARE;
}

void FreeCaches(_zelo_block_cache_* cache) {
  while (cache) {
    _zelo_block_cache_* next = cache->next;
    std::free(cache);
    cache = next;
  }
}

// A missing key or a value of another type reads as 0, and as an empty text in TextOf, so an
// incomplete record still fills a block.
int IntOf(const Json::Value& v, const char* key) { return v[key].isInt() ? v[key].asInt() : 0; }
std::string TextOf(const Json::Value& v, const char* key) { return v[key].isString() ? v[key].asString() : ""; }

// Appends to the uuid list and overwrites the head of the cache chain, so the block must have been
// through ClearBlock first. On false it is partly filled, but what it holds is linked in and can
// still be cleared or freed.
bool FillBlock(const Json::Value& source, _zelo_block_* block) {
  block->lvm = IntOf(source, "lvm");
  block->designed_pv_count = IntOf(source, "pv_count");
  block->ref_type = static_cast<_space_reference_type_>(IntOf(source, "ref_type"));
  CopyField(block->space_path, TextOf(source, "space_path"));
  CopyField(block->description, TextOf(source, "desc"));
  CopyField(block->reuse_id, TextOf(source, "reuse_id"));
  CopyField(block->raid_group_limit, TextOf(source, "raid_group_limit"));
  for (const Json::Value& uuid : source["raid_uuids"]) {
    if (uuid.isString() && QLIBCSzListPush(&block->raid_uuids, uuid.asCString()) < 0) return false;
  }
  // tail points at the link to fill next, which keeps the caches in source order; calloc leaves
  // the last node's next null.
  _zelo_block_cache_** tail = &block->caches;
  for (const Json::Value& c : source["caches"]) {
    auto* cache = static_cast<_zelo_block_cache_*>(std::calloc(1, sizeof(_zelo_block_cache_)));
    if (!cache) return false;
    CopyField(cache->uuid, TextOf(c, "uuid"));
    cache->write_mode = IntOf(c, "mode");
    *tail = cache;
    tail = &cache->next;
  }
  return true;
}

// Keeps the uuid list, emptied, across the memset, so the block can be filled again without a new
// one. The caches have to be freed before the memset wipes the pointer to them. The block must be
// initialized, as by ZELOSpaceBlockAlloc, or stray pointers would be freed here.
void ClearBlock(_zelo_block_* block) {
  QLIBSZLIST* uuids = block->raid_uuids;
  FreeCaches(block->caches);
  QLIBCSzListRemoveAll(uuids);
  std::memset(block, 0, sizeof(*block));
  block->raid_uuids = uuids;
}

}  // namespace

int ZELOSpaceZQVDiskProtectGetByRaidLevel(_tag_raid_type_ level, int count) {
  SIM_ENTER(-1);
  const Json::Value& decided = zelo::sim::World()["decisions"]["ZELOSpaceZQVDiskProtectGetByRaidLevel"];
  // An integer in the world's decisions overrides the level's usual number, whatever the arguments
  // are.
  if (decided.isInt()) return decided.asInt();
  return DefaultProtection(level, count);
}

// The weakest array decides: a hybrid space with a RAID 5 and a RAID 6 array gives min(1, 2) = 1.
int ZELOSpaceZQVDiskProtectGet(const _space_info_* space) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  const Json::Value& world = zelo::sim::World();
  const Json::Value* record = space ? zelo::sim::SpaceRecordOf(world, space) : nullptr;
  if (space && !record) {
    QLIBCErrSetEx(QLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
    return -1;
  }
  int tolerated = -1;
  if (record && (*record)["dev_type"].asInt() == SPACE_DEV_ZQV) {
    for (const Json::Value* array : zelo::sim::ArraysOfSpace(world, *record)) {
      // Takes the designed member count, so a RAID 1 designed for two drives still gives 1 while
      // one is missing.
      const int each = DefaultProtection(static_cast<_tag_raid_type_>((*array)["level"].asInt()), (*array)["designed"].asInt());
      // One unknown level makes the whole answer -1. The break is needed because -1 also stands
      // for no array seen yet, and a later array would replace it.
      if (each < 0) {
        tolerated = -1;
        break;
      }
      tolerated = tolerated < 0 ? each : std::min(tolerated, each);
    }
  }
  // Reached with -1 by a null space, a space that is not hybrid, one without arrays and one with
  // an unknown level.
  if (tolerated < 0) QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
  return tolerated;
}

int ZELOSpaceDiskStatusGet(const _space_disk_status_query_* query, _space_disk_status_* result) {
  SIM_ENTER(-1);
  if (!query || !query->disk || !result) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  const std::string drive = zelo::sim::DriveNameOf(query->disk);
  if (!zelo::sim::FindIn(zelo::sim::World(), "drives", "name", drive)) {
    QLIBCErrSetEx(QLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
    return -1;
  }
  // Cleared only once the checks have passed, so a refused call leaves the caller's result
  // untouched. For a drive that no searched space uses, space_path stays empty.
  std::memset(result, 0, sizeof(*result));
  FillDiskStatus(drive, query, result);
  return 0;
}

int ZELOSpacePoolCacheInfoEnum(_space_info_** list) {
  SIM_ENTER(-1);
  return ZELOSpaceInfoEnum(SPACE_REF_STORAGE_POOL | SPACE_REF_SSD_CACHE, list);
}

_zelo_block_* ZELOSpaceBlockAlloc() {
  SIM_ENTER(nullptr);
  auto* block = static_cast<_zelo_block_*>(std::calloc(1, sizeof(_zelo_block_)));
  if (!block) return nullptr;
  block->raid_uuids = QLIBCSzListAlloc(8);
  if (!block->raid_uuids) {
    std::free(block);
    return nullptr;
  }
  return block;
}

void ZELOSpaceBlockFree(_zelo_block_* block) {
  if (!block) return;
  FreeCaches(block->caches);
  QLIBCSzListFree(block->raid_uuids);
  std::free(block);
}

// Returns 1 with the block filled, 0 when the drive's record carries none, and -1 on an error.
int ZELOSpaceDiskBlockGet(const char* drive, _zelo_block_* block) {
  SIM_ENTER(-1);
  if (!drive || !block) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  const Json::Value* record = zelo::sim::FindIn(zelo::sim::World(), "drives", "name", zelo::sim::DriveNameOf(drive));
  if (!record) {
    QLIBCErrSetEx(QLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
    return -1;
  }
  // Comes after the lookup, so an unknown drive leaves the block's old content, while a result of
  // 0 goes with an emptied block.
  ClearBlock(block);
  const Json::Value& source = (*record)["zelo_block"];
  if (!source.isObject()) return 0;
  return FillBlock(source, block) ? 1 : -1;
}

namespace {

bool ListsUuid(const Json::Value& block, const std::string& uuid) {
  for (const Json::Value& u : block["raid_uuids"]) {
    if (u.isString() && u.asString() == uuid) return true;
  }
  return false;
}

}  // namespace

// Goes through the object's member drives in order and takes the first whose block lists the
// object's uuid, so a block that belongs to another array is passed over.
int SpaceCtrlRAIDObjZeloBlockGet(const _tag_RAID_ASSEMBLE_OBJ_* obj, _zelo_block_* block) {
  SIM_ENTER(-1);
  if (!obj || !block) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  // Comes before the search, so the block is empty even when no drive matches.
  ClearBlock(block);
  for (int i = 0; i < QLIBCSzListCount(obj->members); ++i) {
    const std::string drive = zelo::sim::DriveNameOf(QLIBCSzListGet(obj->members, i));
    const Json::Value* record = zelo::sim::FindIn(zelo::sim::World(), "drives", "name", drive);
    if (!record || !ListsUuid((*record)["zelo_block"], obj->uuid)) continue;
    return FillBlock((*record)["zelo_block"], block) ? 1 : -1;
  }
  // No match returns 0 with the error set, whereas a 0 from ZELOSpaceDiskBlockGet sets none
  // itself.
  QLIBCErrSetEx(QLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
  return 0;
}
