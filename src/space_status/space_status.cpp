// Status summaries: a space's own mapping and the worst of the spaces around it.
#include "space_status/space_status.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "space_status/cache_condition.h"
#include "space_status/pool_children.h"
#include "space_status/pool_condition.h"
#include "space_status/listing_scope.h"
#include "space_status/status_priority.h"
#include "space_status/volume_condition.h"
#include "util/log.h"
#include "util/space_info_holder.h"
#include "zelo/flashcache.h"
#include "zelo/space_resource.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

using SpaceCondition::CacheCondition;
using SpaceCondition::PoolCondition;
using SpaceCondition::StatusMapping;

namespace {

const char* kAttention = "attention";

SummaryStatus Both(const char* name) { return SummaryStatus(StatusMapping(name, name)); }

// The mapping with its summary name raised (or lowered) to level; its status and progress stay.
StatusMapping WithSummary(const StatusMapping& mapping, const std::string& level) {
  StatusMapping raised = mapping;
  raised.SetActing(mapping.GetStatus(), level, mapping.GetProgress());
  return raised;
}

// A pool's own state decorated by incompatible or unverified drives: the plain state as its
// own mapping, the decorated one overall; nothing else is folded in.
template <typename Condition>
SummaryStatus Decorated(const Condition& condition, const StatusMapping& decorated) {
  SummaryStatus summary(decorated);
  summary.own = condition.GetNonDecorateStatusMapping();
  return summary;
}

// A child of a pool whose mapping is poolMapping: the worse of the child's own mapping and its
// cache's, shown at "attention" in the pool, when it is abnormal and the pool is not already
// at least that bad.
SummaryStatus GetChildSpaceStatusMapping(const _space_info_& child, const StatusMapping& poolMapping) {
  SummaryStatus summary(poolMapping);
  if (poolMapping.IsActing()) return summary;
  const std::shared_ptr<const ChildJudgement> judged = JudgeChild(child);
  const StatusMapping& own = judged->OwnMapping();
  const StatusMapping& cache = judged->CacheMapping();
  const StatusMapping& worse = own < cache ? cache : own;
  if (!worse.IsActing() && worse.IsAbnormal() &&
      StatusPriority::GetStatusPriority(poolMapping.GetStatus()) < StatusPriority::GetStatusPriority(kAttention))
    summary.overall = WithSummary(worse, kAttention);
  return summary;
}

SummaryStatus StoragePoolSummary(const _space_info_& pool, const StatusMapping& mapping) {
  SummaryStatus summary(mapping);
  if (mapping.IsActing()) return summary;
  const PoolChildren children(pool.pool_path);
  if (!children.Enumerated()) {
    ZLOG(LOG_ERR, "failed to enum volume/lun space for [%s]", pool.pool_path);
    return summary;
  }
  if (children.Records().empty()) {
    ZLOG(LOG_DEBUG, "volume/lun space for [%s] is not found", pool.pool_path);
    return summary;
  }
  StatusMapping worst = mapping;
  for (const _space_info_* child : children.Records()) {
    const StatusMapping folded = GetChildSpaceStatusMapping(*child, mapping).overall;
    if (worst < folded) worst = folded;
  }
  summary.overall = worst;
  return summary;
}

bool InNames(const std::set<std::string>& names, const std::string& name) { return names.count(name) != 0; }

// The mapping of the pool a volume is carved from, fetched by its path; within a listing the
// pool is judged once for all its volumes. None when the platform cannot give the pool.
struct PoolMappings {
  std::map<std::string, StatusMapping> byPath;
};

std::optional<StatusMapping> FetchedPoolMapping(const std::string& poolPath) {
  PoolMappings* memo = ListingScope::Memo<PoolMappings>();
  if (memo) {
    const auto known = memo->byPath.find(poolPath);
    if (known != memo->byPath.end()) return known->second;
  }
  _space_info_* list = nullptr;
  const int count = ZELOSpaceInfoGet(poolPath.c_str(), &list);
  const SpaceInfoHolder fetched(list, &ZELOSpaceInfoFree);
  if (count < 1 || !list) {
    ZLOG(LOG_ERR, "Failed to get space info for [%s]", poolPath.c_str());
    return std::nullopt;
  }
  const StatusMapping mapping = PoolCondition(list).GetStatusMapping();
  if (memo) memo->byPath.emplace(poolPath, mapping);
  return mapping;
}

}  // namespace

SummaryStatus::SummaryStatus() : own("bug", "bug"), overall("bug", "bug") {}

SummaryStatus::SummaryStatus(const StatusMapping& mapping) : own(mapping), overall(mapping) {}

const SummaryStatus& SpaceStatus::Summary() const {
  if (!summary_) {
    summary_ = std::make_shared<SummaryStatus>();
    *summary_ = GetStatus();
  }
  return *summary_;
}

Json::Value SpaceStatus::ToJsonSpaceStatus() const {
  const SummaryStatus& summary = Summary();
  Json::Value status(Json::objectValue);
  status["summary_status"] = summary.overall.GetSummary();
  status["status"] = summary.own.GetStatus();
  status["detail"] = summary.overall.GetStatus();
  return status;
}

Json::Value SpaceStatus::ToJsonSpaceProgress() const { return Summary().overall.GetProgress().ToJson(); }

