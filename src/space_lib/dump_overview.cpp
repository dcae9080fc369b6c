// The storage overview of the whole unit and the fast-repair check of a space.
#include <memory>
#include <set>
#include <string>

#include "detected_pool/detected_pool.h"
#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "space_status/status_priority.h"
#include "util/log.h"
#include "zelo/space_listing.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using SpaceListHolder = std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)>;

// These words serve both as level values and as the weights that GetStatusPriorityLevelStr
// returns, so the comparisons below rest on the spelling being the same. DumpOverview publishes
// kAbnormal under the key "attention".
constexpr const char* kNormal = "normal";
constexpr const char* kAbnormal = "abnormal";
constexpr const char* kDanger = "danger";
// Volumes, LUNs, pools and unused RAIDs; SSD caches are not weighed.
constexpr unsigned int kWeighedSpaces = SPACE_REF_VOLUME | SPACE_REF_ISCSI | SPACE_REF_STORAGE_POOL | SPACE_REF_UNUSED;

// True when both paths hold the same text; a child inside a pool has a pool path that differs from
// its own. Wrapping one side in std::string makes this a comparison of text, not of addresses.
bool IsOwnPool(const _space_info_& space) { return std::string(space.space_path) == space.pool_path; }

// The id of the pool a space makes the overview show.
std::string PoolIdOf(const _space_info_& space) {
  // A child is reported through its pool's path, so two unhealthy children of one pool give the
  // same id and the set keeps it once.
  return IsOwnPool(space) ? StorageUtil::ToUISpaceID(SPACE_REF_VOLUME, space.space_path)
                          : StorageUtil::ToUISpaceID(SPACE_REF_STORAGE_POOL, space.pool_path);
}

// Weighs the spaces that are their own pool (volumes false) or the volumes (true) of the list;
// the level only rises.
void GetSpaceOverviewLevel(const _space_info_* list, std::string& level, std::set<std::string>& abnormalIds,
                           std::set<std::string>& dangerIds, bool volumes) {
  for (const _space_info_* record = list; record; record = record->next) {
    // A volume that is its own pool passes this filter in both passes. It is then weighed twice,
    // with a different second argument to ToJsonSpaceStatus, and the sets absorb the repeated id.
    if (volumes ? record->ref_type != SPACE_REF_VOLUME : !IsOwnPool(*record)) continue;
    const Json::Value status = Space::ToJsonSpaceStatus(record, volumes);
    // A status without a text detail is skipped and leaves the level and both sets as they were.
    if (!status["detail"].isString()) continue;
    const std::string weight = StatusPriority::GetStatusPriorityLevelStr(status["detail"].asString());
    if (weight == kDanger) {
      level = kDanger;
      dangerIds.insert(PoolIdOf(*record));
    } else if (weight == kAbnormal) {
      // Danger found earlier is kept, while the id is still recorded as abnormal. A danger pool
      // followed by an abnormal one ends with level "danger" and one id in each set.
      if (level != kDanger) level = kAbnormal;
      abnormalIds.insert(PoolIdOf(*record));
    }
  }
}

// An empty set must leave the level alone; a single id is enough to raise it to danger, whatever
// the listed spaces gave.
void AddDangers(const std::set<std::string>& ids, std::string& level, std::set<std::string>& dangerIds) {
  if (ids.empty()) return;
  level = kDanger;
  dangerIds.insert(ids.begin(), ids.end());
}

struct FastRepairWord {
  int code;
  const char* status;
};
constexpr FastRepairWord kFastRepairWords[] = {
    {FAST_REPAIR_NO_SUPPORTED_SPACE, "no_supported_space"},
    {FAST_REPAIR_VOLUME_CRASHED, "volume_crashed"},
    {FAST_REPAIR_EMPTY_RAID, "empty_raid"},
    {FAST_REPAIR_NORMAL, "normal"},
    {FAST_REPAIR_DISABLE, "disable"},
    {FAST_REPAIR_HIGH_USAGE, "high_usage"},
    {FAST_REPAIR_UNSUPPORTED, "unsupported"},
};

