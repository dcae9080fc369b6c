// The RAID arrays, member drives, suitable spares and cache drives of a space as JSON: the live
// RAID records merged with what the space table remembers of members no longer assembled and
// with the drives a running build is adding.
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "missing_space/missing_space.h"
#include "space_lib/detail.h"
#include "space_lib/space_lib.h"
#include "space_status/listing_scope.h"
#include "space_status/pool_children.h"
#include "space_status/table_entry.h"
#include "util/log.h"
#include "zelo/buildfile.h"
#include "zelo/disk.h"
#include "zelo/hotspare.h"
#include "zelo/json_ext.h"
#include "zelo/space_health.h"

namespace ZELO::QMX::STORAGE_MANAGER {

using BuildRecords = std::shared_ptr<_space_build_obj_>;

namespace {

// A failed read yields a null record list, so callers see it as no build running. A shared_ptr
// runs its deleter even for a null pointer, so the free function must accept null.
BuildRecords ReadFreshBuildRecords() {
  _space_build_obj_* records = nullptr;
  if (ZELOSpaceBuildFileGet(&records) < 0) {
    ZELOSpaceBuildFileObjFree(records);
    records = nullptr;
  }
  return BuildRecords(records, &ZELOSpaceBuildFileObjFree);
}

// The flag tells "not read yet" from "read, but there was nothing", which a null pointer alone
// could not do.
struct ListedBuildRecords {
  bool read = false;
  BuildRecords records;
};

}  // namespace

// Where a listing scope offers a memo, the build file is read once and its records are shared;
// otherwise each call reads it anew. The shared pointer keeps the records alive for a caller that
// still walks them.
BuildRecords space_lib_detail::ReadBuildRecords() {
  ListedBuildRecords* memo = SpaceStatus::ListingScope::Memo<ListedBuildRecords>();
  if (!memo) return ReadFreshBuildRecords();
  if (!memo->read) memo->records = ReadFreshBuildRecords();
  // Set after a failed read as well, so the failure is not retried for every space of the same
  // listing.
  memo->read = true;
  return memo->records;
}

namespace {

// Arrays of other levels are not searched for spares and show an empty list.
constexpr int kSpareLevels = RAID_TYPE_1 | RAID_TYPE_5 | RAID_TYPE_6 | RAID_TYPE_10 | RAID_TYPE_K6;
// Levels 1 and 10 can take a spare but are missing here, so their arrays report hasParity as
// false.
constexpr int kParityLevels = RAID_TYPE_5 | RAID_TYPE_6 | RAID_TYPE_K6;

using SpareList = std::unique_ptr<_hotspare_info_, decltype(&ZELOHotSpareInfoEnumFree)>;

// The drive behind a device path: /dev/sda5 gives sda.
std::string DriveNameOf(const char* devicePath) {
  // A null path, or one that cannot be reduced to a drive, gives an empty name.
  // AppendRecordedMembers and PushOnce drop such names, whereas a live member is still listed with
  // an empty id.
  char drive[64] = "";
  if (!devicePath || DiskPartitionNumRemove(devicePath, drive, sizeof(drive)) < 0) return std::string();
  return Space::ToJsonSkipDev(drive);
}


Json::Value MemberObject(const std::string& name, const std::string& status, int slot) {
  Json::Value member(Json::objectValue);
  member["id"] = name;
  member["status"] = status;
  member["slot"] = slot;
  return member;
}

// The members the space table records for the array and that it does not run now, unless
// missing; each drive once.
void AppendRecordedMembers(const MissingSpace& entry, const _tag_raid_info_* raid, std::set<std::string>& listed,
                           Json::Value& devices) {
  // An entry that is not valid adds nothing, so the array shows its live members alone.
  if (!entry.IsValid()) return;
  for (const RaidInfoRecord& record : entry.GetPoolRaidInfo()) {
    if (record.uuid != raid->uuid) continue;
    for (const auto& [slot, dev] : record.devs) {
      if (dev.missing) continue;
      const std::string name = DriveNameOf(dev.dev_path.c_str());
      // The insert both tests and records the name. With sda and sdb live and sda, sdb and sdc
      // recorded, just sdc is appended, as "data_detected".
      if (name.empty() || !listed.insert(name).second) continue;
      devices.append(MemberObject(name, "data_detected", dev.slot));
    }
    // The first record with the array's UUID settles it; later records are not searched.
    return;
  }
}

// Appends each drive of the list that devices does not name yet, as a member being added.
void ToJsonDeviceList(const QLIBSZLIST* drives, Json::Value& devices) {
  for (int i = 0; i < QLIBCSzListCount(drives); ++i) {
    // Only the device directory is cut off here, not a partition number, so the list has to name
    // whole drives to match the ids of live members.
    const std::string name = Space::ToJsonSkipDev(QLIBCSzListGet(drives, i));
    bool named = false;
    // The search covers the entries appended by earlier rounds, so a drive that the list repeats
    // is added once. If sda is present and the list holds /dev/sda and /dev/sdc, sdc alone is
    // added, with slot -1.
    for (const Json::Value& device : devices) named = named || device["id"].asString() == name;
    if (!named) devices.append(MemberObject(name, "none", -1));
  }
}

Json::Value BuildingRaidObject(const char* mdPath, const QLIBSZLIST* drives) {
  Json::Value raid(Json::objectValue);
  raid["raidPath"] = mdPath;
  raid["spares"] = Json::Value(Json::arrayValue);
  raid["devices"] = Json::Value(Json::arrayValue);
  // The drives go in before the two counts below are taken from the size of this array. The counts
  // therefore leave out repeated drives: sda, sdb, sda gives 2.
  ToJsonDeviceList(drives, raid["devices"]);
  raid["minDevSize"] = 0;  // a number here: the array has no members to measure yet
  raid["raidStatus"] = 1;
  raid["raidCrashedReason"] = 0;
  raid["designedDiskCount"] = raid["devices"].size();
  raid["normalDevCount"] = raid["devices"].size();
  raid["hasParity"] = true;
  return raid;
}

// The drives of a build go into the array of md path that raids lists, or into a new object
// of an array the build is creating.
void ToJsonBuildingRaid(const char* mdPath, const QLIBSZLIST* drives, Json::Value& raids) {
  // Remembers an object that has the path but no "devices" member. It gets no drives, yet it keeps
  // a second object for the same path from being appended.
  bool seen = false;
  for (Json::Value& raid : raids) {
    if (!raid["raidPath"].isString() || raid["raidPath"].asString() != mdPath) continue;
    if (raid.isMember("devices")) {
      ToJsonDeviceList(drives, raid["devices"]);
      return;
    }
    seen = true;
  }
  if (!seen) raids.append(BuildingRaidObject(mdPath, drives));
}

// Without drive groups, the build's drives are put into the first array of the space. The caller
// must have made sure that raid_list is not null, as ToJsonRaidInfo does.
void AppendBuildRecord(const _space_info_* space, const _space_build_obj_* record, Json::Value& out) {
  if (!record->disk_groups) {
    ToJsonBuildingRaid(space->raid_list->md_path, record->drives, out["raids"]);
    return;
  }
  // A creation by drive groups shows the groups it is building, not the arrays so far.
  if (record->building_task == SPACE_TASK_CREATE) out["raids"] = Json::Value(Json::arrayValue);
  // Each group is merged by its array's path, so a group that extends a listed array adds to its
  // drives, and a group with a new path gets an object of its own.
  for (const _space_multi_diskgroup_input_* group = record->disk_groups; group; group = group->next) {
    ToJsonBuildingRaid(group->raid ? group->raid->raid_path : "", group->disks, out["raids"]);
  }
}

bool ToJsonSSDCacheDisks(Json::Value& cacheDisks, const char* referencePath) {
  if (!referencePath) return false;
  const _space_ssd_cache_query_ query{referencePath};
  _space_info_* cache = nullptr;
  // A call that succeeds but returns no record counts as no cache found.
  const bool found = ZELOSpaceSSDCacheInfoGet(&query, &cache) == 0 && cache;
  if (found) Space::ToJsonDisks(cacheDisks, cache);
  // Freed on both outcomes, and after ToJsonDisks has taken the drive names from it.
  ZELOSpaceInfoFree(cache);
  return found;
}

// Every child of the pool has an SSD cache of its own, whose drives were appended; false also
// when a child could not be read. Null for a pool without a child.
bool ToJsonChildCacheDisks(Json::Value& cacheDisks, const _space_info_& pool) {
  // Starts as true and drops to false at the first child without a cache or without a record. The
  // pool's vg is read unchecked, so callers test it first.
  bool allFound = true;
  for (const _lvm_lv_info_* child = pool.vg->lv_list; child; child = child->next) {
    // The record may be held by this holder, so the holder has to live until the end of the round.
    // Each child gets a fresh one.
    SpaceInfoHolder fetched(nullptr, &ZELOSpaceInfoFree);
    const _space_info_* record = SpaceStatus::PoolChildren::Record(pool.pool_path, child->path, fetched);
    if (!record) {
      ZLOG(LOG_ERR, "Failed to get pool child space [%s]", child->path);
      allFound = false;
      continue;
    }
    // The call stands on the left of the && on purpose: with the operands swapped, one child
    // without a cache would keep the drives of all later children from being appended.
    allFound = ToJsonSSDCacheDisks(cacheDisks, record->reference_path) && allFound;
  }
  return allFound;
}

// Takes the address of the list because a push may replace the pointer; callers must go on with
// the updated one.
void PushOnce(QLIBSZLIST** list, const std::string& name) {
  if (!name.empty() && QLIBCSzListFind(*list, name.c_str()) < 0) QLIBCSzListPush(list, name.c_str());
}

}  // namespace

// Writes "raids" in every case, as an empty array for a null space, so readers can count on the
// key.
void Space::GetRaidInfoFromSpaceInfo(const _space_info_* space, Json::Value& out) {
  Json::Value raids(Json::arrayValue);
  if (!space) {
    out["raids"] = raids;
    return;
  }
  // Fetched once and used for all arrays of the space; each array finds its own part by UUID.
  const MissingSpace entry = SpaceStatus::TableEntryOf(space->uuid);
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    Json::Value object(Json::objectValue);
    Json::Value devices(Json::arrayValue);
    Json::Value spares(Json::arrayValue);
    std::set<std::string> listed;
    // The level is tested as a bit in the mask. An array designed for a single drive is left out
    // whatever its level.
    if ((raid->level & kSpareLevels) != 0 && raid->designed_disk_count > 1) ToJsonSuitableSpare(space, raid, true, spares);
    object["spares"] = spares;
    int normal = 0;
    for (const _tag_raid_disk_* member = raid->members; member; member = member->next) {
      const std::string name = DriveNameOf(member->dev_path);
      const auto state = static_cast<_tag_raid_disk_state_>(member->state);
      devices.append(MemberObject(name, Space::RAIDStatusToString(state), member->slot));
      // Live names must be in the set before AppendRecordedMembers runs, or members that are
      // running would be listed a second time as detected.
      listed.insert(name);
      // Recorded members do not count here. An array designed for 4 drives, with 3 normal members
      // and 1 merely recorded, lists 4 devices and a normalDevCount of 3.
      normal += member->state == RAID_DISK_NORMAL ? 1 : 0;
    }
    AppendRecordedMembers(entry, raid, listed, devices);
    // A dump for the MIB leaves the key out altogether. Elsewhere the size is text, and "0" stands
    // for a size that could not be read.
    if (!IsDumpByMIB()) {
      _space_min_disk_size_req_ request{space, SPACE_MIN_SIZE_DISK, 0, raid->md_path};
      if (ZELOSpaceMinDiskSizeGet(&request) < 0) {
        ZLOG(LOG_ERR, "Failed to get minial disk size of space: [%s]", space->space_path);
        object["minDevSize"] = "0";
      } else {
        object["minDevSize"] = std::to_string(request.size);
      }
    }
    object["devices"] = devices;
    object["raidPath"] = raid->md_path;
    object["raidStatus"] = raid->status;
    object["raidCrashedReason"] = raid->crashed_reason;
    object["designedDiskCount"] = raid->designed_disk_count;
    object["normalDevCount"] = normal;
    object["hasParity"] = (raid->level & kParityLevels) != 0;
    raids.append(object);
  }
  out["raids"] = raids;
}

