#pragma once
// RaidLevelChange: sets an md array's level through its sysfs "level" attribute. Whether it
// is done is read back from the array, so an array that already has the level is skipped.
#include <json/json.h>

#include <memory>
#include <string>

#include "task/entity/raid_info_entity.h"
#include "task/space_subtask.h"

class RaidLevelChange : public SpaceSubTask {
 public:
  RaidLevelChange() = default;
  RaidLevelChange(std::shared_ptr<RaidInfoEntity> raidEntity, _tag_raid_type_ type);

  [[nodiscard]] bool Start() override;
  [[nodiscard]] bool IsStarted() const override { return started_; }
  [[nodiscard]] bool Wait() override { return true; }
  [[nodiscard]] bool IsDone() const override { return IsSuccess(); }
  [[nodiscard]] bool IsSuccess() const override;
  [[nodiscard]] bool IsValid() const override { return raid && raid->HoldsArray() && !levelName.empty(); }
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(5); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_RAID_LEVEL_CHANGE; }
  [[nodiscard]] bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;
  [[nodiscard]] bool GetDesc(std::string& text) const override;

  std::shared_ptr<RaidInfoEntity> raid;
  std::string levelName;

 private:
  bool started_ = false;
};
