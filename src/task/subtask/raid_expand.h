#pragma once
// RaidExpand: adds partitions to an md array, raises its device count by their number and
// waits for the rebuild (RAID 1) or reshape (other levels).
#include "task/subtask/md_raid_subtask.h"

class RaidExpand : public RaidPartitionsSubTask {
 public:
  RaidExpand() = default;
  RaidExpand(std::shared_ptr<SpaceInfoEntity> spaceEntity, std::shared_ptr<RaidInfoEntity> raidEntity,
             const PartitionEntityArray& parts)
      : RaidPartitionsSubTask(std::move(spaceEntity), std::move(raidEntity), parts) {}

  // Adds the partitions not yet in the array (a resumed step may have added them before its
  // process died) and raises the device count.
  [[nodiscard]] bool Start() override;
  // The device count was raised: every partition is an active member, not a spare.
  [[nodiscard]] bool IsStarted() const override;
  // A step resumed after its start settles the array (sysfs policy, space map) first, in case
  // the process that started it died before it did.
  [[nodiscard]] bool Wait() override;
  [[nodiscard]] bool IsSuccess() const override { return IsValid() && AllPartitionsNormal(LOG_ERR); }
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(5); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_RAID_EXPAND; }
  [[nodiscard]] bool GetDesc(std::string& text) const override { return Describe("expand", text); }

 protected:
  int BusyCode() const override { return raid->raid->level == RAID_TYPE_1 ? 64 : 4; }

 private:
  void Settle() const;
  bool startedHere_ = false;
};
