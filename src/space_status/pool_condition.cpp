// The condition of a storage pool.
#include "space_status/pool_condition.h"

#include <syslog.h>

#include <cstring>
#include <map>
#include <string>

#include "missing_space/missing_space.h"
#include "space_lib/space_lib.h"
#include "space_status/table_entry.h"
#include "util/log.h"
#include "zelo/space.h"
#include "zelo/space_condition.h"
#include "zelo/space_health.h"
#include "zelo/storage_core.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

namespace {

// The first two are answers of ZELOSpaceRAIDCrashedReasonGet, the last two of
// ZELOSpacePoolDiskCompatibleGet. The value 2 occurs in both sets, so compare a result only with
// the constants of its own call.
constexpr int kMembersLost = 1;
constexpr int kArrayError = 2;
constexpr int kIncompatibleDrive = 2;
constexpr int kUnverifiedDrive = 1;

// The acting text of a foreground building task; null for the tasks that show none.
const char* ForegroundText(unsigned int task) {
  static const std::map<unsigned int, const char*> kTexts = {
      {1, "creating"},    {2, "creating"},     {3, "deleting"},          {4, "repairing"},
      {5, "replacing"},   {6, "expanding"},    {7, "expand_with_unalloc_size"},
      {8, "migrating"},   {9, "migrating"},    {10, "migrating"},        {11, "migrating"},
      {12, "migrating"},  {13, "raid_syncing"}, {14, "raid_parity_checking"}, {15, "disk_check"},
      {16, "assembling"}, {17, "canceling"},   {22, "data_scrubbing"},   {23, "expand_unfinished_zqv"},
      {25, "replace_partition"}, {26, "convert_zqv_to_pool"}, {27, "migrate_to_zqv2"}, {30, "deactivating"},
  };
  const auto text = kTexts.find(task);
  return text == kTexts.end() ? nullptr : text->second;
}

const char* BackgroundText(unsigned int task) {
  switch (task) {
    case 13:
    case 14: return "background_optimizing";
    case 15: return "disk_check";
    case 22: return "background_scrubbing";
    default: return "background";
  }
}

// The status record to judge the pool by: while a task that changes the record's own view of
// the pool runs (18 to 21), a fresh one from the platform, else the record's.
_space_status_ StatusToJudge(const _space_info_& space) {
  const unsigned int task = space.status.building_task;
  if (task < 18 || task > 21) return space.status;
  _space_status_ fresh{};
  // If the fresh read fails, the record's own status still serves.
  return ZELOSpaceInfoRawStatusGet(&space, &fresh) < 0 ? space.status : fresh;
}

// On false, text and progress stay as the caller passed them. The constructor calls this to decide
// whether the pool acts; GetPoolStatusMapping calls it again for the words to show.
bool GetPoolActingStatus(const _space_info_* space, std::string& text, Progress& progress) {
  if (!space) return false;
  const _space_status_ status = StatusToJudge(*space);
  if (status.build_type == SPACE_BUILD_IDLE) return false;
  const char* found =
      status.build_type == SPACE_BUILD_BACKGROUND ? BackgroundText(status.building_task) : ForegroundText(status.building_task);
  // A foreground task absent from the table, such as 24, counts as not acting, so the constructor
  // goes on to judge the pool's health. Background builds do not end here, since BackgroundText
  // has a default.
  if (!found) return false;
  text = found;
  GetRaidBuildingProgress(status, progress);
  return true;
}

StatusMapping GetPoolStatusMapping(int condition, const _space_info_* space) {
  StatusMapping mapping = RowOf(poolStatusMap(), condition);
  // A row without a status is returned as it is, with no acting text laid over it.
  if (mapping.GetStatus().empty()) return mapping;
  std::string text;
  Progress progress;
  if (GetPoolActingStatus(space, text, progress)) mapping.SetActing(text, text, progress);
  return mapping;
}

// An SSD cache is refused even when its two paths are equal.
bool IsTopLevelSpace(const _space_info_& space) {
  return std::strcmp(space.space_path, space.pool_path) == 0 && space.ref_type != SPACE_REF_SSD_CACHE;
}

}  // namespace

