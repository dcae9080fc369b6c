/*
 * Validates storage-pool requests, runs them on the space they name and turns the outcome into an
 * answer. Expansion, replacement and migration are instances of one template that ends in
 * RunPoolOperation; repair reaches the same function through RunRepair, which can log before and
 * after it. RunPoolOperation picks the task queue or a direct call, and the TaskOf, GroupsOf,
 * RecordDrives and Release overloads supply what differs between the input types. The expansions
 * into unallocated room and after a stopped run make their direct call themselves. Raw lists of a
 * validated input are freed only once the platform call and its progress record are done.
 */
#include "webapi_pool_handlers.h"

#include <map>

#include "action_log.h"
#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "util/request_value.h"
#include "util/sz_list.h"
#include "webapi_reply.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::ActionLog;
using ZELO::QMX::STORAGE_MANAGER::EXPAND_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::EXPAND_UNALLOC_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::EXPAND_UNFINISHED_ZQV_INPUT;
using ZELO::QMX::STORAGE_MANAGER::HoldSzList;
using ZELO::QMX::STORAGE_MANAGER::LOG_PARAMETER;
using ZELO::QMX::STORAGE_MANAGER::MIGRATE_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::PushHeld;
using ZELO::QMX::STORAGE_MANAGER::REPAIR_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::REPLACE_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::RequestMember;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using ZELO::QMX::STORAGE_MANAGER::SzListHolder;

constexpr int kRecordDriveCapacity = 16;

// The validators give back only a bool, so the answer can do no more than point to the log for the
// reason.
bool Refused(Json::Value& data) { return Invalid(data, "the request was refused; see the system log"); }

bool Failed(Json::Value& data, const std::string& what, const std::string& path) {
  return HandlerError(data, kErrorTaskFailed, what + " failed: " + path + "; see the system log");
}

// ---- what each operation brings to its progress record and leaves to free ----

_space_building_task_ TaskOf(const EXPAND_SPACE_INPUT&) { return SPACE_TASK_EXPAND_BY_DISK; }
_space_building_task_ TaskOf(const REPAIR_SPACE_INPUT&) { return SPACE_TASK_REPAIR; }
_space_building_task_ TaskOf(const REPLACE_SPACE_INPUT&) { return SPACE_TASK_REPLACE; }
// Migration has several task kinds, so the validated input carries the one to record.
_space_building_task_ TaskOf(const MIGRATE_SPACE_INPUT& input) { return input.migration; }

// The groups are only lent to the progress record; Release frees them later. Replacement and
// migration inputs bring none, hence the null results.
_space_multi_diskgroup_input_* GroupsOf(const EXPAND_SPACE_INPUT& input) { return input.diskGroups; }
_space_multi_diskgroup_input_* GroupsOf(const REPAIR_SPACE_INPUT& input) { return input.diskGroups; }
_space_multi_diskgroup_input_* GroupsOf(const REPLACE_SPACE_INPUT&) { return nullptr; }
_space_multi_diskgroup_input_* GroupsOf(const MIGRATE_SPACE_INPUT&) { return nullptr; }

// The drives the record names: the new ones.
SzListHolder CopyOf(const QLIBSZLIST* drives) {
  SzListHolder copy = HoldSzList(QLIBCSzListAlloc(kRecordDriveCapacity));
  // The append takes the address of the list pointer and may change it, so the holder lets go
  // first and afterwards takes whatever pointer results. A failed allocation or append ends in an
  // empty holder, not in a partial list.
  QLIBSZLIST* raw = copy.release();
  if (raw && !SzListAppendAll(&raw, drives)) {
    QLIBCSzListFree(raw);
    raw = nullptr;
  }
  copy.reset(raw);
  return copy;
}
// Serves the inputs that have a disks list. The plain overload for replacements is preferred to
// this template when the types match.
template <typename Input>
SzListHolder RecordDrives(const Input& input) {
  return CopyOf(input.disks);
}
SzListHolder RecordDrives(const REPLACE_SPACE_INPUT& input) {
  // A replacement has source and target pairs instead of a disks list, so the record gets the
  // target of the front pair. No pairs gives an empty list; a failed push gives a null one.
  SzListHolder drives = HoldSzList(QLIBCSzListAlloc(kRecordDriveCapacity));
  if (drives && !input.replacements.empty() && !PushHeld(drives, input.replacements.front().dst.c_str()))
    return HoldSzList(nullptr);
  return drives;
}