// The live arrays are written first, since the build records are merged into them by path. A space
// without arrays stops there, which also protects AppendBuildRecord from a null raid_list.
void Space::ToJsonRaidInfo(const _space_info_* space, Json::Value& out) {
  GetRaidInfoFromSpaceInfo(space, out);
  if (!space || !space->raid_list) return;
  const BuildRecords records = space_lib_detail::ReadBuildRecords();
  for (const _space_build_obj_* record = records.get(); record && out.isMember("raids"); record = record->next) {
    // A build record may carry either path of the space, so it is skipped only when both differ.
    if (std::strcmp(record->path, space->reference_path) != 0 && std::strcmp(record->path, space->space_path) != 0)
      continue;
    AppendBuildRecord(space, record, out);
  }
}

// The list must already be allocated. Finding no build for the path is a success that adds
// nothing; -1 is kept for bad arguments.
int Space::EnumDiskInBuildingFile(const char* path, QLIBSZLIST** list) {
  if (!path || !list || !*list) {
    ZLOG(LOG_ERR, "Bad Parameters");
    return -1;
  }
  const BuildRecords records = space_lib_detail::ReadBuildRecords();
  const _space_build_search_ criteria{path, nullptr};
  const _space_build_obj_* record = records ? ZELOSpaceBuildFileSearch(records.get(), &criteria) : nullptr;
  // The record is tested in the loop condition, so a missing one simply gives no rounds.
  for (int i = 0; record && i < QLIBCSzListCount(record->drives); ++i) {
    const char* drive = QLIBCSzListGet(record->drives, i);
    // Only a leading "/dev/" is the device directory; one further in belongs to the name.
    PushOnce(list, std::strncmp(drive, "/dev/", 5) == 0 ? drive + 5 : drive);
  }
  return 0;
}

