#pragma once
// SpaceCondition::CacheCondition: which of the SSD-cache conditions holds for the cache that
// serves one volume or LUN — missing, crashed (safely or not, read-only or read-write),
// degraded (with or without a flush under way), drives unhealthy, a failed drive to remove,
// acting, or normal — with incompatible and unverified drives as a decoration. It is built from
// the cache key, the UUID of the served volume or LUN, and finds the cache's configuration
// and space record itself.
#include "space_status/condition_util.h"
#include "zelo/flashcache.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

class CacheCondition final : public ConditionUtil {
 public:
  explicit CacheCondition(const char* key);
  ~CacheCondition();
  CacheCondition(const CacheCondition&) = delete;
  CacheCondition& operator=(const CacheCondition&) = delete;

  bool HasDecorateCondition() const;
  // The decoration when decorated, else the condition.
  _tag_CACHE_CONDITION_TYPE_ GetCondition() const;
  // A rule key's match: 17 matches any condition.
  static bool Match(const _tag_CACHE_CONDITION_TYPE_& a, const _tag_CACHE_CONDITION_TYPE_& b);
  // The cache's configuration; null when none was found.
  const FlashCacheConfig* GetCacheConf() const { return conf_; }

  // The row of the condition ("bug" for one without a row), with the acting text and progress
  // of a cache that acts now.
  StatusMapping GetStatusMappingVal(_tag_CACHE_CONDITION_TYPE_ condition) const;
  StatusMapping GetStatusMappingPrivate() const override { return GetStatusMappingVal(GetCondition()); }
  StatusMapping GetNonDecorateStatusMapping() const { return GetStatusMappingVal(condition_); }
  int GetCondtitionType() const override { return CONDITION_KIND_CACHE; }

 private:
  _tag_CACHE_CONDITION_TYPE_ Evaluate(const char* key);
  _tag_CACHE_CONDITION_TYPE_ EvaluateRecord();
  void Decorate(const _space_info_& cache);

  _tag_CACHE_CONDITION_TYPE_ condition_ = CACHE_CONDITION_NORMAL;
  _tag_CACHE_CONDITION_TYPE_ decorate_condition_ = CACHE_CONDITION_NONE;
  FlashCacheConfig* conf_ = nullptr;
  _space_info_* cache_ = nullptr;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
