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

  bool Start() override;
  bool IsStarted() const override;
  bool Wait() override { return true; }
  bool IsDone() const override { return IsValid() && IsStarted(); }
  bool IsSuccess() const override;
  bool IsValid() const override { return !volumePath.empty(); }
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(5); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_TRANSFER_ZQV_TO_POOL; }
  bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;
  bool GetDesc(std::string& text) const override;

  std::string volumePath;
};
