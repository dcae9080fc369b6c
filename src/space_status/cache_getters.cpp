// The advice about the SSD cache of a volume or LUN.
#include "space_status/cache_getters.h"

#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "space_status/table_entry.h"
#include "zelo/raid.h"
#include "zelo/space_health.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

namespace {

// A volume key such as "cache_disk_warning_suggestion" becomes
// "lun_cache_disk_warning_suggestion". The keys are joined in the member order of ReplaceSsdKeys:
// remove, without APM, with APM.
ReplaceSsdKeys LunForm(const ReplaceSsdKeys& volumeForm) {
  return {"lun_" + volumeForm.removeCache, "lun_" + volumeForm.withoutApm, "lun_" + volumeForm.withApm};
}

// Functions rather than namespace-scope constants: the rule table builds its getters while the
// library loads, before the constants of another unit may exist.
CrashedOrMissingKeys CrashedOrMissingVolumeForm() {
  // The strings fill CrashedOrMissingKeys by position: missing, noRecord, unloaded, crashed,
  // reassemble, driveBack. Two swapped lines would still compile and give the wrong advice.
  return {
      "volume_cache_missing_suggestion",
      "volume_cache_missing_no_missing_drives_record_suggestion",
      "volume_cache_unsafe_crash_desc",
      "cache_crashed_drive_not_enough_suggestion",
      "volume_cache_missing_can_reassemble_suggestion",
      "volume_cache_missing_drive_back_partial_suggestion",
  };
}
// Spelled out rather than made by LunForm: most volume keys here start with "volume_", which the
// LUN key replaces instead of following a prefix.
CrashedOrMissingKeys CrashedOrMissingLunForm() {
  return {
      "lun_cache_missing_suggestion",
      "lun_cache_missing_no_missing_drives_record_suggestion",
      "lun_cache_unsafe_crash_desc",
      "lun_cache_crashed_drive_not_enough_suggestion",
      "lun_cache_missing_can_reassemble_suggestion",
      "lun_cache_missing_drive_back_partial_suggestion",
  };
}

// The missing, crashed, reassemble and drive-back keys of both forms have a plural form.
PluralMap CrashedOrMissingPlurals() {
  // noRecord and unloaded are left out on purpose: SugCacheCrashedOrMissing::Advise uses these two
  // as they stand and never looks up a plural for them.
  const CrashedOrMissingKeys volume = CrashedOrMissingVolumeForm(), lun = CrashedOrMissingLunForm();
  return PluralMap::WithMultipleForms({volume.missing, volume.crashed, volume.reassemble, volume.driveBack, lun.missing,
                                       lun.crashed, lun.reassemble, lun.driveBack});
}

}  // namespace

// ---- replace a cache drive ----

SugCacheReplaceSSD::SugCacheReplaceSSD(const ReplaceSsdKeys& volumeForm)
    : SugCacheFormsGetter(volumeForm, LunForm(volumeForm)) {}

// The tests run from the cheapest answer to the one that needs the array: raid is read only in the
// last line, so it must not be null when a configuration with another mode and a non-zero
// degrade_flush is given.
bool SugCacheReplaceSSD::MayCacheTriggerAPM(const _tag_raid_info_* raid, const FlashCacheConfig* conf) const {
  if (!conf) return true;
  if (conf->mode == FLASHCACHE_MODE_WRITE_AROUND) return false;
  const auto maxDegradeFlush = static_cast<unsigned int>(conf->degrade_flush);
  if (maxDegradeFlush == 0) return true;
  // A count of 0 or 1 answers true, a count of 2 answers false: with more than one parity drive,
  // the loss of one is not taken as a trigger.
  return RAIDParityDiskCount(raid->level, raid->designed_disk_count, maxDegradeFlush) <= 1;
}

// Only the first array of the record decides, even when the list holds more. The result is a
// singular key from the set passed in, so the caller chooses between volume and LUN form
// beforehand and adds a plural afterwards.
std::string SugCacheReplaceSSD::GetCacheReplaceSSDSug(const CacheCondition& cache, const ReplaceSsdKeys& keys) const {
  const _space_info_* record = cache.GetSpace();
  // A record without an array is taken as one that may trigger protection, the cautious advice.
  const _tag_raid_info_* first = record ? record->raid_list : nullptr;
  if (!first) return keys.withApm;
  // Tested before the configuration, so a RAID 0 cache gets the remove key even when no
  // configuration was found.
  if (first->level == RAID_TYPE_0) return keys.removeCache;
  if (cache.GetCacheConf() && !MayCacheTriggerAPM(first, cache.GetCacheConf())) return keys.withoutApm;
  return keys.withApm;
}

// The section is "volume" for a LUN too; only the keys, already picked by SugCacheFormsGetter,
// tell the two apart.
Suggestion SugCacheReplaceSSD::Advise(const PoolCondition&, const CacheCondition& cache, const _space_info_* child,
                                      const ReplaceSsdKeys& keys) const {
  return CacheSuggestion("volume", GetCacheReplaceSSDSug(cache, keys), child);
}

SugCacheIncompatible::SugCacheIncompatible()
    : SugCacheReplaceSSD({"cache_contains_incompatible_drive_remove_cache_suggestion",
                          "cache_contains_incompatible_drive_without_apm_suggestion",
                          "cache_contains_incompatible_drive_with_apm_suggestion"}) {}

SugCacheUnverified::SugCacheUnverified()
    : SugCacheReplaceSSD({"cache_contains_unverified_drive_remove_cache_suggestion",
                          "cache_contains_unverified_drive_without_apm_suggestion",
                          "cache_contains_unverified_drive_with_apm_suggestion"}) {}

// The plural list must hold the three keys in both forms, because Advise may look up either. Its
// "lun_" strings have to equal what LunForm builds from the volume keys, so a key renamed here
// must be changed in both lists.
SugCacheUnhealthy::SugCacheUnhealthy()
    : SugCacheReplaceSSD({"cache_disk_warning_remove_cache_suggestion", "cache_disk_warning_suggestion",
                          "cache_disk_warning_with_apm_suggestion"}),
      plurals_(PluralMap::WithMultipleForms(
          {"cache_disk_warning_remove_cache_suggestion", "cache_disk_warning_suggestion",
           "cache_disk_warning_with_apm_suggestion", "lun_cache_disk_warning_remove_cache_suggestion",
           "lun_cache_disk_warning_suggestion", "lun_cache_disk_warning_with_apm_suggestion"})) {}

// The key is chosen in the singular first and made plural second, since plurals_ is built from
// singular keys. The count comes from the data stored in the cache condition, not from the cache's
// record.
Suggestion SugCacheUnhealthy::Advise(const PoolCondition&, const CacheCondition& cache, const _space_info_* child,
                                     const ReplaceSsdKeys& keys) const {
  const std::string key = plurals_.Get(GetCacheReplaceSSDSug(cache, keys), CountsMoreThanOne(cache.GetData()));
  return CacheSuggestion("volume", key, child);
}

// ---- a missing or crashed read-write cache ----

SugCacheCrashedOrMissing::SugCacheCrashedOrMissing()
    : SugCacheFormsGetter(CrashedOrMissingVolumeForm(), CrashedOrMissingLunForm()),
      plurals_(CrashedOrMissingPlurals()) {}

Suggestion SugCacheCrashedOrMissing::Advise(const PoolCondition& pool, const CacheCondition& cache,
                                            const _space_info_* child, const CrashedOrMissingKeys& keys) const {
  const bool missing = cache.GetCondition() == CACHE_CONDITION_RW_UNSAFE_MISSING;
  const std::string& start = missing ? keys.missing : keys.crashed;
  const FlashCacheConfig* conf = cache.GetCacheConf();
  // The lookups below read the uuid of the configuration and of the pool record, so both must
  // exist by then. Without them, or without a child, the advice is the general missing or crashed
  // key in the singular.
  if (!pool.GetSpace() || !conf || !child) return CacheSuggestion("volume", start, child);
  const MissingSpace cacheEntry = SpaceStatus::TableEntryOf(conf->ssd_uuid);
  const int missingDrives = cacheEntry.GetMissingDriveCount();
  std::string key;
  // This test and the next come before the pool is looked at, so a missing cache without a valid
  // entry, or a crashed one that is not loaded, gets its own key even when the pool could be
  // assembled. A crashed cache without a valid entry goes on to the later branches.
  if (missing && !cacheEntry.IsValid()) {
    key = keys.noRecord;
  } else if (!missing && conf->loaded == 0) {
    key = keys.unloaded;
  } else if (const MissingSpace poolEntry = SpaceStatus::TableEntryOf(pool.GetSpace()->uuid);
             poolEntry.IsValid() && poolEntry.CanOnlineAssemble()) {
    // The pool can be assembled online. With 2 missing cache drives the key is the plural of
    // driveBack, with 1 its singular; with 0 it is reassemble, now counted by the drives that can
    // be assembled, so 3 of them give the plural.
    key = missingDrives != 0 ? plurals_.Get(keys.driveBack, missingDrives > 1)
                             : plurals_.Get(keys.reassemble, cacheEntry.GetCanAssembleDriveCount() > 1);
  } else {
    // The pool has no valid entry or cannot be assembled online: back to the general key, plural
    // from 2 missing cache drives on.
    key = plurals_.Get(start, missingDrives > 1);
  }
  return CacheSuggestion("volume", key, child);
}

// ---- a crashed read-write cache under a read-only volume or a LUN ----

SugCacheError::SugCacheError()
    : SugCacheFormsGetter({"cache_crashed_volume_ro_bkp_suggestion", "cache_raid_error_bkp_suggestion"},
                          {"lun_cache_unsafe_crash_desc", "lun_cache_raid_error_bkp_suggestion"}) {}

