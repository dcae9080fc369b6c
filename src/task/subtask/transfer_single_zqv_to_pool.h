#pragma once
// TransferSingleZQVToPool: converts a single-volume hybrid-RAID space into a storage pool.
// It keeps no run state: the volume's space record tells whether the conversion happened
// (the volume then sits in a pool), so a completed conversion is never repeated.
#include <json/json.h>

#include <string>

#include "task/space_subtask.h"

class TransferSingleZQVToPool : public SpaceSubTask {
 public:
  TransferSingleZQVToPool() = default;
  explicit TransferSingleZQVToPool(const std::string& path) : volumePath(path) {}

  [[nodiscard]] bool Start() override;
  [[nodiscard]] bool IsStarted() const override;
  [[nodiscard]] bool Wait() override { return true; }
  [[nodiscard]] bool IsDone() const override { return IsValid() && IsStarted(); }
  [[nodiscard]] bool IsSuccess() const override;
  [[nodiscard]] bool IsValid() const override { return !volumePath.empty(); }
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(5); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_TRANSFER_ZQV_TO_POOL; }
  [[nodiscard]] bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;
  [[nodiscard]] bool GetDesc(std::string& text) const override;

  std::string volumePath;
};