// A code without a row falls through to "internal_error". That covers FAST_REPAIR_INTERNAL_ERROR,
// which CheckFastRepair sets after a failed check and which the table leaves out.
const char* FastRepairStatus(int code) {
  for (const FastRepairWord& word : kFastRepairWords) {
    if (word.code == code) return word.status;
  }
  return "internal_error";
}

}  // namespace

// The sets are only inserted into and not cleared first, so a caller that wants this run's ids
// passes empty ones. One id can land in both sets, for example when a pool is abnormal itself and
// one of its volumes is in danger.
std::string Space::GetOverviewStatus(std::set<std::string>& abnormalIds, std::set<std::string>& dangerIds) {
  std::string level = kNormal;
  const std::set<std::string> missing = MissingSpace::GetAllMissingPoolID();
  const std::set<std::string> failed = DetectedPool::GetAllAssembleFailedPoolID();
  _space_info_* raw = nullptr;
  if (ZELOSpaceInfoEnum(kWeighedSpaces, &raw) < 0) {
    ZELOSpaceInfoFree(raw);
    ZLOG(LOG_ERR, "failed to enum spaces");
    return level;
  }
  // The holder takes the list over after the failure branch has freed its own, so each path frees
  // it once. Both passes then read the same listing.
  const SpaceListHolder list(raw, &ZELOSpaceInfoFree);
  GetSpaceOverviewLevel(list.get(), level, abnormalIds, dangerIds, false);
  GetSpaceOverviewLevel(list.get(), level, abnormalIds, dangerIds, true);
  AddDangers(missing, level, dangerIds);
  AddDangers(failed, level, dangerIds);
  return level;
}

std::string Space::GetOverviewStatus() {
  std::set<std::string> abnormalIds;
  std::set<std::string> dangerIds;
  return GetOverviewStatus(abnormalIds, dangerIds);
}

bool Space::IsOverviewStatusDanger() { return StatusPriority::IsStatusDanger(GetOverviewStatus()); }

void Space::DumpOverview(Json::Value& out) {
  std::set<std::string> abnormalIds;
  std::set<std::string> dangerIds;
  const std::string level = GetOverviewStatus(abnormalIds, dangerIds);
  const std::set<std::string> none;
  // Just the ids of the reached level are shown: with one danger pool and two abnormal ones, the
  // danger pool alone appears. The named empty set lets the reference bind to an existing object
  // in every branch, without a copy.
  const std::set<std::string>& shown = level == kDanger ? dangerIds : level == kAbnormal ? abnormalIds : none;
  Json::Value pools(Json::objectValue);
  // Both arrays are created up front, so the two keys are present even when no pool is shown.
  pools["storage_pool"] = Json::Value(Json::arrayValue);
  pools["detected_pool"] = Json::Value(Json::arrayValue);
  for (const std::string& id : shown) pools[id.find("detected_") != std::string::npos ? "detected_pool" : "storage_pool"].append(id);
  Json::Value levels(Json::objectValue);
  levels["danger"] = kDanger;
  levels["attention"] = kAbnormal;
  levels["normal"] = kNormal;
  out["status_level"] = level;
  out["pools_to_show"] = pools;
  out["sample_level_str"] = levels;
}

void Space::CheckFastRepair(Json::Value& out) {
  _fast_repair_result_ result{};
  // A Space without a record passes null in place of a path.
  const int answer = ZELOFastRepairCheck(list_ ? list_->space_path : nullptr, &result);
  // A check that failed answered nothing: its cleared record must not read as "normal".
  if (answer < 0) result.code = FAST_REPAIR_INTERNAL_ERROR;
  // Only an answer of exactly 0 permits the repair. A positive answer gives can_do false but keeps
  // the code the platform wrote, so the status can still tell the reason.
  out["can_do"] = answer == 0;
  out["status"] = FastRepairStatus(result.code);
  if (result.code == FAST_REPAIR_VOLUME_CRASHED) out["volume_id"] = result.volume;
  if (result.code == FAST_REPAIR_HIGH_USAGE) out["high_usage_ratio"] = ZELOFastRepairConfigMaxUsageGet();
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