// Returns the number of names. Above 0 the caller owns the list in *out and must free it; at 0
// *out is null; at -1 *out is left untouched.
int Space::ToJsonGetSortedDiskPath(const _space_info_* space, QLIBSZLIST** out) {
  if (!space || !out) return -1;
  QLIBSZLIST* list = QLIBCSzListAlloc(128);
  if (!list) {
    ZLOG(LOG_ERR, "Failed to alloc list");
    return -1;
  }
  QLIBCSzListSortItems(list, 1);
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    for (const _tag_raid_disk_* member = raid->members; member; member = member->next)
      PushOnce(&list, DriveNameOf(member->dev_path));
  }
  const MissingSpace entry = SpaceStatus::TableEntryOf(space->uuid);
  if (entry.IsValid()) {
    for (const RaidInfoRecord& record : entry.GetPoolRaidInfo()) {
      for (const auto& [slot, dev] : record.devs) {
        // The same drive may be live, recorded and part of a build at once; PushOnce keeps it to
        // one entry across all these sources.
        if (!dev.missing) PushOnce(&list, DriveNameOf(dev.dev_path.c_str()));
      }
    }
    std::set<std::string> faulty;
    entry.GetFaultyDiskPaths(faulty);
    // Faulty drives are listed too, even where the record of their array marks them as missing.
    for (const std::string& path : faulty) PushOnce(&list, ToJsonSkipDev(path.c_str()));
  }
  // The result is not needed: if this source fails, the names gathered so far still stand.
  EnumDiskInBuildingFile(space->reference_path, &list);
  const int count = QLIBCSzListCount(list);
  if (count > 0) {
    *out = list;
  } else {
    QLIBCSzListFree(list);
    *out = nullptr;
  }
  return count;
}