// Takes the pointer by reference so that it can be nulled: the input is left without the address
// of a freed list.
void Release(QLIBSZLIST*& disks) {
  QLIBCSzListFree(disks);
  disks = nullptr;
}
void Release(EXPAND_SPACE_INPUT& input) {
  Release(input.disks);
  ZELOSpaceMultiDiskGroupInFree(input.diskGroups);
  input.diskGroups = nullptr;
}
void Release(REPAIR_SPACE_INPUT& input) {
  Release(input.disks);
  ZELOSpaceMultiDiskGroupInFree(input.diskGroups);
  input.diskGroups = nullptr;
}
void Release(MIGRATE_SPACE_INPUT& input) { Release(input.disks); }
// Does nothing, as a replacement input has no raw list; it exists so that RunPoolOperation can
// release its input types alike.
void Release(REPLACE_SPACE_INPUT&) {}

// The progress record of one direct operation, as a web-API module keeps it: begun (its build
// file written) before the platform call, ended (the file removed) after it.
class DirectProgress {
 public:
  // Drives and groups stay the caller's and must outlive this object.
  DirectProgress(_space_building_task_ task, const _space_info_& space, QLIBSZLIST* drives,
                 _space_multi_diskgroup_input_* groups) {
    // Either bit is enough: a volume or LUN is recorded under its reference path, a pool under its
    // space path.
    const bool child = (space.ref_type & (SPACE_REF_VOLUME | SPACE_REF_ISCSI)) != 0;
    util_.ProgressBegin(task, SPACE_STEP_WAITING, space.ref_type, child ? space.reference_path : space.space_path,
                        drives, 0, "", "", nullptr, groups);
  }
  // Ends the record however the scope is left, so a failed operation does not leave it open.
  ~DirectProgress() { util_.ProgressEnd(-1); }
  // A copy would end the record a second time.
  DirectProgress(const DirectProgress&) = delete;
  DirectProgress& operator=(const DirectProgress&) = delete;
  _space_build_obj_* Record() { return util_.GetProgressRecord(); }

 private:
  StorageUtil util_;
};

// A pool that asked for it grows its first volume into the room the operation made.
bool GrowChildIfAsked(bool asked, const std::string& poolPath) {
  // Not being asked counts as success, so callers need only test the result.
  if (!asked) return true;
  Space pool(SPACE_REF_STORAGE_POOL, poolPath);
  return Space::ExpandPoolChildUnalloc(pool.GetCurrent());
}

// Runs the operation on the pool the validated input names: through the task queue for a
// hybrid-RAID pool, directly for any other. Frees the input.
template <typename Input, bool (Space::*Direct)(Input&), bool (Space::*Queued)(Input&)>
bool RunPoolOperation(Input& input, Json::Value& data) {
  Space space(input.refType, input.spacePath);
  const _space_info_* current = space.GetCurrent();
  // Decided once, before the operation, because the error text and the child growth below still
  // need the answer after the pool may have changed.
  const bool queued = current && current->dev_type == SPACE_DEV_ZQV;
  bool ok = false;
  if (queued) {
    ok = (space.*Queued)(input);
  } else if (current) {
    // The record gets its own list because the operation may free the one in the input. Declared
    // before progress, the list is destroyed after it, so the record ends while its drives are
    // still valid.
    SzListHolder drives = RecordDrives(input);
    DirectProgress progress(TaskOf(input), *current, drives.get(), GroupsOf(input));
    input.progress = progress.Record();
    ok = (space.*Direct)(input);
    // The record ends with this block, so the input must not keep pointing to it.
    input.progress = nullptr;
  }
  // Reached on success, on failure and when the space could not be read. Below this only the path
  // and the child flag of the input are used, neither of which is released.
  Release(input);
  // An unreadable space leaves both queued and ok false, so it is answered here as a failed direct
  // operation.
  if (!ok) return Failed(data, queued ? "the task" : "the operation", input.spacePath);
  // The queued path does not grow the child here. A failure at this point is answered as an error
  // although the operation on the pool itself succeeded.
  if (!queued && !GrowChildIfAsked(input.expandChildVolume, input.spacePath))
    return Failed(data, "the growth of the pool's volume", input.spacePath);
  data["space_path"] = input.spacePath;
  return true;
}

