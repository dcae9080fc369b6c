// What the management interface may offer for a space: its abilities, each asked of the
// platform under the gates of the space's kind and state. An impossible ability is left out
// rather than written false.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "space_lib/space_lib.h"
#include "space_status/pool_children.h"
#include "space_status/space_status.h"
#include "space_status/status_priority.h"
#include "util/log.h"
#include "util/space_info_holder.h"
#include "zelo/sched.h"
#include "zelo/space_ability.h"
#include "zelo/space_health.h"
#include "zelo/storage_core.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// An actioning space gets only the RAID-cross answer in ToJsonSpaceCanDo; a busy one still passes
// the delete, eject and repair checks before the questions stop.
constexpr int kStateBusy = 2;
constexpr int kStateActioning = SPACE_STATE_ACTIONING;
constexpr const char* kEpochVaultDir = "/var/packages/EpochVault/";

// One question to the platform. The counts start at zero for every question: an answer that
// fills only one of them must not show what the question before left in the other.
struct CanDoAnswer {
  int result = 0;
  _space_can_do_counts_ counts{0, 0};
};

// Which of the two counts carries the answer depends on the task, so both are handed back and the
// caller picks.
CanDoAnswer AskCanDo(_space_building_task_ task, const _space_info_* space) {
  CanDoAnswer answer;
  answer.result = ZELOSpaceCanDo(task, space, &answer.counts);
  return answer;
}

// A pool, or a space that is its own pool, carries the same path in both fields; a volume or LUN
// inside a pool does not.
bool IsCarvedOutOfPool(const _space_info_* space) { return std::strcmp(space->space_path, space->pool_path) != 0; }

bool IsVolumeNoService(const _space_info_* volume) {
  const SpaceStatus::VolumeStatus status(volume);
  return StatusPriority::IsStatusNoService(status.GetStatus().overall.GetSummary());
}

// A child of the pool that cannot be read counts as out of service: nothing may grow a pool
// whose volumes cannot be judged. A listing's children are those it already judged.
bool IsAnyPoolChildNoService(const _space_info_& pool) {
  for (const _lvm_lv_info_* child = pool.vg->lv_list; child; child = child->next) {
    // Declared inside the loop so that a record fetched for one child is released before the next
    // lookup; the record pointer must not outlive the iteration.
    SpaceInfoHolder fetched(nullptr, &ZELOSpaceInfoFree);
    const _space_info_* record = SpaceStatus::PoolChildren::Record(pool.pool_path, child->path, fetched);
    if (!record) {
      ZLOG(LOG_ERR, "Failed to get pool child space: [%s]", child->path);
      return true;
    }
    // The read check above comes first, so an unreadable LUN still blocks the pool, while a
    // readable one is never judged by volume status.
    if (record->ref_type == SPACE_REF_ISCSI) continue;
    if (IsVolumeNoService(record)) return true;
  }
  return false;
}

// The platform's result is read three ways: 1 gives can_do true with errCode 0, 0 gives can_do
// false with the platform's last error, and anything else, such as -1, gives can_do false with
// errCode 0.
Json::Value VSpaceAnswer(const _space_info_* space, int action, int layer) {
  int stopService = 0;
  const int result = ZELOVSpaceCanDo(space, action, layer, &stopService);
  Json::Value answer(Json::objectValue);
  answer["can_do"] = result == 1;
  answer["errCode"] = result == 0 ? QLIBCErrGet() : 0;
  answer["stopService"] = stopService == 1;
  return answer;
}

// The schedule object of a TRIM that is not enabled: every day at midnight from today on.
void DefaultTrimSchedule(Json::Value& trim) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Without a usable local time the trim object gets no schedule key at all.
  if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local)) return;
  char date[48];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1; the month and day
  // are not padded with zeros.
  std::snprintf(date, sizeof(date), "%u/%u/%u", static_cast<unsigned>(local.tm_year + 1900),
                static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
  Json::Value schedule(Json::objectValue);
  schedule["date_type"] = 0;
  schedule["date"] = date;
  schedule["repeat"] = 0;
  schedule["hour"] = 0;
  schedule["min"] = 0;
  schedule["repeat_hour"] = 0;
  schedule["last_work_hour"] = 0;
  schedule["week_name"] = "0,1,2,3,4,5,6";
  trim["schedule"] = schedule;
}

