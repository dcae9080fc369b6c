#pragma once
// RaidDiskReplace: puts a new partition in the place of a member of an md array and waits for
// the rebuild. A member that is still normal is copied by an md replace; one that failed or
// left the array is made up for by adding the new partition.
#include "task/subtask/md_raid_subtask.h"

class RaidDiskReplace : public MdRaidSubTask {
 public:
  RaidDiskReplace() = default;
  RaidDiskReplace(std::shared_ptr<SpaceInfoEntity> spaceEntity, std::shared_ptr<RaidInfoEntity> raidEntity,
                  const PartitionEntity& replaced, const PartitionEntity& added)
      : MdRaidSubTask(std::move(spaceEntity), std::move(raidEntity)), replacedPart(replaced), newPart(added) {}

  [[nodiscard]] bool Start() override;
  [[nodiscard]] bool IsStarted() const override;
  [[nodiscard]] bool IsSuccess() const override;
  [[nodiscard]] bool IsValid() const override;
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(4); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_RAID_DISK_REPLACE; }
  [[nodiscard]] bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;
  [[nodiscard]] bool GetDesc(std::string& text) const override { return Describe("replace", text); }

  // The member to be replaced is still normal, so md can copy it.
  [[nodiscard]] bool CanDoRepalce() const;
  // Records the new partition in the space's metadata block.
  [[nodiscard]] bool UpdateZeloBlock();

  PartitionEntity replacedPart;
  PartitionEntity newPart;

 protected:
  int BusyCode() const override { return 64; }
  // Adds the new partition to the array ("out of memory" when no list can be made).
  [[nodiscard]] bool AddNewPart() const;
  // "<action> (replaced) in (md) with (new)".
  [[nodiscard]] bool Describe(const char* action, std::string& text) const;
};
