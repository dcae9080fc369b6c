#pragma once
// SpaceCondition::PoolCondition: which of the pool conditions holds for one top-level space (a
// storage pool, or a space that holds a single volume or LUN and is its own pool): acting,
// assembly failed, crashed, in error, degraded, drives unhealthy, not optimised, a failed drive
// to remove, an unfinished hybrid-RAID expansion, expandable with unallocated size, or normal.
// Incompatible and unverified drives are a decoration laid over that condition.
#include "space_status/condition_util.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

class PoolCondition final : public ConditionUtil {
 public:
  // Evaluates the record's condition; the record is borrowed and may be null.
  explicit PoolCondition(const _space_info_* space);

  // The condition; for a decorated pool the decoration (14 or 15).
  _tag_POOL_CONDITION_TYPE_ GetCondition() const { return condition_; }
  // A rule key's match: 17 matches any condition.
  static bool Match(const _tag_POOL_CONDITION_TYPE_& a, const _tag_POOL_CONDITION_TYPE_& b);
  bool HasDecorateCondition() const { return decorated_; }

  // The row of the condition, with the acting text and progress of a pool that acts now.
  StatusMapping GetStatusMappingPrivate() const override;
  // For a decorated pool, the mapping of the condition found beneath; else the empty mapping.
  StatusMapping GetNonDecorateStatusMapping() const;
  int GetCondtitionType() const override { return CONDITION_KIND_POOL; }

 private:
  void SetDecorateCondition(_tag_POOL_CONDITION_TYPE_ condition);
  void UpdateCondition(_tag_POOL_CONDITION_TYPE_ condition);
  // The conditions tested after the decoration, first that holds.
  _tag_POOL_CONDITION_TYPE_ Evaluate(const _space_info_& space);

  _tag_POOL_CONDITION_TYPE_ condition_ = POOL_CONDITION_NORMAL;
  _tag_POOL_CONDITION_TYPE_ non_decorate_condition_ = POOL_CONDITION_NONE;
  bool decorated_ = false;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