// Validates the request into Input, then runs the operation.
template <typename Input, bool (*Validate)(Json::Value&, Input&), bool (Space::*Direct)(Input&),
          bool (Space::*Queued)(Input&)>
bool PoolOperation(const Json::Value& params, Json::Value& data) {
  // The validators take a mutable request while handlers receive a const one, so they work on a
  // copy.
  Json::Value request = params;
  Input input{};
  if (!Validate(request, input)) return Refused(data);
  return RunPoolOperation<Input, Direct, Queued>(input, data);
}

// ZELO.Storage.CGI.Pool expand [space_id, disk_id: [drive names], diskGroups, convert_zqv_to_pool,
// do_expand_child_volume]
bool PoolExpand(const Json::Value& params, Json::Value& data) {
  return PoolOperation<EXPAND_SPACE_INPUT, Space::ValidInputExpand, &Space::Expand, &Space::ExpandByTaskQueue>(params,
                                                                                                               data);
}

// ZELO.Storage.CGI.Pool repair [space_id, disk_id, diskGroups, do_fast_repair, force, auto_repair]
bool PoolRepair(const Json::Value& params, Json::Value& data) {
  Json::Value request = params;
  REPAIR_SPACE_INPUT input{};
  bool force = false;
  // force is checked first: when it is refused, the repair validator does not run and the input
  // has no lists to free.
  if (!ValidForce(request, force) || !Space::ValidInputRepair(request, input)) return Refused(data);
  return RunRepair(input, data, [](ActionLog& log, LOG_PARAMETER& stage, const REPAIR_SPACE_INPUT& logged) {
    log.AutoRepair(stage, logged);
  });
}

// ZELO.Storage.CGI.Pool replace [space_id, replace_info: [{"src": drive, "dst": drive}]]
bool PoolReplace(const Json::Value& params, Json::Value& data) {
  return PoolOperation<REPLACE_SPACE_INPUT, Space::ValidInputReplace, &Space::Replace, &Space::ReplaceByTaskQueue>(
      params, data);
}

// ZELO.Storage.CGI.Pool migrate [space_id, migrate_type: "migrate_to_raid6" ..., disk_id, limit_num]
bool PoolMigrate(const Json::Value& params, Json::Value& data) {
  return PoolOperation<MIGRATE_SPACE_INPUT, Space::ValidInputMigrate, &Space::Migrate, &Space::MigrateByTaskQueue>(
      params, data);
}

// ZELO.Storage.CGI.Pool expand_unallocated [space_id, do_expand_child_volume]: the pool grows
// into the room its drives have beyond its arrays.
bool PoolExpandUnallocated(const Json::Value& params, Json::Value& data) {
  Json::Value request = params;
  EXPAND_UNALLOC_SPACE_INPUT input{};
  if (!Space::ValidInputExpandUnalloc(request, input)) return Refused(data);
  Space space(input.refType, input.spacePath);
  bool ok = false;
  // If the space cannot be read, ok stays false and the request is answered as failed.
  if (const _space_info_* current = space.GetCurrent()) {
    DirectProgress progress(SPACE_TASK_EXPAND_UNALLOC, *current, nullptr, nullptr);
    input.progress = progress.Record();
    ok = space.ExpandUnalloc(input);
  }
  if (!ok) return Failed(data, "the operation", input.spacePath);
  if (!GrowChildIfAsked(input.expandChildVolume, input.spacePath))
    return Failed(data, "the growth of the pool's volume", input.spacePath);
  data["space_path"] = input.spacePath;
  return true;
}

