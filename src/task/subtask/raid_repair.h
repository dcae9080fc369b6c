#pragma once
// RaidRepair: adds partitions to a degraded md array and waits for its rebuild. With fast
// repair (set by the planner, never journaled) a parity array is prepared for it first and
// the platform's hint feeding starts after the addition.
#include "task/subtask/md_raid_subtask.h"

class RaidRepair : public RaidPartitionsSubTask {
 public:
  RaidRepair() = default;
  RaidRepair(std::shared_ptr<SpaceInfoEntity> spaceEntity, std::shared_ptr<RaidInfoEntity> raidEntity,
             const PartitionEntityArray& parts)
      : RaidPartitionsSubTask(std::move(spaceEntity), std::move(raidEntity), parts) {}

  [[nodiscard]] bool Start() override;
  [[nodiscard]] bool IsSuccess() const override { return IsValid() && AllPartitionsNormal(LOG_ERR); }
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(4); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_RAID_REPAIR; }
  [[nodiscard]] bool GetDesc(std::string& text) const override { return Describe("repair", text); }

  bool fastRepair = false;

 protected:
  int BusyCode() const override { return 64; }

 private:
  // Read-modify-write off and its file removed, requested-resync hints on when asked;
  // hintsChanged tells whether the hints were switched on by this call.
  [[nodiscard]] bool PrepareFastRepair(int& hintsChanged) const;
};
