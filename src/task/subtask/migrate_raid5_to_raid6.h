#pragma once
// MigrateRaid5ToRaid6: migrates a RAID 5 md array to RAID 6 with added partitions and waits
// for the reshape; it succeeded once the array reads RAID 6 with the partitions normal.
#include "task/subtask/md_raid_subtask.h"

class MigrateRaid5ToRaid6 : public RaidPartitionsSubTask {
 public:
  MigrateRaid5ToRaid6() = default;
  MigrateRaid5ToRaid6(std::shared_ptr<SpaceInfoEntity> spaceEntity, std::shared_ptr<RaidInfoEntity> raidEntity,
                      const PartitionEntityArray& parts)
      : RaidPartitionsSubTask(std::move(spaceEntity), std::move(raidEntity), parts) {}

  [[nodiscard]] bool Start() override;
  [[nodiscard]] bool IsSuccess() const override;
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(4); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_MIGRATE_RAID5_TO_RAID6; }
  [[nodiscard]] bool GetDesc(std::string& text) const override { return Describe("migrate to raid6 for", text); }

 protected:
  int BusyCode() const override { return 4; }
};
