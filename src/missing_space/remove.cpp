// Removal of a missing space's entry on the user's request: the plug-in hooks around it, the
// SSD-cache entries and bindings it names, the superblocks and block areas left on its drives,
// and the release of what the system keeps for it.
#include <algorithm>
#include <memory>

#include "missing_space/detail.h"
#include "util/log.h"
#include "util/request_value.h"
#include "util/space_info_holder.h"
#include "zelo/raid_assemble.h"
#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kListCapacity = 512;
constexpr const char* kRemoveHook = "space/remove_missing";

std::set<MissingSpace>::iterator FindByUuid(std::set<MissingSpace>& table, const std::string& uuid) {
  return std::find_if(table.begin(), table.end(), [&](const MissingSpace& entry) { return entry.GetUUID() == uuid; });
}

// The platform lists a space of that UUID, or cannot say.
[[nodiscard]] bool IsListed(const std::string& uuid) {
  _space_info_* raw = nullptr;
  const int found = ZELOSpaceInfoGetByUUID(uuid.c_str(), &raw);
  SpaceInfoHolder space(raw, ZELOSpaceInfoFree);
  if (found < 0) ZLOG_PERR(LOG_ERR, "Failed to look for space [%s]", uuid.c_str());
  return found != 0;
}

// One of the arrays runs on the unit: its md device carries the record's UUID.
[[nodiscard]] bool AnyArrayRuns(const std::vector<RaidInfoRecord>& raids) {
  constexpr int kUuidBuffer = 256;
  for (const RaidInfoRecord& raid : raids) {
    char uuid[kUuidBuffer] = {0};
    if (IsTablePath(raid.md_path, "/dev/", 1) && RAIDUUIDGetByCache(raid.md_path.c_str(), uuid, sizeof(uuid), 0) == 1 &&
        raid.uuid == uuid)
      return true;
  }
  return false;
}

// A copy of the record whose members that a present space holds, or whose paths are no device
// paths, count as missing, so that nothing clears them. False when it has such a member.
[[nodiscard]] bool LeaveHeldAlone(RaidInfoRecord& raid, const std::set<std::string>& held) {
  bool untouched = true;
  for (auto& [slot, dev] : raid.devs) {
    if (dev.missing) continue;
    if (!IsTablePath(dev.dev_path, "/dev/", 1)) {
      ZLOG(LOG_ERR, "member [%s] of the space table is no device path, left alone", RequestText(dev.dev_path).c_str());
    } else if (held.count(dev.dev_path)) {
      ZLOG(LOG_ERR, "partition [%s] belongs to another space, its md super block is kept", dev.dev_path.c_str());
    } else {
      continue;
    }
    dev.missing = true;
    untouched = false;
  }
  return untouched;
}

}  // namespace

bool MissingSpace::InitMissingSpaceRemovePlugin(QLIBPLUGIN_IMP** out) { return OpenHook(kRemoveHook, *this, out); }

bool MissingSpace::Remove() {
  SpaceTableWriter writer;
  if (!writer.Locked()) return false;
  std::set<MissingSpace> table = writer.Load();
  auto found = FindByUuid(table, uuid_);
  if (found == table.end()) {
    ZLOG(LOG_ERR, "space [%s] is not found in table", space_path_.c_str());
    return false;
  }
  const MissingSpace entry = *found;
  // Releasing a space that is there would take its ids, configuration and volume group from
  // under it: only a space that is gone leaves the table this way.
  if (!entry.missing_ || IsListed(uuid_) || AnyArrayRuns(entry.raids_)) {
    ZLOG(LOG_ERR, "space [%s] is present, it is not removed from table", space_path_.c_str());
    return false;
  }
  const OperationLock lock(uuid_);
  if (!lock.Held()) {
    ZLOG(LOG_ERR, "missing space (%s) is being assembled or removed by another process", space_path_.c_str());
    return false;
  }
  QLIBPLUGIN_IMP* hook = nullptr;
  bool removed = false;
  if (InitMissingSpaceRemovePlugin(&hook) && HookVetoes(hook)) {
    ZLOG(LOG_ERR, "some pre hook failed, skip remove missing space [%s]", space_path_.c_str());
  } else {
    table.erase(FindByUuid(table, uuid_));
    // The caches only this entry used go with it. Its Release() below gives each back once: it
    // still finds them in the file, which is written last.
    for (const auto& record : entry.GetReferenceRecordPtrs()) {
      auto cache = record->HasCache() ? FindByUuid(table, record->GetCacheUUID()) : table.end();
      if (cache != table.end() && FindPoolSpaceByCacheUUID(table, cache->uuid_) == table.end()) table.erase(cache);
    }
    if (entry.IsCacheSpace()) {
      auto user = FindPoolSpaceByCacheUUID(table, uuid_);
      if (user != table.end()) {
        MissingSpace unbound = *user;
        unbound.ClearCacheBinding(uuid_);
        table.erase(user);
        table.insert(unbound);
      }
    }
    (void)entry.CleanRaidSBAndBlock();  // logged within; what is left on the drives does not keep the entry
    (void)entry.Release();              // logged within; the entry goes either way
    removed = writer.Write(table);
  }
  CloseHook(hook, removed);
  return removed;
}

