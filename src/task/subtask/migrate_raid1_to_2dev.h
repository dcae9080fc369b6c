#pragma once
// MigrateRaid1To2Dev: turns a RAID 1 md array into a two-device array with the added
// partition. It is a long step only while the array's record shows a single designed device.
#include "task/subtask/md_raid_subtask.h"

class MigrateRaid1To2Dev : public MdRaidSubTask {
 public:
  MigrateRaid1To2Dev() = default;
  MigrateRaid1To2Dev(std::shared_ptr<SpaceInfoEntity> spaceEntity, std::shared_ptr<RaidInfoEntity> raidEntity,
                     const PartitionEntity& added)
      : MdRaidSubTask(std::move(spaceEntity), std::move(raidEntity)), addedPart(added) {}

  [[nodiscard]] bool Start() override;
  [[nodiscard]] bool IsStarted() const override;
  [[nodiscard]] bool IsSuccess() const override;
  [[nodiscard]] bool IsValid() const override { return HoldsSpaceAndArray() && addedPart.IsValid(); }
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(4); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_MIGRATE_RAID1_TO_2DEV; }
  [[nodiscard]] bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;
  [[nodiscard]] bool GetDesc(std::string& text) const override;
  [[nodiscard]] bool IsOneShot() const override;

  PartitionEntity addedPart;

 protected:
  int BusyCode() const override { return 64; }
};
