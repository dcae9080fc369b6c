#pragma once
// RaidCreateToExpand: extends a hybrid-RAID space by a new md array on new partitions. It is
// started once its partitions belong to any md array of the system and done once they belong
// to an array of its space, so a restart never creates the array twice.
#include <json/json.h>

#include <memory>
#include <string>

#include "task/entity/partition_entity.h"
#include "task/entity/space_info_entity.h"
#include "task/space_subtask.h"

class RaidCreateToExpand : public SpaceSubTask {
 public:
  RaidCreateToExpand() = default;
  RaidCreateToExpand(std::shared_ptr<SpaceInfoEntity> spaceEntity, _tag_raid_type_ type,
                     const PartitionEntityArray& parts)
      : space(std::move(spaceEntity)), partitions(parts), raidType(type) {}

  [[nodiscard]] bool Start() override;
  [[nodiscard]] bool IsStarted() const override;
  [[nodiscard]] bool Wait() override { return true; }
  [[nodiscard]] bool IsDone() const override;
  [[nodiscard]] bool IsSuccess() const override { return IsDone(); }
  [[nodiscard]] bool IsValid() const override { return space && space->space && partitions.IsValid() && raidType >= 1; }
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(3); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_RAID_CREATE_TO_EXPAND; }
  [[nodiscard]] bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;
  [[nodiscard]] bool GetDesc(std::string& text) const override;

  std::shared_ptr<SpaceInfoEntity> space;
  PartitionEntityArray partitions;
  int raidType = 0;  // _tag_raid_type_

 private:
  // Every partition is a member (in any state) of some array of the list; the first that is
  // not is logged.
  [[nodiscard]] bool AllPartitionsIn(const _tag_raid_info_* arrays) const;
};
