#pragma once
// What the md RAID sub-tasks share. They keep no run state: whether their action has begun
// and whether the array is still busy with it is read from the array each time, so a task
// resumed after a restart neither repeats a started action nor skips its wait.
//
// MdRaidSubTask: a space and an md array; the rebuild wait and the done test (started, and
// the array no longer reports the class's busy code).
// RaidPartitionsSubTask: adds a partition array (RaidRepair, RaidExpand, MigrateRaid5ToRaid6).
#include <json/json.h>
#include <syslog.h>

#include <memory>
#include <string>

#include "task/entity/partition_entity.h"
#include "task/entity/raid_info_entity.h"
#include "task/entity/space_info_entity.h"
#include "task/space_subtask.h"

class MdRaidSubTask : public SpaceSubTask {
 public:
  [[nodiscard]] bool Wait() override;
  [[nodiscard]] bool IsDone() const override;
  [[nodiscard]] bool IsOneShot() const override { return false; }

  std::shared_ptr<SpaceInfoEntity> space;
  std::shared_ptr<RaidInfoEntity> raid;

 protected:
  MdRaidSubTask() = default;
  MdRaidSubTask(std::shared_ptr<SpaceInfoEntity> spaceEntity, std::shared_ptr<RaidInfoEntity> raidEntity)
      : space(std::move(spaceEntity)), raid(std::move(raidEntity)) {}

  // The sync code the array reports while this action runs.
  virtual int BusyCode() const = 0;
  // The space holds a record and the array entity an array.
  [[nodiscard]] bool HoldsSpaceAndArray() const;
  const std::string& MdPath() const { return raid->devPath; }
  const char* SpacePath() const { return space->space->space_path; }
  // "space_info" present and "raid_info" an object.
  [[nodiscard]] static bool HasSpaceAndRaid(const Json::Value& data);
  void ReadSpaceAndRaid(const Json::Value& data);
  Json::Value SpaceAndRaidJson() const;
  // ZELOSpaceRAIDAddDisk of the partitions, logged on failure.
  [[nodiscard]] bool AddToArray(const QLIBSZLIST* partitions) const;
  // Re-reads the array; false when the entity is left without a record.
  [[nodiscard]] bool RefreshArray() const;
};

class RaidPartitionsSubTask : public MdRaidSubTask {
 public:
  [[nodiscard]] bool IsStarted() const override;
  [[nodiscard]] bool IsValid() const override;
  [[nodiscard]] bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;

  PartitionEntityArray partitions;

 protected:
  RaidPartitionsSubTask() = default;
  RaidPartitionsSubTask(std::shared_ptr<SpaceInfoEntity> spaceEntity, std::shared_ptr<RaidInfoEntity> raidEntity,
                        const PartitionEntityArray& parts)
      : MdRaidSubTask(std::move(spaceEntity), std::move(raidEntity)), partitions(parts) {}

  // Every partition a normal member; the first that is not is logged at priority.
  [[nodiscard]] bool AllPartitionsNormal(int priority) const;
  // "<action> (md) with (partitions)".
  [[nodiscard]] bool Describe(const char* action, std::string& text) const;
};