// The schedule of an enabled TRIM, with its next run. The scheduler's own read needs no change
// of this process's user: the library never raises its privileges for it.
void LoadTrimSchedule(int scheduleId, Json::Value& trim) {
  const std::unique_ptr<_tag_zelo_sched_task_, decltype(&ZELOSchedTaskFree)> task(ZELOSchedTaskAlloc(),
                                                                                   &ZELOSchedTaskFree);
  if (!task) return;
  // A failed load or conversion leaves trim without a next run, although the caller has already
  // written its enable value.
  if (ZELOSchedTaskLoad(scheduleId, task.get()) < 0) return;
  if (!ZELOSchedTaskConvertToJson_Schedule(task.get(), trim)) return;
  // Added only after the conversion succeeded: indexing a missing schedule would create one that
  // holds nothing but this key.
  trim["schedule"]["next_trigger_time"] = ZELOSchedTaskGetNextTriggerTime(task.get());
}

}  // namespace

bool Space::ToJsonCanRAIDCross(const _space_info_* space) {
  if (!space) {
    ZLOG(LOG_ERR, "Bad parameters");
    return false;
  }
  // 4 and 5 are layouts of the platform that span no units.
  if (space->dev_type == 4 || space->dev_type == 5) return false;
  // A missing setting counts as "no", and the comparison ignores case, so "YES" enables it too.
  return strcasecmp(util_.GetZeloConf().Def("supportraidcross", "no").c_str(), "yes") == 0;
}

bool Space::CanDelete(const _space_info_* space) {
  if (!space || QLIBCIsVTMQ() != 0) return false;
  // A space that is its own pool may be deleted even when crashed; one carved out of a pool only
  // while the platform does not report it crashed.
  if (!IsCarvedOutOfPool(space)) return true;
  return ZELOSpaceIsCrashed(space) == 0;
}

// CanDelete has to stay first: it rejects a null space before the container is read.
bool Space::CanEject(const _space_info_* space) { return CanDelete(space) && space->container == SPACE_CTN_EBOX; }

// False means that nothing was found out of service, which is also the answer for null, for other
// reference types and for a pool without a volume group.
bool Space::IsAnyChildStatusNoService(const _space_info_* space) {
  if (!space) return false;
  if (space->ref_type == SPACE_REF_VOLUME) return IsVolumeNoService(space);
  if (space->ref_type == SPACE_REF_STORAGE_POOL && space->vg) return IsAnyPoolChildNoService(*space);
  return false;
}

// The return value tells the caller whether any key was written, so that an empty migrate object
// is not attached.
bool Space::ToJsonCanMigrate(const _space_info_* space, Json::Value& migrate) {
  struct Question {
    const char* key;
    _space_building_task_ task;
    int least;  // the smallest result that means possible
    bool first;
  };
  static constexpr Question kQuestions[] = {
      {"add_mirror", SPACE_TASK_MIGRATE_ADD_MIRROR, 1, true}, {"to_raid1", SPACE_TASK_MIGRATE_RAID1, 1, true},
      {"to_raid5", SPACE_TASK_MIGRATE_RAID5, 1, false},       {"to_raid6", SPACE_TASK_MIGRATE_RAID6, 1, false},
      {"to_zqv2", SPACE_TASK_MIGRATE_ZQV2, 1, false},
  };
  bool wrote = false;
  for (const Question& q : kQuestions) {
    const CanDoAnswer answer = AskCanDo(q.task, space);
    if (answer.result < q.least) continue;
    // With counts of 2 and 3, add_mirror would report 2 and to_raid5 would report 3.
    migrate[q.key] = q.first ? answer.counts.first : answer.counts.second;
    wrote = true;
  }
  return wrote;
}