PoolStatus::PoolStatus(const _space_info_* space) {
  if (!space) return;
  if (space->ref_type == SPACE_REF_SSD_CACHE || std::string(space->space_path) != space->pool_path) {
    ZLOG(LOG_ERR, "invalid space type [%d] of [%s]", static_cast<int>(space->ref_type), space->space_path);
    return;
  }
  space_ = space;
}

SummaryStatus PoolStatus::GetStatus() const {
  if (!space_) {
    ZLOG(LOG_ERR, "no space info");
    return SummaryStatus();
  }
  const PoolCondition condition(space_);
  const StatusMapping mapping = condition.GetStatusMapping();
  if (condition.HasDecorateCondition()) return Decorated(condition, mapping);
  switch (space_->ref_type) {
    case SPACE_REF_VOLUME:
    case SPACE_REF_ISCSI: return GetChildSpaceStatusMapping(*space_, mapping);
    case SPACE_REF_STORAGE_POOL: return StoragePoolSummary(*space_, mapping);
    default: return SummaryStatus(mapping);
  }
}

SummaryStatus VolumeStatus::GetStatus() const {
  if (!space_) {
    ZLOG(LOG_ERR, "no space info");
    return SummaryStatus();
  }
  const std::shared_ptr<const ChildJudgement> judged = JudgeChild(*space_);
  const StatusMapping volume = judged->Volume().GetStatusMapping();
  SummaryStatus summary(volume);
  if (volume.IsActing()) return summary;
  const bool ownPool = std::string(space_->space_path) == space_->pool_path;
  if (ownPool && space_->ref_type != SPACE_REF_VOLUME) return summary;
  const std::optional<StatusMapping> poolMapping =
      ownPool ? PoolCondition(space_).GetStatusMapping() : FetchedPoolMapping(space_->pool_path);
  if (!poolMapping) return summary;
  // Built on first use and kept: an acting cache counts only while it repairs, and a pool that
  // is merely not optimised never raises its volumes.
  static const std::set<std::string> kCountingCacheActs = {"cache_repairing"};
  static const std::set<std::string> kNeverRaising = {"pool_not_optimized"};
  const StatusMapping& cache = judged->CacheMapping();
  const bool cacheCounts = !cache.IsActing() || InNames(kCountingCacheActs, cache.GetStatus());
  const StatusMapping& worse = cacheCounts && *poolMapping < cache ? cache : *poolMapping;
  if (!InNames(kNeverRaising, worse.GetStatus()) && volume < worse) summary.overall = worse;
  return summary;
}

namespace {
// The key the cache condition finds a cache by: the UUID of the space the cache with this SSD
// UUID serves, from its run-time configuration. The configuration count (0 or less: none).
int ServedSpaceKey(const std::string& ssdUuid, std::string& key) {
  FlashCacheConfigQuery query{};
  query.kind = FLASHCACHE_QUERY_BY_CACHE_UUID;
  std::snprintf(query.key, sizeof(query.key), "%s", ssdUuid.c_str());
  FlashCacheConfig* configs = nullptr;
  const int count = ZELOFlashCacheConfigTmpGet(&query, &configs);
  std::unique_ptr<FlashCacheConfig, decltype(&ZELOFlashCacheConfigFree)> held(configs, &ZELOFlashCacheConfigFree);
  if (count > 0 && configs) key = configs->space_uuid;
  return configs ? count : std::min(count, 0);
}
}  // namespace

// The platform's configuration names the served space by its UUID, the key of the cache
// condition; the record's reference path stands in only when no configuration names it.
CacheStatus::CacheStatus(const _space_info_* cache) : cache_(cache) {
  if (cache && ServedSpaceKey(cache->uuid, key_) <= 0) key_ = cache->reference_path;
}

SummaryStatus CacheStatus::GetStatus() const {
  if (!cache_ && key_.empty()) return Both("cache_bug");
  // Only a record that is held is asked about: a source built from a key has none.
  if (cache_ && ZELOSpaceIsTransientState(cache_) != 0) return Both("mount_ssd");
  const CacheCondition condition(key_.c_str());
  const StatusMapping mapping = condition.GetStatusMapping();
  if (condition.HasDecorateCondition()) return Decorated(condition, mapping);
  return SummaryStatus(mapping);
}

int CacheStatus::ConstructBySSDUUID(const std::string& ssdUuid, CacheStatus& out) {
  std::string key;
  const int count = ServedSpaceKey(ssdUuid, key);
  if (count <= 0) {
    ZLOG(LOG_ERR, "Failed to get flashcache config of %s, ret=%d", ssdUuid.c_str(), count);
    return -1;
  }
  out = CacheStatus(key);
  return 0;
}

namespace {
void WriteStatus(const SpaceStatus& source, Json::Value& out) {
  out["status"] = source.ToJsonSpaceStatus();
  out["progress"] = source.ToJsonSpaceProgress();
}
}  // namespace

void DumpSpaceStatus(const _space_info_* space, bool asVolume, Json::Value& out) {
  if (asVolume) {
    WriteStatus(VolumeStatus(space), out);
  } else if (space && space->ref_type == SPACE_REF_SSD_CACHE) {
    WriteStatus(CacheStatus(space), out);
  } else {
    WriteStatus(PoolStatus(space), out);
  }
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus
