// The weekly reclamation schedule and the delay, evaluated for one moment in local time.
#include <ctime>
#include <cerrno>
#include <cstring>
#include <string>

#include "space_reclaim_lib/space_reclaim_lib.h"
#include "util/json_read.h"
#include "util/log.h"

namespace ZELO::QMX::STORAGE_MANAGER {

// Decides whether reclaiming may run at one fixed moment. The constructor takes the delay and the
// hour table from the settings document; GetCurrentRunnable checks the delay first and, with none
// in force, turns the moment into a local weekday and hour for GetScheduleSlotRunnable to look up.
// A false return leaves the output arguments untouched.
ReclaimSchedule::ReclaimSchedule(const Json::Value& config, long time) : time_(static_cast<time_t>(time)) {
  const Json::Value* delay = JsonMember(config, "delay_end_time");
  // A missing or non-integer value keeps the default of -1, which counts as no delay.
  if (delay && delay->isInt64()) delayEndTime_ = delay->asInt64();
  std::string option;
  JsonRead(config, "run_time_option", option);
  if (option == "run_setting_time") {
    JsonRead(config, "schedule_table", table_);
  } else {
    table_.assign(kTableLength, '1');  // every hour is allowed, whatever the table says
  }
}

bool ReclaimSchedule::GetScheduleSlotRunnable(int day, int hour, bool& runnable) const {
  if (day < 0 || day > 6 || hour < 0 || hour > 23) {
    ZLOG(LOG_ERR, "Invalid arguments");
    return false;
  }
  const size_t index = static_cast<size_t>(day * 24 + hour);
  // Saturday 23:00 gives 6 * 24 + 23 = 167, the last of 168 characters. A table too short for the
  // index yields '\0', which the next check rejects, so a damaged table is an error and not a
  // closed hour.
  const char slot = index < table_.size() ? table_[index] : '\0';
  if (slot != '0' && slot != '1') {
    ZLOG(LOG_ERR, "Invalid arguments");
    return false;
  }
  runnable = slot == '1';
  return true;
}

bool ReclaimSchedule::GetCurrentRunnable(bool& runnable, int& reason) const {
  // The end is exclusive: with an end of 1000, moment 999 is delayed and moment 1000 already
  // follows the table.
  if (delayEndTime_ > 0 && static_cast<long long>(time_) < delayEndTime_) {
    runnable = false;
    reason = RECLAIM_REASON_DELAYED;
    return true;
  }
  struct tm local{};
  if (!localtime_r(&time_, &local)) {
    ZLOG(LOG_ERR, "Failed to get local time, error=(%s)", std::strerror(errno));
    return false;
  }
  if (!GetScheduleSlotRunnable(local.tm_wday, local.tm_hour, runnable)) {
    ZLOG(LOG_ERR, "Failed to get shcedule slot by hour");
    return false;
  }
  reason = runnable ? RECLAIM_REASON_SLOT_ENABLE : RECLAIM_REASON_SLOT_DISABLE;
  return true;
}

bool ReclaimSchedule::TimeToLocalDateString(const long& time, std::string& text) {
  const time_t moment = static_cast<time_t>(time);
  struct tm local{};
  if (!localtime_r(&moment, &local)) {
    ZLOG(LOG_ERR, "Failed to get localtime, error=(%s)", std::strerror(errno));
    return false;
  }
  char buffer[64] = {};  // asctime_r needs 26; a year past 9999 needs more
  // tm_year counts from 1900, so 8099 is the year 9999. The range is tested first because
  // asctime_r is not told the buffer's size.
  if (local.tm_year > 8099 || local.tm_year < -1900 || !asctime_r(&local, buffer)) {
    ZLOG(LOG_ERR, "Failed to get local time string, error=(%s)", std::strerror(errno));
    return false;
  }
  text = buffer;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return true;
}

std::string ReclaimSchedule::GetReasonString(int code) {
  switch (code) {
    case RECLAIM_REASON_NONE: return "none";
    case RECLAIM_REASON_SLOT_ENABLE: return "schedule time slot enable";
    case RECLAIM_REASON_SLOT_DISABLE: return "schedule time slot disable";
    case RECLAIM_REASON_DELAYED: return "task is delayed";
    case RECLAIM_REASON_CONFLICT: return "schedule conflict with resume/pause";
    default: return "Unknown code " + std::to_string(code);
  }
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