PoolCondition::PoolCondition(const _space_info_* space) : ConditionUtil(space) {
  // A refused record keeps the initial POOL_CONDITION_NORMAL, undecorated; only the log tells it
  // from a pool judged normal.
  if (!space) {
    ZLOG(LOG_ERR, "Bad parameter");
    return;
  }
  if (!IsTopLevelSpace(*space)) {
    ZLOG(LOG_ERR, "Wrong space type %s", space->space_path);
    return;
  }
  std::string text;
  Progress progress;
  // An acting pool returns before the drive compatibility check, so it is never decorated and its
  // health is not evaluated.
  if (GetPoolActingStatus(space, text, progress)) {
    UpdateCondition(POOL_CONDITION_ACTING);
    return;
  }
  const int compatibility = ZELOSpacePoolDiskCompatibleGet(space);
  // The decoration has to be set before Evaluate's result is stored, because UpdateCondition picks
  // the field by decorated_. For an unverified pool that is also degraded, condition_ ends as
  // POOL_CONDITION_UNVERIFIED and non_decorate_condition_ as POOL_CONDITION_DEGRADE.
  if (compatibility == kIncompatibleDrive) SetDecorateCondition(POOL_CONDITION_INCOMPATIBLE);
  if (compatibility == kUnverifiedDrive) SetDecorateCondition(POOL_CONDITION_UNVERIFIED);
  UpdateCondition(Evaluate(*space));
}

// The order of the tests is the ranking: a pool both degraded and expandable reports only
// POOL_CONDITION_DEGRADE. Moving a test changes which status row and advice such a pool gets.
_tag_POOL_CONDITION_TYPE_ PoolCondition::Evaluate(const _space_info_& space) {
  if (SpaceStatus::TableEntryOf(space.uuid).IsAssembledFail()) return POOL_CONDITION_ASSEMBLE_FAIL;
  const int crashedReason = ZELOSpaceRAIDCrashedReasonGet(&space);
  const unsigned int flags = space.status.flags;
  if (crashedReason == kMembersLost || (flags & SPACE_STATUS_CRASHED_LOST)) return POOL_CONDITION_CRASHED_DISK_LOST;
  if (flags & SPACE_STATUS_CRASHED) return POOL_CONDITION_CRASHED;
  // Tested after the crashed flag, so a pool with that flag and reason 2 is crashed, not in error.
  if (crashedReason == kArrayError) return POOL_CONDITION_ERROR;
  if (ZELOSpaceIsDegrade(&space) != 0) return POOL_CONDITION_DEGRADE;
  int unused = 0;
  if (space.dev_type == SPACE_DEV_ZQV && ZELOStgCoreSpaceIsZQVFakeNoraml(&space, &unused) != 0)
    return POOL_CONDITION_DEGRADE;
  if (const unsigned int unhealthy = Space::SpaceStatusWarningInfectedByDisks(&space)) {
    // SugPoolUnhealthy reads this count back through GetData to choose between singular and plural
    // wording.
    SetData(Json::Value(unhealthy));
    return POOL_CONDITION_DRIVE_UNHEALTHY;
  }
  if (Space::SpaceStatusIsNotOptimized(&space)) return POOL_CONDITION_NOT_OPTIMIZED;
  // A status flag of any kind rules this condition out, even one that no test above looks at.
  if (flags == 0 && Space::IsSpaceContainFailedDisk(&space)) return POOL_CONDITION_REMOVE_UNUSED;
  unsigned long long unfinished = 0;
  if (space.dev_type == SPACE_DEV_ZQV && Space::GetSpaceSizeUnfinished(&space, unfinished) && unfinished != 0)
    return POOL_CONDITION_UNFINISHED_ZQV;
  std::string unallocated;
  // SugPoolExpand makes the same call and takes 0 as no room, so condition and advice agree on
  // when the pool can grow.
  if (Space::ToJsonSpaceSizeUnalloc(&space, unallocated) != 0) return POOL_CONDITION_EXPANSIBLE;
  return POOL_CONDITION_NORMAL;
}

// Moves the present condition beneath the decoration. A second call would put the first decoration
// there instead; the constructor makes at most one, as the compatibility answer can equal only one
// of its two constants.
void PoolCondition::SetDecorateCondition(_tag_POOL_CONDITION_TYPE_ condition) {
  non_decorate_condition_ = condition_;
  decorated_ = true;
  condition_ = condition;
}

void PoolCondition::UpdateCondition(_tag_POOL_CONDITION_TYPE_ condition) {
  (decorated_ ? non_decorate_condition_ : condition_) = condition;
}

bool PoolCondition::Match(const _tag_POOL_CONDITION_TYPE_& a, const _tag_POOL_CONDITION_TYPE_& b) {
  return a == POOL_CONDITION_NONE || b == POOL_CONDITION_NONE || a == b;
}

// The acting state is read again at each call from the borrowed record, which must therefore still
// be alive.
StatusMapping PoolCondition::GetStatusMappingPrivate() const { return GetPoolStatusMapping(condition_, GetSpace()); }

StatusMapping PoolCondition::GetNonDecorateStatusMapping() const {
  return decorated_ ? GetPoolStatusMapping(non_decorate_condition_, GetSpace()) : StatusMapping();
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
