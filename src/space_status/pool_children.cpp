// The children of pools, asked of the platform's filter pool by pool, and judged once per listing.
#include "space_status/pool_children.h"

#include <map>
#include <unordered_map>
#include <utility>

#include "space_status/listing_scope.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

using SpaceCondition::BlkLunCondition;
using SpaceCondition::CacheCondition;
using SpaceCondition::StatusMapping;
using SpaceCondition::VolumeCondition;

namespace {

constexpr unsigned int kChildTypes = SPACE_REF_VOLUME | SPACE_REF_ISCSI;

// The volumes and LUNs of one pool as the platform's filter gave them.
struct ChildRecords {
  SpaceInfoHolder list{nullptr, &ZELOSpaceInfoFree};
  bool enumerated = false;
  std::vector<const _space_info_*> records;
};

// The children of the pool at poolPath, asked of the platform's filter by their pool path: a
// pool costs what it holds, not what the unit holds, inside a listing scope or not.
std::shared_ptr<ChildRecords> FilterPool(const std::string& poolPath) {
  _space_info_filter_ filter{};
  filter.criteria[SPACE_FILTER_POOL_PATH] = poolPath.c_str();
  filter.criteria[SPACE_FILTER_REF_MASK] = &kChildTypes;
  _space_info_* list = nullptr;
  auto pool = std::make_shared<ChildRecords>();
  pool->enumerated = ZELOSpaceInfoFilter(&filter, &list) >= 0;
  pool->list.reset(list);
  if (!pool->enumerated) return pool;
  for (const _space_info_* child = list; child; child = child->next) pool->records.push_back(child);
  return pool;
}

// The memo a listing scope holds: the children of every pool the listing asked about, each
// pool filtered once, and every such child by path with its judgement once made.
struct ListedChildren {
  std::map<std::string, std::shared_ptr<ChildRecords>> byPool;
  std::map<std::string, const _space_info_*> byPath;
  std::unordered_map<const _space_info_*, std::shared_ptr<ChildJudgement>> judged;
};

// The children of the pool at poolPath: the open listing scope's, filtered on first use there;
// outside a scope, filtered for this caller.
std::shared_ptr<ChildRecords> ChildrenOf(const std::string& poolPath) {
  ListedChildren* memo = ListingScope::Memo<ListedChildren>();
  if (!memo) return FilterPool(poolPath);
  std::shared_ptr<ChildRecords>& pool = memo->byPool[poolPath];
  if (pool) return pool;
  pool = FilterPool(poolPath);
  for (const _space_info_* child : pool->records) {
    memo->byPath.emplace(child->space_path, child);
    memo->judged.emplace(child, nullptr);
  }
  return pool;
}

// The children the open listing scope filtered already; null outside a scope.
ListedChildren* FilteredSoFar() { return ListingScope::Memo<ListedChildren>(); }

}  // namespace

const VolumeCondition& ChildJudgement::Volume() const {
  if (!volume_) volume_.emplace(&child_);
  return *volume_;
}

const BlkLunCondition& ChildJudgement::Lun() const {
  if (!lun_) lun_.emplace(&child_);
  return *lun_;
}

const CacheCondition& ChildJudgement::Cache() const {
  if (!cache_) cache_.emplace(child_.uuid);
  return *cache_;
}

const StatusMapping& ChildJudgement::OwnMapping() const {
  if (!own_) own_ = IsVolume() ? Volume().GetStatusMapping() : Lun().GetStatusMapping();
  return *own_;
}

const StatusMapping& ChildJudgement::CacheMapping() const {
  if (!cacheMapping_) cacheMapping_ = Cache().GetStatusMapping();
  return *cacheMapping_;
}

std::shared_ptr<const ChildJudgement> JudgeChild(const _space_info_& child) {
  // Only a record of a filter already made can be the listing's: none is made for this.
  if (ListedChildren* listed = FilteredSoFar()) {
    const auto slot = listed->judged.find(&child);
    if (slot != listed->judged.end()) {
      if (!slot->second) slot->second = std::make_shared<ChildJudgement>(child);
      return slot->second;
    }
  }
  return std::make_shared<ChildJudgement>(child);
}

const _space_info_* ListingRecordOf(const _space_info_& space) {
  const ListedChildren* listed = FilteredSoFar();
  if (!listed) return &space;
  const auto found = listed->byPath.find(space.space_path);
  return found != listed->byPath.end() ? found->second : &space;
}

PoolChildren::PoolChildren(const std::string& poolPath) {
  std::shared_ptr<ChildRecords> pool = ChildrenOf(poolPath);
  enumerated_ = pool->enumerated;
  records_ = pool->records;
  owner_ = std::move(pool);
}

const _space_info_* PoolChildren::Listed(const std::string& poolPath, const std::string& spacePath) {
  ListedChildren* listed = FilteredSoFar();
  if (!listed) return nullptr;
  (void)ChildrenOf(poolPath);  // the pool's children are the listing's from here on
  const auto found = listed->byPath.find(spacePath);
  if (found == listed->byPath.end() || poolPath != found->second->pool_path) return nullptr;
  return found->second;
}

const _space_info_* PoolChildren::Record(const std::string& poolPath, const std::string& spacePath,
                                         SpaceInfoHolder& fetched) {
  if (const _space_info_* listed = Listed(poolPath, spacePath)) return listed;
  _space_info_* raw = nullptr;
  const int count = ZELOSpaceInfoGet(spacePath.c_str(), &raw);
  fetched.reset(raw);
  return count < 1 || !raw ? nullptr : raw;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus
