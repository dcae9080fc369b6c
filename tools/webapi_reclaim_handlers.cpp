/*
 * Reads and changes when deleted space is reclaimed on Btrfs volumes, and answers with the state
 * that results. Each handler first refuses unknown keys and malformed values, then calls
 * SpaceReclaim, which applies the change, and finally reads the state back for the answer.
 * ScheduleJson builds the schedule part for both the read and the schedule change. Refused values
 * answer as bad parameters, while failed calls answer as failed tasks that point to the system
 * log.
 */
#include "webapi_reclaim_handlers.h"

#include <climits>
#include <map>
#include <set>

#include "space_lib/space_lib.h"
#include "space_reclaim_lib/space_reclaim_lib.h"
#include "util/request_value.h"
#include "webapi_volume_handlers.h"
#include "zelo/clock.h"
#include "zelo/fs.h"
#include "zelo/volume.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::ReclaimSchedule;
using ZELO::QMX::STORAGE_MANAGER::RequestInteger;
using ZELO::QMX::STORAGE_MANAGER::RequestMember;
using ZELO::QMX::STORAGE_MANAGER::RequestText;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::SpaceReclaim;
using ZELO::QMX::STORAGE_MANAGER::SpaceReclaimConfig;

bool Failed(Json::Value& error, const std::string& message) {
  return HandlerError(error, kErrorTaskFailed, message + "; see the system log");
}


// A mount path "/volume<N>" of a Btrfs volume of the unit.
bool BtrfsVolume(const Json::Value& value, std::string& path, std::string& why) {
  // The path is built in a local and handed out only after both checks, so a refusal leaves the
  // caller's path untouched and fills why instead.
  std::string mount;
  if (!UnitVolumePath(value, mount, why)) return false;
  // The file system is asked for only once the value is known to be a volume path of the unit.
  if (ZELOGetFSType(mount.c_str(), 0) != FS_TYPE_BTRFS) {
    why = "volume is not a Btrfs volume: " + mount;
    return false;
  }
  path = mount;
  return true;
}

// Adds the stored schedule and whether reclaiming may run at this moment, with the reason as text.
// False means that one of the two reads failed.
bool ScheduleJson(Json::Value& data) {
  std::string table, option;
  if (!SpaceReclaimConfig().GetSchedule(table, option)) return false;
  data["schedule_table"] = table;
  data["run_time_option"] = option;
  bool runnable = false;
  int reason = 0;
  // Judged against the current time, so the same schedule can give a different answer an hour
  // later.
  if (!SpaceReclaim::GetRunnable(static_cast<long>(zelo::Now()), runnable, reason)) return false;
  data["runnable"] = runnable;
  data["reason"] = ReclaimSchedule::GetReasonString(reason);
  return true;
}

// ZELO.Storage.CGI.SpaceReclaim get [volume: a Btrfs volume's mount path]
bool ReclaimGet(const Json::Value& params, Json::Value& data) {
  std::string why, volume;
  if (!OnlyKeys(params, {"volume"}, why)) return Invalid(data, why);
  const Json::Value* volumeValue = RequestMember(params, "volume");
  if (volumeValue && !BtrfsVolume(*volumeValue, volume, why)) return Invalid(data, why);
  // Collected in a local object and copied to data at the end, so a read that fails halfway leaves
  // no partial state beside the error.
  Json::Value status(Json::objectValue);
  if (!SpaceReclaim::GetStatus(status) || !ScheduleJson(status))
    return Failed(data, "the reclamation settings could not be read");
  // volume is non-empty only when the request named one and it passed the check; otherwise the
  // answer has no volume part.
  if (!volume.empty()) {
    int remain = 0;
    bool on = false;
    if (!SpaceReclaim::GetNumSubvolumeRemain(volume, remain) || !SpaceReclaim::GetBtrfsSnapshotCleanerSwitch(volume, on))
      return Failed(data, "the reclamation state of " + volume + " could not be read");
    status["volume"]["path"] = volume;
    status["volume"]["num_subvolume_remain"] = remain;
    status["volume"]["cleaner_on"] = on;
  }
  data = status;
  return true;
}

