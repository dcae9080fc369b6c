// Views of a space-table entry: its status, its suggestion, whether it may be reassembled from
// the UI, and the SSD caches its volumes and LUNs use.
#include "missing_space/detail.h"
#include "missing_space/view_detail.h"
#include "space_status/status_mapping.h"
#include "space_status/suggestion.h"
#include "zelo/flashcache.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using SpaceCondition::Suggestion;

// The key of a pool's suggestion from whether it can be reassembled, whether it is missing
// (else crashed), and its counts of missing drives and of drives that can assemble.
std::string SuggestionKey(bool canAssemble, bool isMissing, int missingDrives, int assemblableDrives) {
  // A missing drive decides the key first, even if the pool can be assembled without it. For
  // example, a crashed pool that can assemble with 2 drives missing gives
  // "pool_crashed_drive_back_partial_suggestion" plus "_multiple".
  if (missingDrives > 0) {
    const std::string key =
        canAssemble
            ? (isMissing ? "pool_missing_drive_back_partial_suggestion" : "pool_crashed_drive_back_partial_suggestion")
            : (isMissing ? "pool_status_missing_suggestion" : "pool_crashed_drive_not_enough_suggestion");
    return missingDrives > 1 ? key + "_multiple" : key;
  }
  // No drive in use is recorded as missing, so there is none to ask for and the key has no plural
  // form.
  if (!canAssemble) return "pool_missing_no_missing_drive_record_suggestion";
  const bool several = assemblableDrives > 1;
  // The suffix marks opposite cases: a missing pool adds "_multiple" for several drives, a crashed
  // one adds "_single" for one or none.
  if (isMissing)
    return several ? "pool_missing_drive_back_suggestion_link_multiple" : "pool_missing_drive_back_suggestion_link";
  return several ? "pool_crashed_drive_back_suggestion" : "pool_crashed_drive_back_suggestion_single";
}

}  // namespace

// The result points into the table, so the table must outlive it. An absent entry and an invalid
// one both give null, and callers skip the cache in either case.
const MissingSpace* FindValidEntry(const std::set<MissingSpace>& table, const std::string& uuid) {
  for (const MissingSpace& entry : table) {
    if (entry.GetUUID() == uuid) return entry.IsValid() ? &entry : nullptr;
  }
  return nullptr;
}

// Volumes come before LUNs, one pointer for each cached record, so a cache that two volumes share
// is met twice by whoever walks the list. The pointers hold only while this entry's record lists
// stay unchanged.
std::vector<const ReferenceRecord*> MissingSpace::CachedReferences() const {
  std::vector<const ReferenceRecord*> cached;
  for (const VolumeRecord& volume : volumes_) {
    if (volume.HasCache()) cached.push_back(&volume);
  }
  for (const BlkLunRecord& lun : blk_luns_) {
    if (lun.HasCache()) cached.push_back(&lun);
  }
  return cached;
}

// The pointers lead into this entry and into the table, and both must stay alive while they are
// used. Only the first array of each cache is taken; front() needs one to exist, and IsValid() is
// the only check before it.
std::vector<const RaidInfoRecord*> MissingSpace::CacheRaids(const std::set<MissingSpace>& table, bool own) const {
  std::vector<const RaidInfoRecord*> raids = own ? AddressesOf(raids_) : std::vector<const RaidInfoRecord*>();
  for (const ReferenceRecord* record : CachedReferences()) {
    if (const MissingSpace* cache = FindValidEntry(table, record->GetCacheUUID())) raids.push_back(&cache->raids_.front());
  }
  return raids;
}

// Copies the records, so the result may outlive the table, unlike that of CacheRaids().
std::vector<RaidInfoRecord> MissingSpace::GetCacheRaidInfo(const std::set<MissingSpace>& table) const {
  std::vector<RaidInfoRecord> caches;
  for (const RaidInfoRecord* cache : CacheRaids(table)) caches.push_back(*cache);
  return caches;
}

std::vector<RaidDevRecord> MissingSpace::GetAllRaidDev(const std::set<MissingSpace>& table) const {
  std::vector<RaidDevRecord> members;
  for (const RaidInfoRecord* raid : CacheRaids(table, true)) {
    for (const auto& [slot, dev] : raid->devs) members.push_back(dev);
  }
  return members;
}