// The order of the gates decides the result: each early return hides every ability below it, so
// moving a question across a return changes which spaces are offered it.
void Space::ToJsonSpaceCanDo(Json::Value& canDo, const _space_info_* space) {
  if (!space) {
    ZLOG(LOG_ERR, "bad parameters");
    return;
  }
  if (ToJsonCanRAIDCross(space)) canDo["raid_cross"] = true;
  if (space->state == kStateActioning) return;
  if (CanDelete(space)) canDo["delete"] = true;
  if (CanEject(space)) canDo["eject"] = true;
  // The questions below concern the arrays under the pool, so a volume or LUN inside it ends here
  // with at most raid_cross, delete and eject.
  if (IsCarvedOutOfPool(space)) return;
  if (ZELOSpaceIsDegrade(space) != 0 || ZELOStgCoreSpaceIsZQVFakeNoraml(space, nullptr) != 0) {
    const CanDoAnswer repair = AskCanDo(SPACE_TASK_REPAIR, space);
    // Repair needs a result of exactly 1, while the later questions accept any positive one.
    if (repair.result == 1) canDo["repair"] = repair.counts.first;
  }
  if (space->state == kStateBusy) return;
  // Only yes or no is needed, so no counts are requested. Asked before the child check, because a
  // volume out of service bars growth but not a drive replacement.
  if (ZELOSpaceCanDo(SPACE_TASK_REPLACE, space, nullptr) > 0) canDo["disk_replace"] = true;
  if (IsAnyChildStatusNoService(space)) return;
  unsigned long long unfinished = 0;
  if (space->dev_type == SPACE_DEV_ZQV && GetSpaceSizeUnfinished(space, unfinished) && unfinished != 0) {
    // A space mixing two redundancies still gets the object, with both flags false, because the
    // migration drive count is reported either way.
    const bool single = !IsSpaceMixTwoRedundency(space);
    Json::Value zqv(Json::objectValue);
    zqv["hotspare_repair"] = single;
    zqv["add_disk"] = single;
    zqv["migrate_to_zqv2"] = ZELOStgCoreSpaceZQVMigrateMinDiskCountGet(space);
    canDo["expand_unfinished_zqv"] = zqv;
  }
  // With a status bit set the platform's own questions refuse; the member test is for a space
  // whose arrays look whole.
  if (space->condition == 0 && IsSpaceContainFailedDisk(space)) return;
  if (const CanDoAnswer expand = AskCanDo(SPACE_TASK_EXPAND_BY_DISK, space); expand.result > 0)
    canDo["expand_by_disk"] = expand.counts.second;
  if (const CanDoAnswer convert = AskCanDo(SPACE_TASK_CONVERT_ZQV_TO_POOL, space); convert.result > 0)
    canDo["convert_zqv_to_pool"] = convert.counts.second;
  Json::Value migrate(Json::objectValue);
  if (ToJsonCanMigrate(space, migrate)) canDo["migrate"] = migrate;
  std::string unalloc;
  if (ToJsonSpaceSizeUnalloc(space, unalloc) != 0) canDo["expand_with_unalloc_size"] = unalloc;
}

// Refusals are written too, with can_do false and their error code, so all five answers are
// present whatever the platform says.
void Space::ToJsonVSpaceCanDo(Json::Value& vspace, const _space_info_* space) {
  vspace["flashcache"]["apply"] = VSpaceAnswer(space, VSPACE_ACTION_APPLY, VSPACE_LAYER_SSD_CACHE);
  vspace["flashcache"]["remove"] = VSpaceAnswer(space, VSPACE_ACTION_REMOVE, VSPACE_LAYER_SSD_CACHE);
  vspace["flashcache"]["resize"] = VSpaceAnswer(space, VSPACE_ACTION_RESIZE, VSPACE_LAYER_SSD_CACHE);
  vspace["snapshot"]["resize"] = VSpaceAnswer(space, VSPACE_ACTION_RESIZE, VSPACE_LAYER_SNAPSHOT);
  vspace["drbd"]["resize"] = VSpaceAnswer(space, VSPACE_ACTION_RESIZE, VSPACE_LAYER_REPLICATION);
}

