#pragma once
// ExpandRaidUnallocated: grows the space's md arrays into the unallocated room of their
// partitions and waits for them. It journals the arrays it set growing: after a restart an
// array of that list that still grows keeps the step started, so the growth is not asked for
// again and the wait goes on.
#include <json/json.h>

#include <memory>
#include <vector>

#include "task/entity/raid_info_entity.h"
#include "task/entity/space_info_entity.h"
#include "task/space_subtask.h"

class ExpandRaidUnallocated : public SpaceSubTask {
 public:
  ExpandRaidUnallocated() = default;
  explicit ExpandRaidUnallocated(const std::string& spaceUuid) : space(std::make_shared<SpaceInfoEntity>(spaceUuid)) {}

  [[nodiscard]] bool Start() override;
  [[nodiscard]] bool IsStarted() const override;
  [[nodiscard]] bool Wait() override;
  [[nodiscard]] bool IsDone() const override;
  [[nodiscard]] bool IsSuccess() const override;
  [[nodiscard]] bool IsValid() const override { return space && space->space; }
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(20); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_EXPAND_RAID_UNALLOCATED; }
  [[nodiscard]] bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;

  std::shared_ptr<SpaceInfoEntity> space;
  std::vector<std::shared_ptr<RaidInfoEntity>> raidList;

 private:
  // An array of the list that holds a record still reports the growth code.
  [[nodiscard]] bool AnyGrowing() const;

  bool started_ = false;
};
