// What one entry carries over from the table at an update cycle, and its missing and
// online-assembly states with their announcements.
#include <algorithm>
#include <cstdio>

#include "missing_space/detail.h"
#include "util/log.h"
#include "util/process_alive.h"
#include "zelo/flashcache.h"
#include "zelo/ha.h"
#include "zelo/notify.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr unsigned long kEventPoolMissing = 0x13000115;
constexpr unsigned long kEventPoolCanAssemble = 0x13000111;

// Live records keep the stored cache binding; without live records the stored ones stay whole.
template <typename Record>
void MergeRecords(std::vector<Record>& live, const std::vector<Record>& stored) {
  if (live.empty()) {
    live = stored;
    return;
  }
  for (Record& record : live) {
    auto old = std::find_if(stored.begin(), stored.end(), [&](const Record& s) { return s.uuid == record.uuid; });
    if (old != stored.end()) record.Merge(*old);
  }
}

bool IsPassiveHaNode() {
  return QLIBCSupportGet("support_ha") != 0 && ZELOHAIsRunning() != 0 && ZELOHAIsActive() == 0;
}

bool IsWriteCache(int mode) { return mode == FLASHCACHE_MODE_WRITE_BACK || mode == FLASHCACHE_MODE_CRASH; }

}  // namespace

void MissingSpace::Merge(const MissingSpace& stored) {
  faulty_disks_ = stored.faulty_disks_;
  can_assemble_ = stored.can_assemble_;
  // A space that is still there after its deleter died was not deleted: the record goes.
  deleting_pid_ = IsProcessAlive(stored.deleting_pid_) ? stored.deleting_pid_ : 0;
  MergeRaids(stored);
  UpdateFaultyDisks();
  MergeReferences(stored);
}

// Each live array merges its stored record; a stored array the platform no longer lists stays.
void MissingSpace::MergeRaids(const MissingSpace& stored) {
  std::vector<RaidInfoRecord> copies = stored.raids_;
  for (RaidInfoRecord& own : raids_) {
    if (copies.empty()) break;
    auto copy = std::find_if(copies.begin(), copies.end(), [&](const RaidInfoRecord& c) { return c.uuid == own.uuid; });
    if (copy == copies.end()) continue;
    own.Merge(*copy);
    own.UpdateMissingDev();
    copies.erase(copy);
  }
  for (RaidInfoRecord& copy : copies) {
    copy.assembled = false;
    copy.UpdateMissingDev();
    raids_.push_back(copy);
  }
}

void MissingSpace::MergeReferences(const MissingSpace& stored) {
  if (stored.volumes_.empty() && stored.blk_luns_.empty()) return;
  MergeRecords(volumes_, stored.volumes_);
  MergeRecords(blk_luns_, stored.blk_luns_);
}

void MissingSpace::SetMissing() {
  if (IsPassiveHaNode()) {
    missing_ = false;  // the active node decides what is missing
  } else {
    if (!IsCacheSpace() && !missing_) {
      char number[16];
      std::snprintf(number, sizeof(number), "%d", num_id_);
      ZELOLogSet1(1, 3, kEventPoolMissing, number, nullptr, nullptr, nullptr);
      ZELOSpaceL10nSendNotification("StgMgrDetectedPoolMissing", "%POOL_ID%", number, nullptr);
    }
    missing_ = true;
  }
  for (RaidInfoRecord& raid : raids_) {
    raid.assembled = false;
    raid.UpdateMissingDev();
  }
}

void MissingSpace::CheckOnlineAssemble(bool notify) {
  std::shared_ptr<const std::set<MissingSpace>> table;  // read at the first write-cached record
  CheckOnlineAssembleWith(notify, [&](const std::string& uuid) {
    if (!table) table = TableOfViews();
    return FindValidEntry(*table, uuid);
  });
}

void MissingSpace::CheckOnlineAssemble(bool notify, const std::set<MissingSpace>& table) {
  CheckOnlineAssembleWith(notify, [&](const std::string& uuid) { return FindValidEntry(table, uuid); });
}

void MissingSpace::CheckOnlineAssembleWith(bool notify,
                                           const std::function<const MissingSpace*(const std::string&)>& cacheOf) {
  const bool could = can_assemble_;
  can_assemble_ = false;
  if (IsAssembledFail()) return;
  for (const RaidInfoRecord& raid : raids_) {
    if (!raid.CanOnlineAssemble()) return;
  }
  // Data in a write cache belongs to the pool: without that cache the pool is not whole.
  for (const ReferenceRecord* record : CachedReferences()) {
    if (!IsWriteCache(record->cache_info.cache_mode)) continue;
    const MissingSpace* stored = cacheOf(record->GetCacheUUID());
    if (!stored) continue;
    MissingSpace cache = *stored;
    cache.CheckOnlineAssembleWith(false, cacheOf);
    if (!cache.can_assemble_) return;
  }
  can_assemble_ = true;
  // Only a missing pool is announced: a present one has nothing to assemble.
  if (!notify || !missing_ || IsCacheSpace() || could) return;
  char number[16];
  std::snprintf(number, sizeof(number), "%d", num_id_);
  ZELOLogSet1(1, 1, kEventPoolCanAssemble, number, nullptr, nullptr, nullptr);
  ZELOSpaceL10nSendNotificationWithHyperLink("StgMgrMissingPoolCanAssembleNotification", "%POOL_ID%", number, nullptr);
}

void MissingSpace::ClearRepeatedLocation(const std::map<std::string, std::string>& locationToSerial) {
  for (RaidInfoRecord& raid : raids_) raid.ClearRepeatedLocation(locationToSerial);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
