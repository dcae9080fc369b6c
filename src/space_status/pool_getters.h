#pragma once
// The advice about a pool itself: incompatible or unverified drives, a missing or crashed pool,
// a RAID error, a degraded pool to repair, unhealthy drives, failed drives to remove, room to
// expand into. Every advice here is exclusive: when it is a listing's best, it is shown alone.
#include <string>

#include "space_status/suggestion_getter.h"

// True when an array of the space keeps its data through a lost drive (RAID 1, 5, 6, 10 or K6
// of more than one member); false for a null record or one of RAID 0, linear or one-member
// arrays only. Chooses between a plain advice and one to recreate the space.
bool IsProtectedSpace(const _space_info_* space);

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

class SugPoolIncompatible final : public SugPoolGetter {
 public:
  using SugPoolGetter::GetSuggestion;
  Suggestion GetSuggestion(const PoolCondition& pool) const override;
};

class SugPoolUnverified final : public SugPoolGetter {
 public:
  using SugPoolGetter::GetSuggestion;
  Suggestion GetSuggestion(const PoolCondition& pool) const override;
};

// The space table's advice about the pool; none for a pool the table does not know.
class SugPoolMissing final : public SugPoolGetter {
 public:
  using SugPoolGetter::GetSuggestion;
  Suggestion GetSuggestion(const PoolCondition& pool) const override;
};

// A pool whose array md recorded an error: back up, and say so more urgently for a volume that
// no longer mounts.
class SugPoolError final : public SugGetter {
 public:
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const VolumeCondition& volume) const override;
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const BlkLunCondition& blkLun) const override;
};

// Replace the lost drive with one of at least the pool's smallest member size, or, when a
// hybrid-RAID pool lost more than it tolerates, pull no further drive.
class SugPoolDegraded final : public SugPoolGetter {
 public:
  using SugPoolGetter::GetSuggestion;
  Suggestion GetSuggestion(const PoolCondition& pool) const override;
};

// The count of unhealthy drives is the pool condition's data.
class SugPoolUnhealthy final : public SugPoolGetter {
 public:
  SugPoolUnhealthy();
  using SugPoolGetter::GetSuggestion;
  Suggestion GetSuggestion(const PoolCondition& pool) const override;

 private:
  const PluralMap plurals_;
};

class SugPoolRemoveUnusedDisk final : public SugPoolGetter {
 public:
  using SugPoolGetter::GetSuggestion;
  Suggestion GetSuggestion(const PoolCondition& pool) const override;
};

// The size an expansion into the drives' unallocated room would add, in bytes as decimal text.
class SugPoolExpand final : public SugPoolGetter {
 public:
  using SugPoolGetter::GetSuggestion;
  Suggestion GetSuggestion(const PoolCondition& pool) const override;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
