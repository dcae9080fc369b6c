// Progress of an acting space and its JSON form.
#include "space_status/progress.h"

#include <initializer_list>

#include "space_lib/space_lib.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

namespace {

constexpr unsigned int kBackgroundBuild = 2;
constexpr unsigned int kExpandUnallocTask = 7;

bool IsOneOf(unsigned int value, std::initializer_list<unsigned int> values) {
  for (unsigned int v : values) {
    if (v == value) return true;
  }
  return false;
}

// The step name of a building step; false for the steps that report no progress.
bool StepNameOf(const _space_status_& status, std::string& step) {
  const unsigned int s = status.building_step;
  // Step 0 and the steps from 21 up have no name of their own, yet still count as reporting
  // progress.
  if (s == 0 || s >= 21) {
    step = "none";
  } else if (s == 1) {
    step = "disk_initialize";
  } else if (s == 2) {
    step = "disk_check";
  } else if (IsOneOf(s, {3, 4, 5, 14})) {
    step = "waiting";
  } else if (s == 13) {
    step = "finalize";
  } else if (s == 19) {
    step = "join_system";
  } else if (s == 20) {
    // Step 20 depends on the task: with task 7 it reads "waiting", with task 6
    // "raid_expand_resync".
    step = status.building_task == kExpandUnallocTask ? "waiting" : "raid_expand_resync";
  } else {
    // Steps 6 to 12 and 15 to 18 end here, and step is left unchanged.
    return false;
  }
  return true;
}

}  // namespace

Progress::Progress(const std::string& step, unsigned long long current, unsigned long long total) {
  Set(step, current, total);
}

// Replaces the step and counts but keeps the remaining time and step numbers of an earlier use;
// Clear drops those too.
void Progress::Set(const std::string& step, unsigned long long current, unsigned long long total) {
  kind_ = kCounted;
  step_ = step;
  current_ = current;
  total_ = total;
}

// The text takes precedence in ToJson over any counts set before, until Set is called again.
void Progress::SetPercent(const std::string& step, const std::string& percent) {
  kind_ = kPercentText;
  step_ = step;
  percent_ = percent;
}

void Progress::AddRemainingTime(unsigned long long time) { remaining_time_ = time; }

void Progress::AddStepInfo(unsigned int current, unsigned int total) {
  cur_step_ = current;
  total_step_ = total;
}

void Progress::Clear() { *this = Progress(); }

Json::Value Progress::ToJson() const {
  Json::Value json(Json::objectValue);
  // The cast picks JsonCpp's own 64-bit type; a plain unsigned long long can be ambiguous among
  // the Json::Value constructors.
  json["remaining_time"] = static_cast<Json::UInt64>(remaining_time_);
  json["cur_step"] = cur_step_;
  json["total_step"] = total_step_;
  json["step"] = step_;
  if (kind_ == kPercentText) {
    json["percent"] = percent_;
  } else if (step_ == "defrag") {
    // For a counted "defrag" step the two counts are files, not a share of work done, so the
    // percentage is fixed at "0" and the counts get fields of their own.
    json["percent"] = "0";
    json["defragged_files"] = static_cast<Json::UInt64>(current_);
    json["analyzed_files"] = static_cast<Json::UInt64>(total_);
  } else {
    json["percent"] = Space::ToJsonPercent(current_, total_);
  }
  return json;
}

void GetRaidBuildingProgress(const _space_status_& status, Progress& progress) {
  std::string step = "none";
  if (status.build_type == kBackgroundBuild) {
    // A background build ignores building_step: these four tasks, the ones BackgroundText names,
    // show "waiting" and the others "none".
    if (IsOneOf(status.building_task, {13, 14, 15, 22})) step = "waiting";
  } else if (!StepNameOf(status, step)) {
    // Progress is left as the caller had it. GetPoolActingStatus still returns true then, so the
    // pool shows its acting text with a default Progress.
    return;
  }
  progress.Set(step, status.current, status.total);
  progress.AddRemainingTime(status.remaining_time);
  progress.AddStepInfo(status.cur_step, status.total_steps);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