void Space::ToJsonDisks(Json::Value& disks, const _space_info_* space) {
  if (!space) {
    ZLOG(LOG_ERR, "Bad parameters");
    return;
  }
  if (space->dev_type == SPACE_DEV_BASIC) {
    // The one drive of a basic space is the one behind its single member; the space path of a
    // basic space on a volume group names no drive.
    const bool hasMember = space->raid_list && space->raid_list->members;
    // Without a member, the space path is the fallback for the drive name.
    disks.append(DriveNameOf(hasMember ? space->raid_list->members->dev_path : space->space_path));
    return;
  }
  // 4 and 5 are layouts of the platform this unit does not name, listed by their drives too.
  const int type = space->dev_type;
  // A space of another type leaves the array as it was, without an error.
  if (type != SPACE_DEV_ZQV && type != SPACE_DEV_RAID && type != 4 && type != 5 && type != SPACE_DEV_MULTI_RAID) return;
  QLIBSZLIST* names = nullptr;
  // At 0 or below no list was handed over, so there is nothing to free on this path.
  if (ToJsonGetSortedDiskPath(space, &names) <= 0) return;
  for (int i = 0; i < QLIBCSzListCount(names); ++i) disks.append(QLIBCSzListGet(names, i));
  QLIBCSzListFree(names);
}