void Space::ToJsonSpaceScrubbing(Json::Value& scrubbing, const _space_info_* space) {
  _space_scrubbing_can_do_ answer{};
  // Zero is success here; any other result leaves scrubbing untouched.
  if (ZELOSpaceCanDoDataScrubbing(space, &answer) != 0) return;
  scrubbing["can_do_schedule"] = answer.can_do_schedule != 0;
  scrubbing["can_do_manual"] = answer.can_do_manual != 0;
  scrubbing["reason"] = answer.reason;
}

// Unknown and unsupported share one text, but ToJsonSsdTrim stops only at unsupported; an unknown
// type goes on to the enable state and schedule.
std::string Space::ToJsonTrimSupport(_space_trim_support_type_ type) {
  switch (type) {
    case SPACE_TRIM_UNKNOWN:
    case SPACE_TRIM_NOT_SUPPORT:
      return "not support";
    case SPACE_TRIM_PARTIAL:
      return "partial support";
    case SPACE_TRIM_FULL:
      return "full support";
    default:
      return std::string();
  }
}

void Space::ToJsonSsdTrim(Json::Value& trim, const _space_info_* space) {
  if (!space) {
    ZLOG(LOG_ERR, "bad parameters");
    return;
  }
  _space_trim_support_type_ type = SPACE_TRIM_UNKNOWN;
  if (ZELOSpaceTrimSupport(space, &type) < 0) {
    ZLOG(LOG_ERR, "Failed to get trim support type, zeloerr=0x%04X", QLIBCErrGet());
    return;
  }
  trim["support"] = ToJsonTrimSupport(type);
  if (type == SPACE_TRIM_NOT_SUPPORT) return;
  // Only the support text changes; the enable state and schedule are still reported.
  if (QLIBCFileCheckDir(kEpochVaultDir) == 1) trim["support"] = "disabled by epoch vault";
  int enable = 0;
  int scheduleId = -1;
  // The setting is looked up by pool path, so a volume inside a pool shows the TRIM state of its
  // pool.
  if (ZELOSpaceTrimEnableGet(space->pool_path, &enable, &scheduleId) < 0) {
    ZLOG(LOG_ERR, "Failed to get %s trim enable status. zeloerr=0x%04X", space->pool_path, QLIBCErrGet());
    return;
  }
  trim["enable"] = enable;
  if (enable != 0) {
    LoadTrimSchedule(scheduleId, trim);
  } else {
    DefaultTrimSchedule(trim);
  }
}

// "none" is also the answer when the path is empty or the space cannot be read.
std::string Space::ToJsonStopServiceType(char* path, _space_building_task_ task, int options) {
  if (!path || path[0] == '\0') return "none";
  _space_info_* found = nullptr;
  if (ZELOSpaceInfoGet(path, &found) < 1 || !found) {
    ZLOG(LOG_ERR, "Fail to get space info: [%s]", path);
    ZELOSpaceInfoFree(found);
    return "none";
  }
  const std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)> space(found, &ZELOSpaceInfoFree);
  // Decided before the range check and whatever the options say, once the space is known to exist.
  if (task == SPACE_TASK_CONVERT_ZQV_TO_POOL) return "stop_in_minutes";
  // Relies on the order of the task enum: a task placed between these two bounds is included
  // automatically.
  if (task < SPACE_TASK_REPAIR || task > SPACE_TASK_MIGRATE_RAID5_SPARE) return "none";
  constexpr int kVolumeBits = SPACE_REF_VOLUME | SPACE_REF_ISCSI;
  if ((options & 2) != 0 && !IsAllRAID1Align64K(space.get())) return "stop_in_minutes";
  // Reference types act as bit flags: both the caller's options and the space found must include a
  // volume or LUN bit before the resize question is asked.
  if ((options & kVolumeBits) == 0 || (space->ref_type & kVolumeBits) == 0) return "none";
  int stopService = 0;
  const int result = ZELOVSpaceCanDo(space.get(), VSPACE_ACTION_RESIZE, VSPACE_LAYER_ALL, &stopService);
  // Both values must be non-zero: a resize refused with 0 answers "none" even if the stop flag was
  // set.
  return result != 0 && stopService != 0 ? "stop_in_minutes" : "none";
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