void MissingSpace::ClearCacheBinding(const std::string& cacheUuid) {
  auto bound = [&](const ReferenceRecord& record) { return record.HasCache() && record.GetCacheUUID() == cacheUuid; };
  auto volume = std::find_if(volumes_.begin(), volumes_.end(), bound);
  if (volume != volumes_.end()) {
    ZLOG(LOG_ERR, "clear cache info for volume [%s]", volume->mnt_path.c_str());
    volume->cache_info = ReferenceRecord::CacheInfoRecord();
  }
  auto lun = std::find_if(blk_luns_.begin(), blk_luns_.end(), bound);
  if (lun != blk_luns_.end()) {
    ZLOG(LOG_ERR, "clear cache info for lun  [%s]", lun->lun_id.c_str());
    lun->cache_info = ReferenceRecord::CacheInfoRecord();
  }
}

std::set<std::string> MissingSpace::EntriesLeavingWith() const {
  std::set<std::string> leaving{uuid_};
  for (const auto& record : GetReferenceRecordPtrs()) {
    if (record->HasCache() && !AnyOtherEntryUsesCache(record->GetCacheUUID(), {uuid_}))
      leaving.insert(record->GetCacheUUID());
  }
  return leaving;
}

bool MissingSpace::GetHeldPartitions(const std::set<std::string>& leaving, std::set<std::string>& partitions) const {
  _space_info_* raw = nullptr;
  const int count = ZELOSpaceInfoEnum(SPACE_REF_ALL, &raw);
  SpaceInfoHolder spaces(raw, ZELOSpaceInfoFree);
  if (count < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to enum space info");
    return false;
  }
  for (const _space_info_* space = spaces.get(); space; space = space->next) {
    for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
      for (const _tag_raid_disk_* member = raid->members; member; member = member->next)
        partitions.insert(member->dev_path);
    }
  }
  // A missing entry's members count too: an SSD cache that two pools share holds the other
  // pool's write-back data, and that pool is reassembled from these superblocks.
  for (const MissingSpace& other : Enum()) {
    if (leaving.count(other.uuid_)) continue;
    for (const RaidInfoRecord& raid : other.raids_) {
      for (const auto& [slot, dev] : raid.devs) {
        if (!dev.missing) partitions.insert(dev.dev_path);
      }
    }
  }
  return true;
}

bool MissingSpace::CleanRaidSBAndBlock() const {
  QLIBSZLIST* cleared = QLIBCSzListAlloc(kListCapacity);
  if (!cleared) {
    ZLOG(LOG_ERR, "Failed to alloc list");
    return false;
  }
  const std::set<std::string> leaving = EntriesLeavingWith();
  std::set<std::string> held;
  if (!GetHeldPartitions(leaving, held)) {  // without them nothing is safe to clear
    QLIBCSzListFree(cleared);
    return false;
  }
  bool clean = true;
  std::vector<RaidInfoRecord> raids = raids_;
  for (const std::string& uuid : leaving) {  // a cache that other entries use stays whole with them
    const MissingSpace cache(uuid);
    if (uuid != uuid_ && cache.IsValid()) raids.insert(raids.end(), cache.raids_.begin(), cache.raids_.end());
  }
  for (RaidInfoRecord& raid : raids) {
    if (!cleared) {
      clean = false;
      break;
    }
    clean = LeaveHeldAlone(raid, held) && clean;
    clean = CleanRaidSuperblocks(raid, &cleared) && clean;
  }
  if (cleared && ZELOSpaceDiskBlockRemove(cleared) < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to remove zelo-block");
    clean = false;
  }
  QLIBCSzListFree(cleared);
  return clean;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