void Space::ToJsonCacheDisks(Json::Value& cacheDisks, const _space_info_* space) {
  if (!space) {
    ZLOG(LOG_ERR, "Bad parameters");
    return;
  }
  // Unused RAIDs and SSD caches stop here, as they have no cache of their own to list.
  if ((space->ref_type & (SPACE_REF_VOLUME | SPACE_REF_ISCSI | SPACE_REF_STORAGE_POOL)) == 0) return;
  bool allFound = false;
  if (space->ref_type == SPACE_REF_STORAGE_POOL && space->vg) {
    // A pool without children returns before the space table is asked, so no remembered cache
    // drives are shown for it.
    if (!space->vg->lv_list) return;
    allFound = ToJsonChildCacheDisks(cacheDisks, *space);
  } else {
    allFound = ToJsonSSDCacheDisks(cacheDisks, space->reference_path);
  }
  // The table fills in just when some cache was not found live. If one child shows sdc, another
  // cannot be read and the table holds sdc and sdd, then sdd is added.
  if (allFound) return;
  const MissingSpace entry = SpaceStatus::TableEntryOf(space->uuid);
  if (!entry.IsValid()) return;
  for (const Json::Value& name : entry.ToJsonConntectedCacheDrives()) {
    // An index at or beyond the size means the name is not in the array yet. The array grows as
    // names are added, so its size is asked anew each time.
    if (zelo::searchArrayIndex(cacheDisks, name) >= cacheDisks.size()) cacheDisks.append(name);
  }
}

void Space::ToJsonSuitableSpare(const _space_info_* space, const _tag_raid_info_* raid, bool flag, Json::Value& out) {
  if (!space || !raid) {
    ZLOG(LOG_ERR, "Bad parameters");
    return;
  }
  // An array without members is not an error; it simply gets no suggestions.
  if (!raid->members) return;
  _hotspare_query_ query{HOTSPARE_QUERY_SPACE, nullptr, space};
  _hotspare_info_* found = nullptr;
  const int count = ZELOHotSpareInfoEnum(&query, &found, raid, flag);
  // Takes ownership before the count is tested, so the list is also freed when the enumeration
  // fails.
  SpareList spares(found, &ZELOHotSpareInfoEnumFree);
  if (count < 0) {
    ZLOG_PERR(LOG_ERR, "Enum suitable spares for space [%s], RAID [%s] error. ", space->space_path, raid->md_path);
    return;
  }
  for (const _hotspare_info_* spare = spares.get(); spare; spare = spare->next) {
    // A spare already busy with a repair or a replacement is not offered for this array.
    if (spare->state == HOTSPARE_STATE_REPAIRING || spare->state == HOTSPARE_STATE_REPLACING) continue;
    Json::Value entry(Json::objectValue);
    // The id is the short name and the path stays whole: /dev/sdc gives the id sdc.
    entry["id"] = ToJsonSkipDev(spare->disk.path);
    entry["path"] = spare->disk.path;
    out.append(entry);
  }
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
