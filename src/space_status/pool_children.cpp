// The children of pools as a listing enumerates and judges them once.
#include "space_status/pool_children.h"

#include <map>
#include <unordered_map>

#include "space_status/listing_scope.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

using SpaceCondition::BlkLunCondition;
using SpaceCondition::CacheCondition;
using SpaceCondition::StatusMapping;
using SpaceCondition::VolumeCondition;

namespace {

// Every volume and LUN of the unit, as one enumeration gave them, by pool and by path.
struct UnitChildren {
  SpaceInfoHolder list{nullptr, &ZELOSpaceInfoFree};
  bool enumerated = false;
  std::map<std::string, std::vector<const _space_info_*>> byPool;
  std::map<std::string, const _space_info_*> byPath;
  // Every record of the list, with its judgement once made.
  std::unordered_map<const _space_info_*, std::shared_ptr<ChildJudgement>> judged;
};

// The memo a listing scope holds: the unit's children, enumerated on first use.
struct ListedChildren {
  std::shared_ptr<UnitChildren> unit;
};

std::shared_ptr<UnitChildren> EnumerateUnit() {
  auto unit = std::make_shared<UnitChildren>();
  _space_info_* list = nullptr;
  const int count = ZELOSpaceInfoEnum(SPACE_REF_VOLUME | SPACE_REF_ISCSI, &list);
  unit->list.reset(list);
  unit->enumerated = count >= 0;
  if (!unit->enumerated) return unit;
  for (const _space_info_* child = list; child; child = child->next) {
    unit->byPool[child->pool_path].push_back(child);
    unit->byPath.emplace(child->space_path, child);
    unit->judged.emplace(child, nullptr);
  }
  return unit;
}

// The children the open listing scope enumerated; null outside a scope.
std::shared_ptr<UnitChildren> ListedUnit() {
  ListedChildren* memo = ListingScope::Memo<ListedChildren>();
  if (!memo) return nullptr;
  if (!memo->unit) memo->unit = EnumerateUnit();
  return memo->unit;
}

// The children the open listing scope enumerated already; null outside a scope or before.
UnitChildren* EnumeratedUnit() {
  const ListedChildren* memo = ListingScope::Memo<ListedChildren>();
  return memo ? memo->unit.get() : nullptr;
}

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
  // Only a record of an enumeration already made can be the listing's: none is made for this.
  if (UnitChildren* unit = EnumeratedUnit()) {
    const auto slot = unit->judged.find(&child);
    if (slot != unit->judged.end()) {
      if (!slot->second) slot->second = std::make_shared<ChildJudgement>(child);
      return slot->second;
    }
  }
  return std::make_shared<ChildJudgement>(child);
}

const _space_info_* ListingRecordOf(const _space_info_& space) {
  const UnitChildren* unit = EnumeratedUnit();
  if (!unit) return &space;
  const auto found = unit->byPath.find(space.space_path);
  return found != unit->byPath.end() ? found->second : &space;
}

PoolChildren::PoolChildren(const std::string& poolPath) {
  std::shared_ptr<UnitChildren> unit = ListedUnit();
  if (!unit) unit = EnumerateUnit();
  owner_ = unit;
  enumerated_ = unit->enumerated;
  const auto found = unit->byPool.find(poolPath);
  if (found != unit->byPool.end()) records_ = found->second;
}

const _space_info_* PoolChildren::Listed(const std::string& poolPath, const std::string& spacePath) {
  const std::shared_ptr<UnitChildren> unit = ListedUnit();
  if (!unit) return nullptr;
  const auto found = unit->byPath.find(spacePath);
  if (found == unit->byPath.end() || poolPath != found->second->pool_path) return nullptr;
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
