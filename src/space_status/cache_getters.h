#pragma once
// The advice about the SSD cache that serves a volume or LUN: replace or remove an incompatible,
// unverified or unhealthy cache drive, back up after a read-write cache crashed, reassemble a
// missing cache, repair a degraded one, remove failed drives. Every advice is in the "volume"
// section with the cache id and the UI id of the volume or LUN, never exclusive; each key has a
// volume form and a LUN form, and most a plural form for more than one drive.
//
// Each getter holds both forms of its keys from construction and each call picks the form it
// needs: no call writes to a getter, which the whole process shares.
#include <string>
#include <utility>

#include "space_status/suggestion_getter.h"
#include "zelo/flashcache.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

// A cache getter whose keys come as a set in a volume form and a LUN form: the volume overload
// advises with the volume form, the block-LUN overload with the LUN form, and the form with a
// child record with the form of the child's kind.
template <class Keys>
class SugCacheFormsGetter : public SugCacheGetter {
 public:
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const VolumeCondition& volume) const override {
    return Advise(pool, cache, volume.GetSpace(), volume_);
  }
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const BlkLunCondition& blkLun) const override {
    return Advise(pool, cache, blkLun.GetSpace(), lun_);
  }
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const _space_info_* child) const override {
    return Advise(pool, cache, child, child && child->ref_type == SPACE_REF_VOLUME ? volume_ : lun_);
  }

 protected:
  SugCacheFormsGetter(Keys volumeForm, Keys lunForm) : volume_(std::move(volumeForm)), lun_(std::move(lunForm)) {}
  virtual Suggestion Advise(const PoolCondition& pool, const CacheCondition& cache, const _space_info_* child,
                            const Keys& keys) const = 0;

 private:
  const Keys volume_;
  const Keys lun_;
};

// Replace a cache drive, in three keys: remove the cache (a RAID 0 cache, which cannot lose a
// drive), replace it while the cache cannot trigger its automatic protection, or while it can.
struct ReplaceSsdKeys {
  std::string removeCache;
  std::string withoutApm;
  std::string withApm;
};

class SugCacheReplaceSSD : public SugCacheFormsGetter<ReplaceSsdKeys> {
 public:
  // Whether losing a drive may make the cache protect itself by flushing: true without a
  // configuration or when it flushes at the first lost drive, false for a read-only cache.
  bool MayCacheTriggerAPM(const _tag_raid_info_* raid, const FlashCacheConfig* conf) const;
  // The key of the three that fits the cache's first array and configuration; the with-APM key
  // when the cache has no record, no array or no configuration.
  std::string GetCacheReplaceSSDSug(const CacheCondition& cache, const ReplaceSsdKeys& keys) const;

 protected:
  // The LUN form of each key is "lun_" followed by the volume form.
  explicit SugCacheReplaceSSD(const ReplaceSsdKeys& volumeForm);
  Suggestion Advise(const PoolCondition& pool, const CacheCondition& cache, const _space_info_* child,
                    const ReplaceSsdKeys& keys) const override;
};

class SugCacheIncompatible final : public SugCacheReplaceSSD {
 public:
  SugCacheIncompatible();
};

class SugCacheUnverified final : public SugCacheReplaceSSD {
 public:
  SugCacheUnverified();
};

// The count of unhealthy cache drives is the cache condition's data.
class SugCacheUnhealthy final : public SugCacheReplaceSSD {
 public:
  SugCacheUnhealthy();

 protected:
  Suggestion Advise(const PoolCondition& pool, const CacheCondition& cache, const _space_info_* child,
                    const ReplaceSsdKeys& keys) const override;

 private:
  const PluralMap plurals_;
};

struct CrashedOrMissingKeys {
  std::string missing;     // the cache is missing
  std::string noRecord;    // missing, and the space table has no record of its drives
  std::string unloaded;    // crashed and not loaded
  std::string crashed;     // crashed: too few drives
  std::string reassemble;  // the pool can be assembled again with the cache
  std::string driveBack;   // some of the cache's drives must come back first
};

// A read-write cache that is missing or crashed, judged by the space-table entries of the cache
// and of the pool.
class SugCacheCrashedOrMissing final : public SugCacheFormsGetter<CrashedOrMissingKeys> {
 public:
  SugCacheCrashedOrMissing();

 protected:
  Suggestion Advise(const PoolCondition& pool, const CacheCondition& cache, const _space_info_* child,
                    const CrashedOrMissingKeys& keys) const override;

 private:
  const PluralMap plurals_;
};

struct CacheErrorKeys {
  std::string readOnly;   // the crash left the volume read-only
  std::string raidError;  // the cache's arrays hold an error too
};

// A read-write cache that crashed while its volume went read-only, or under a LUN.
class SugCacheError final : public SugCacheFormsGetter<CacheErrorKeys> {
 public:
  SugCacheError();

 protected:
  Suggestion Advise(const PoolCondition& pool, const CacheCondition& cache, const _space_info_* child,
                    const CacheErrorKeys& keys) const override;
};

struct SafeCrashedKeys {
  std::string missing;
  std::string crash;
};

// A read-write cache that went missing or crashed without losing data; plural for a pool of
// more than one drive.
class SugCacheSafeCrashed final : public SugCacheFormsGetter<SafeCrashedKeys> {
 public:
  SugCacheSafeCrashed();

 protected:
  Suggestion Advise(const PoolCondition& pool, const CacheCondition& cache, const _space_info_* child,
                    const SafeCrashedKeys& keys) const override;

 private:
  const PluralMap plurals_;
};

// A degraded cache; plural when more than one of its drives is gone.
class SugCacheDegraded final : public SugCacheGetter {
 public:
  using SugCacheGetter::GetSuggestion;
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const _space_info_* child) const override;
  std::string GetSugKey(_tag_CACHE_CONDITION_TYPE_ condition, bool plural, bool isVolume) const;
};

// Failed drives to remove from the cache.
class SugCacheRemoveUnusedDisk final : public SugGetter {
 public:
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const VolumeCondition& volume) const override;
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const BlkLunCondition& blkLun) const override;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
