#pragma once
// The volumes and LUNs carved from a pool, and what is judged of each of them: its own condition
// (a volume's file system or a block LUN) and the condition of the SSD cache that serves it.
// A pool's children are asked of the platform's filter by their pool path, so that a pool
// costs what it holds whoever asks. Inside a listing scope each pool is filtered once, and each
// of its children is judged once for every summary, advice and ability that asks; outside one,
// every question goes to the platform.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "space_status/cache_condition.h"
#include "space_status/volume_condition.h"
#include "util/space_info_holder.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

// The conditions of one volume or LUN, each evaluated on first use. The record is borrowed:
// it outlives the judgement.
class ChildJudgement {
 public:
  explicit ChildJudgement(const _space_info_& child) : child_(child) {}

  bool IsVolume() const { return child_.ref_type == SPACE_REF_VOLUME; }
  const SpaceCondition::VolumeCondition& Volume() const;
  const SpaceCondition::BlkLunCondition& Lun() const;
  const SpaceCondition::CacheCondition& Cache() const;
  // The mapping of the volume or the LUN itself, and that of its cache.
  const SpaceCondition::StatusMapping& OwnMapping() const;
  const SpaceCondition::StatusMapping& CacheMapping() const;

 private:
  const _space_info_& child_;
  mutable std::optional<SpaceCondition::VolumeCondition> volume_;
  mutable std::optional<SpaceCondition::BlkLunCondition> lun_;
  mutable std::optional<SpaceCondition::CacheCondition> cache_;
  mutable std::optional<SpaceCondition::StatusMapping> own_;
  mutable std::optional<SpaceCondition::StatusMapping> cacheMapping_;
};

// The judgement of child: the listing's own when child is a record of the listing's
// filter, else one made for this caller.
std::shared_ptr<const ChildJudgement> JudgeChild(const _space_info_& child);

// The listing's own record of the volume or LUN that space is a record of, when the listing
// has filtered its pool already; else space itself. No filter is made for this.
const _space_info_* ListingRecordOf(const _space_info_& space);

class PoolChildren {
 public:
  // The volumes and LUNs whose pool is at poolPath, in the platform's order.
  explicit PoolChildren(const std::string& poolPath);

  // False when the platform could not list them (then there are none).
  bool Enumerated() const { return enumerated_; }
  const std::vector<const _space_info_*>& Records() const { return records_; }

  // Inside a listing scope, the listing's record of the child at spacePath of the pool at
  // poolPath; null outside a scope or when the listing has none.
  static const _space_info_* Listed(const std::string& poolPath, const std::string& spacePath);
  // The record of that child: the listing's own, else the platform's, held in fetched; null
  // when the platform has none.
  static const _space_info_* Record(const std::string& poolPath, const std::string& spacePath,
                                    SpaceInfoHolder& fetched);

 private:
  std::shared_ptr<const void> owner_;  // keeps the records alive
  std::vector<const _space_info_*> records_;
  bool enumerated_ = false;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus
