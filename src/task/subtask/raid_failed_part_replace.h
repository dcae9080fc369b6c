#pragma once
// RaidFailedPartReplace: marks the replaced member failed (unless it already failed or left
// the array), then adds the new partition and waits for the rebuild.
#include "task/subtask/raid_disk_replace.h"

class RaidFailedPartReplace : public RaidDiskReplace {
 public:
  RaidFailedPartReplace() = default;
  RaidFailedPartReplace(std::shared_ptr<SpaceInfoEntity> spaceEntity, std::shared_ptr<RaidInfoEntity> raidEntity,
                        const PartitionEntity& replaced, const PartitionEntity& added)
      : RaidDiskReplace(std::move(spaceEntity), std::move(raidEntity), replaced, added) {}

  [[nodiscard]] bool Start() override;
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(4); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_RAID_FAILED_PART_REPLACE; }
  [[nodiscard]] bool GetDesc(std::string& text) const override { return Describe("replace failed", text); }
};