Suggestion SugCacheError::Advise(const PoolCondition&, const CacheCondition& cache, const _space_info_* child,
                                 const CacheErrorKeys& keys) const {
  // No status flag of the cache record but the one of value 2: the crash only left the volume
  // read-only; any other flag says its arrays hold an error too.
  constexpr unsigned int kOnlyBitAllowed = 2;
  const _space_info_* record = cache.GetSpace();
  // Flags of 0 or 2 leave nothing after the mask and give the read-only key; flags of 3 leave 1
  // and give the RAID error key. A cache without a record gets the RAID error key as well.
  const bool readOnly = record && (record->status.flags & ~kOnlyBitAllowed) == 0;
  return CacheSuggestion("volume", readOnly ? keys.readOnly : keys.raidError, child);
}

// ---- a safely missing or crashed read-write cache ----

SugCacheSafeCrashed::SugCacheSafeCrashed()
    : SugCacheFormsGetter({"cache_rw_safe_missing", "cache_safe_crash_desc"},
                          {"lun_cache_rw_safe_missing", "lun_cache_safe_crash_desc"}),
      plurals_(PluralMap::WithMultipleForms({"cache_rw_safe_missing", "cache_safe_crash_desc",
                                             "lun_cache_rw_safe_missing", "lun_cache_safe_crash_desc"})) {}

Suggestion SugCacheSafeCrashed::Advise(const PoolCondition& pool, const CacheCondition& cache,
                                       const _space_info_* child, const SafeCrashedKeys& keys) const {
  const std::string& key = cache.GetCondition() == CACHE_CONDITION_RW_SAFE_MISSING ? keys.missing : keys.crash;
  // The drives counted are those of the pool, not of the cache; without a pool record the key
  // stays singular.
  const bool plural = pool.GetSpace() && ZELOSpaceDiskTotalCountGet(pool.GetSpace()) > 1;
  return CacheSuggestion("volume", plurals_.Get(key, plural), child);
}

// ---- a degraded cache ----

Suggestion SugCacheDegraded::GetSuggestion(const PoolCondition&, const CacheCondition& cache,
                                           const _space_info_* child) const {
  const _space_info_* record = cache.GetSpace();
  const _tag_raid_info_* first = record ? record->raid_list : nullptr;
  // Drives gone are the designed count less the normal members: 4 designed with 2 normal gives 2
  // and the plural, 4 with 3 gives 1 and the singular. Only the first array counts, and a cache
  // without one reads as singular.
  const bool plural = first && first->designed_disk_count - RAIDDiskCount(first->members, RAID_DISK_NORMAL) > 1;
  // A null child counts as a LUN here, as it does in SugCacheFormsGetter.
  const bool isVolume = child && child->ref_type == SPACE_REF_VOLUME;
  return CacheSuggestion("volume", GetSugKey(cache.GetCondition(), plural, isVolume), child);
}

// The key is put together from prefix, base and suffix: a read-only degraded cache under a LUN
// with 2 drives gone gives "lun_cache_degrade_read_only_desc_multiple".
std::string SugCacheDegraded::GetSugKey(_tag_CACHE_CONDITION_TYPE_ condition, bool plural, bool isVolume) const {
  const char* key = "cache_degraded_desc";  // a read-write cache degraded, nothing flushed
  switch (condition) {
    case CACHE_CONDITION_RW_DEGRADE_WITH_APM: key = "cache_degraded_with_apm_desc"; break;
    case CACHE_CONDITION_RW_DEGRADE_WITH_APM_DONE: key = "cache_degraded_with_apm_sync_done_desc"; break;
    case CACHE_CONDITION_RO_DEGRADE: key = "cache_degrade_read_only_desc"; break;
    default: break;
  }
  return std::string(isVolume ? "" : "lun_") + key + (plural ? "_multiple" : "");
}

// ---- failed drives to remove from the cache ----

namespace {

// The plural is made by adding "_multiple" directly, without a PluralMap: 3 failed drives give the
// suffix, 1 or 0 the plain key.
Suggestion RemoveFailedDrives(const CacheCondition& cache, const std::string& key, const _space_info_* child) {
  const int failed = static_cast<int>(Space::GetSpaceFailedDiskCount(cache.GetSpace()));
  return CacheSuggestion("volume", failed > 1 ? key + "_multiple" : key, child);
}

}  // namespace

Suggestion SugCacheRemoveUnusedDisk::GetSuggestion(const PoolCondition&, const CacheCondition& cache,
                                                   const VolumeCondition& volume) const {
  return RemoveFailedDrives(cache, "volume_cache_remove_failed_disk_suggestion", volume.GetSpace());
}

Suggestion SugCacheRemoveUnusedDisk::GetSuggestion(const PoolCondition&, const CacheCondition& cache,
                                                   const BlkLunCondition& blkLun) const {
  return RemoveFailedDrives(cache, "lun_cache_remove_failed_disk_suggestion", blkLun.GetSpace());
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