// ZELO.Storage.CGI.SpaceReclaim set, exactly one of:
//   delay: seconds, 0 to 2147483647    put reclaiming off from now
//   cancel_delay: true                 end the delay; the cleaners follow the schedule again
//   cleaner: bool [force: bool]        every Btrfs cleaner on or off; without force only as
//                                      the schedule allows now
bool ReclaimSet(const Json::Value& params, Json::Value& data) {
  std::string why;
  if (!OnlyKeys(params, {"delay", "cancel_delay", "cleaner", "force"}, why)) return Invalid(data, why);
  const Json::Value* delay = RequestMember(params, "delay");
  const Json::Value* cancel = RequestMember(params, "cancel_delay");
  const Json::Value* cleaner = RequestMember(params, "cleaner");
  const Json::Value* force = RequestMember(params, "force");
  // Counts the settings present: delay with cleaner gives 2, an empty request gives 0, and both
  // are refused. A key counts by its presence, so cancel_delay false beside delay is refused too.
  if ((delay ? 1 : 0) + (cancel ? 1 : 0) + (cleaner ? 1 : 0) != 1)
    return Invalid(data, "give exactly one of delay, cancel_delay and cleaner");
  // force has a meaning only for the cleaner switch; sent with delay or cancel_delay it is refused
  // rather than ignored.
  if (force && (!cleaner || !force->isBool())) return Invalid(data, "force must be true or false, beside cleaner");
  bool done = false;
  if (delay) {
    long long seconds = 0;
    // The upper bound is the largest int, so the narrowing cast below cannot change the value. 0
    // is accepted, 2147483648 is not.
    if (!RequestInteger(*delay, 0, INT_MAX, seconds))
      return Invalid(data, "delay must be a whole number of seconds from 0 to 2147483647: " + RequestText(*delay));
    done = SpaceReclaim::Delay(static_cast<int>(seconds));
  } else if (cancel) {
    // False is refused, since it would ask for nothing.
    if (!cancel->isBool() || !cancel->asBool()) return Invalid(data, "cancel_delay must be true");
    done = SpaceReclaim::CancelDelay();
  } else {
    if (!cleaner->isBool()) return Invalid(data, "cleaner must be true or false");
    int reason = 0;
    // An absent force counts as false. reason starts at 0 so that a failure without a given reason
    // can be told from one that has it.
    done = SpaceReclaim::SetReclaimSwitch(cleaner->asBool(), force && force->asBool(), reason);
    // The error written below adds its code and message to the same object, so this reason text
    // stays beside them.
    if (!done && reason != 0) data["reason"] = ReclaimSchedule::GetReasonString(reason);
  }
  if (!done) return Failed(data, "the reclamation setting was not applied");
  Json::Value status(Json::objectValue);
  // The change is already in effect here; the message says so, so that the client does not take it
  // for a setting that was not applied.
  if (!SpaceReclaim::GetStatus(status)) return Failed(data, "the setting was applied, but the state could not be read");
  data = status;
  return true;
}

// ZELO.Storage.CGI.SpaceReclaim schedule [run_time_option: "run_all_time" | "run_setting_time",
// schedule_table: 168 characters "0" or "1", one per hour of the week from Sunday 00:00]
bool ReclaimScheduleSet(const Json::Value& params, Json::Value& data) {
  std::string why;
  if (!OnlyKeys(params, {"run_time_option", "schedule_table"}, why)) return Invalid(data, why);
  const Json::Value* option = RequestMember(params, "run_time_option");
  const Json::Value* table = RequestMember(params, "schedule_table");
  // Both values are required on each call, even to change just one of them, because they are
  // stored together.
  if (!option || !option->isString() || !SpaceReclaimConfig::CheckScheduleOption(option->asString()))
    return Invalid(data, "run_time_option must be run_all_time or run_setting_time");
  // A week has 7 times 24 hours, which gives the 168 characters.
  if (!table || !table->isString() || !SpaceReclaimConfig::CheckScheduleTableFormat(table->asString()))
    return Invalid(data, "schedule_table must be 168 characters, each 0 or 1");
  if (!SpaceReclaim::SetSchedule(table->asString(), option->asString()))
    return Failed(data, "the schedule was not stored, or the volume daemon was not told of it");
  // Answers with the schedule as read back, not with the request's values.
  return ScheduleJson(data) || Failed(data, "the schedule was stored, but could not be read back");
}

// Returns a reference to one static map, so the iterator and the end it is compared with in
// FindReclaimHandler belong to the same container.
const std::map<std::string, Handler>& Handlers() {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.SpaceReclaim/get", ReclaimGet},
      {"ZELO.Storage.CGI.SpaceReclaim/set", ReclaimSet},
      {"ZELO.Storage.CGI.SpaceReclaim/schedule", ReclaimScheduleSet},
  };
  return handlers;
}

}  // namespace

Handler FindReclaimHandler(const std::string& key) {
  auto it = Handlers().find(key);
  return it == Handlers().end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