Json::Value MissingSpace::ToJsonSpaceStatus() const {
  using namespace SpaceCondition;
  // A failed assembly outranks the ability to assemble, and missing is what remains when neither
  // holds.
  const _tag_POOL_CONDITION_TYPE_ condition = IsAssembledFail() ? POOL_CONDITION_ASSEMBLE_FAIL
                                              : can_assemble_   ? POOL_CONDITION_CAN_ASSEMBLE
                                                                : POOL_CONDITION_MISSING;
  // The lookup is dereferenced unchecked, so poolStatusMap() must hold all three conditions chosen
  // above.
  const StatusMapping& mapping = poolStatusMap().find(condition)->second;
  Json::Value status(Json::objectValue);
  status["status"] = mapping.GetStatus();
  status["detail"] = mapping.GetStatus();
  status["summary_status"] = mapping.GetSummary();
  return status;
}

Json::Value MissingSpace::ToJsonSuggestion() const {
  if (IsAssembledFail()) return Suggestion("volume", "pool_assemble_fail_suggestion", "", true).ToJson();
  // Both counts from one read of the table, so they describe the same version of it.
  const auto table = TableOfViews();
  const std::vector<const RaidInfoRecord*> raids = CacheRaids(*table, true);
  // The two counts use different classes: missing drives must be in use, present ones need not be.
  // With 3 members present and 1 in-use member gone, they are 1 and 3.
  const std::string key = SuggestionKey(can_assemble_, missing_, CountMembers(raids, IsMissingDrive),
                                        CountMembers(raids, CanAssembleDrive));
  return Suggestion("storage_pool", key, "", true).ToJson();
}

// The table stays alive to the end of this expression, which covers the count. Keeping the
// pointers any longer needs the table in a local, as in ToJsonSuggestion().
int MissingSpace::GetMissingDriveCount() const { return CountMembers(CacheRaids(*TableOfViews(), true), IsMissingDrive); }

int MissingSpace::GetInUseDriveCount() const { return CountMembers(CacheRaids(*TableOfViews(), true), IsInUseDrive); }

int MissingSpace::GetCanAssembleDriveCount() const {
  return CountMembers(CacheRaids(*TableOfViews(), true), CanAssembleDrive);
}

// A pool that is itself present and whole still gets the button when a cache that may hold its
// unwritten data is crashed or missing.
bool MissingSpace::CanShowAssembleBtn() const {
  if (IsCacheSpace()) return false;
  if (IsDiskLostCrashed() || missing_) return true;
  std::vector<const ReferenceRecord*> writeCached;
  for (const ReferenceRecord* record : CachedReferences()) {
    const int mode = record->cache_info.cache_mode;
    // Caches in other modes are passed over, so losing one of them does not bring up the button.
    if (mode == FLASHCACHE_MODE_WRITE_BACK || mode == FLASHCACHE_MODE_CRASH) writeCached.push_back(record);
  }
  if (writeCached.empty()) return false;
  const auto table = TableOfViews();
  for (const ReferenceRecord* record : writeCached) {
    const MissingSpace* cache = FindValidEntry(*table, record->GetCacheUUID());
    if (cache && (cache->IsDiskLostCrashed() || cache->missing_)) return true;
  }
  return false;
}

// A pool needs every cache found in the table to be assemblable. It passes with no cache at all,
// and a cache without a valid entry does not count against it.
bool MissingSpace::CanCacheAssemble() const {
  if (IsCacheSpace()) return can_assemble_;
  const std::vector<const ReferenceRecord*> cached = CachedReferences();
  if (cached.empty()) return true;
  const auto table = TableOfViews();
  bool assemblable = true;
  for (const ReferenceRecord* record : cached) {
    const MissingSpace* cache = FindValidEntry(*table, record->GetCacheUUID());
    if (cache) assemblable = assemblable && cache->raids_.front().CanOnlineAssemble();
  }
  return assemblable;
}

Json::Value MissingSpace::ToJsonVolumes() const {
  Json::Value paths(Json::arrayValue);
  for (const VolumeRecord& volume : volumes_) paths.append(volume.mnt_path);
  return paths;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
