#pragma once
// DiskInit: initialises and partitions the new drives of a task while it is being built, so
// the planner can decide the md RAID steps from the partitions it yields. Rebuilt from the
// journal ("disks_inited" true) it only asks for the partition plan again and never
// initialises the drives a second time.
#include <json/json.h>

#include <memory>

#include "task/entity/disk_entity.h"
#include "task/entity/space_info_entity.h"
#include "task/space_subtask.h"
#include "zelo/disk_init.h"

class DiskInit : public SpaceSubTask {
 public:
  DiskInit() = default;
  DiskInit(std::shared_ptr<SpaceInfoEntity> spaceEntity, const DiskEntityArray& drives) {
    (void)Init(std::move(spaceEntity), drives);  // IsValid() tells a failed Init
  }
  ~DiskInit() override { ZELOSpacePartitionListFree(partitionList); }
  DiskInit(const DiskInit&) = delete;
  DiskInit& operator=(const DiskInit&) = delete;

  [[nodiscard]] bool Init(std::shared_ptr<SpaceInfoEntity> spaceEntity, const DiskEntityArray& drives);

  [[nodiscard]] bool Start() override;
  [[nodiscard]] bool IsStarted() const override { return started_; }
  [[nodiscard]] bool Wait() override { return true; }
  [[nodiscard]] bool IsDone() const override { return IsValid() && IsStarted(); }
  [[nodiscard]] bool IsSuccess() const override { return IsDone(); }
  [[nodiscard]] bool IsValid() const override { return space && disks.IsValid() && partitionList; }
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(1); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_DISK_INIT; }
  [[nodiscard]] bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;

  bool disksInited = false;
  std::shared_ptr<SpaceInfoEntity> space;
  DiskEntityArray disks;
  // The new drives' partitions as the platform laid them out (owned); the planner reads it.
  _space_partition_list_* partitionList = nullptr;

 private:
  bool started_ = false;
};
