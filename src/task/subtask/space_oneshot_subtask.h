#pragma once
// SpaceOneShotSubTask: what the one-shot growth steps on a whole space share (the LVM layer,
// the virtual spaces, the child volume): a space read by UUID and a started flag that is set
// once Start() got its work done. The flag is not journaled, so a step that was still waiting
// when its process ended runs its Start() again after a restart.
#include <json/json.h>

#include <memory>
#include <string>

#include "task/entity/space_info_entity.h"
#include "task/space_subtask.h"

class SpaceOneShotSubTask : public SpaceSubTask {
 public:
  [[nodiscard]] bool IsStarted() const override { return started_; }
  [[nodiscard]] bool Wait() override { return true; }
  [[nodiscard]] bool IsDone() const override { return IsValid() && IsStarted(); }
  [[nodiscard]] bool IsSuccess() const override { return true; }
  [[nodiscard]] bool IsValid() const override { return space && space->space; }
  [[nodiscard]] bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;

  std::shared_ptr<SpaceInfoEntity> space;

 protected:
  SpaceOneShotSubTask() = default;
  explicit SpaceOneShotSubTask(const std::string& spaceUuid) : space(std::make_shared<SpaceInfoEntity>(spaceUuid)) {}
  const char* SpacePath() const { return space->space->space_path; }

  bool started_ = false;
};
