#pragma once
// ExpandFsUnallocated: grows a volume's file system over the unallocated part of its device.
// A failed growth is logged and does not stop the task.
#include <json/json.h>

#include <string>

#include "task/space_subtask.h"

class ExpandFsUnallocated : public SpaceSubTask {
 public:
  ExpandFsUnallocated() = default;
  explicit ExpandFsUnallocated(const std::string& path) : volumePath(path) {}

  [[nodiscard]] bool Start() override;
  [[nodiscard]] bool IsStarted() const override { return started_; }
  [[nodiscard]] bool Wait() override { return true; }
  [[nodiscard]] bool IsDone() const override { return started_; }
  [[nodiscard]] bool IsSuccess() const override { return true; }
  [[nodiscard]] bool IsValid() const override { return !volumePath.empty(); }
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(7); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_EXPAND_FS_UNALLOCATED; }
  [[nodiscard]] bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;

  std::string volumePath;

 private:
  bool started_ = false;
};

// The journal data of the volume-path sub-tasks: {"volume_path": text}.
[[nodiscard]] bool ReadVolumePath(const Json::Value& data, std::string& path);
Json::Value VolumePathJson(const std::string& path);
