#pragma once
// SpaceCondition::Progress: how far the operation running on a space has got — the name of its
// step and either a pair of counts (done of total) or a ready-made percentage text, with the
// remaining time and a step counter. Every status mapping carries one; a space that is not
// acting carries the cleared progress.
#include <json/json.h>

#include <cstdint>
#include <string>

#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

class Progress {
 public:
  Progress() = default;
  Progress(const std::string& step, unsigned long long current, unsigned long long total);

  // A counted step: the percentage follows from current and total. A percent text set earlier
  // is kept but no longer shown.
  void Set(const std::string& step, unsigned long long current, unsigned long long total);
  // A step whose percent text is shown as it is; the counts stay.
  void SetPercent(const std::string& step, const std::string& percent);
  // Both replace what was there.
  void AddRemainingTime(unsigned long long time);
  void AddStepInfo(unsigned int current, unsigned int total);
  void Clear();

  // {"remaining_time", "cur_step", "total_step", "step", "percent"}; a counted "defrag" step
  // shows percent "0" with "defragged_files" and "analyzed_files" instead.
  Json::Value ToJson() const;

  const std::string& GetStep() const { return step_; }

 private:
  enum Kind : int32_t {
    kCounted = 0,
    kPercentText = 1,
  };

  int32_t kind_ = kCounted;
  std::string step_ = "none";
  uint64_t total_ = 0;
  uint64_t current_ = 0;
  uint64_t remaining_time_ = 0;
  uint32_t cur_step_ = 0;
  uint32_t total_step_ = 0;
  std::string percent_ = "-1";
};

// Fills progress from the platform's status record of a pool or SSD cache while a RAID-level
// operation runs; leaves it exactly as it was for the building steps that report no progress
// (6 to 12, 15 to 18).
void GetRaidBuildingProgress(const _space_status_& status, Progress& progress);

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