// ZELO.Storage.CGI.Pool expand_unfinished [space_id, zqv_action: "add_disk" | "migrate_to_zqv2",
// disk_id, pool_id]: a hybrid-RAID pool finishes an expansion that stopped.
bool PoolExpandUnfinished(const Json::Value& params, Json::Value& data) {
  Json::Value request = params;
  EXPAND_UNFINISHED_ZQV_INPUT input{};
  if (!Space::ValidInputExpandUnfinished(request, input, SPACE_REF_STORAGE_POOL)) return Refused(data);
  // Taking the list over at once frees it on each return below. It is also declared before the
  // progress record that borrows it, so it outlives that record.
  SzListHolder disks = HoldSzList(input.disks);
  Space space(SPACE_REF_STORAGE_POOL, input.poolPath);
  bool ok = false;
  if (const _space_info_* current = space.GetCurrent()) {
    DirectProgress progress(SPACE_TASK_EXPAND_UNFINISHED_ZQV, *current, disks.get(), nullptr);
    ok = space.ExpandUnfinishedZQV(input.action, disks.get(), progress.Record());
  }
  if (!ok) return Failed(data, "the operation", input.poolPath);
  data["space_path"] = input.poolPath;
  return true;
}

}  // namespace

bool ValidForce(Json::Value& request, bool& force) {
  Json::Value* value = RequestMember(request, "force");
  // An absent value is accepted and leaves force as the caller set it.
  return !value || StorageUtil::ValidBool(*value, force);
}

bool RunRepair(REPAIR_SPACE_INPUT& input, Json::Value& data, const AutoRepairLog& logAuto) {
  if (!input.autoRepair) return RunPoolOperation<REPAIR_SPACE_INPUT, &Space::Repair, &Space::RepairByTaskQueue>(input, data);
  // The events of an automatic repair name the drives, which the operation frees.
  REPAIR_SPACE_INPUT logged{};
  logged.spacePath = input.spacePath;
  // Copied before the run, because the input's own list is released by then. logged.disks only
  // borrows this copy, which therefore has to live until the second event is written.
  SzListHolder drives = CopyOf(input.disks);
  logged.disks = drives.get();
  ActionLog log;
  // The first event has stage 1 and a false result, as the outcome is not known yet; the second
  // has stage 2 and the real one.
  LOG_PARAMETER stage{false, 1};
  logAuto(log, stage, logged);
  // The result is kept rather than returned at once, so a failed repair also gets its closing
  // event.
  stage.result = RunPoolOperation<REPAIR_SPACE_INPUT, &Space::Repair, &Space::RepairByTaskQueue>(input, data);
  stage.stage = 2;
  logAuto(log, stage, logged);
  return stage.result;
}

Handler FindPoolHandler(const std::string& key) {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.Pool/expand", PoolExpand},
      {"ZELO.Storage.CGI.Pool/repair", PoolRepair},
      {"ZELO.Storage.CGI.Pool/replace", PoolReplace},
      {"ZELO.Storage.CGI.Pool/migrate", PoolMigrate},
      {"ZELO.Storage.CGI.Pool/expand_unallocated", PoolExpandUnallocated},
      {"ZELO.Storage.CGI.Pool/expand_unfinished", PoolExpandUnfinished},
  };
  // An unknown key gives null, which leaves the caller free to look elsewhere.
  auto it = handlers.find(key);
  return it == handlers.end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
