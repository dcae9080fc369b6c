#pragma once
// SystemPartitionJoin: joins the new drives' system partitions to the system md arrays (root
// and swap) and waits until both are in sync again. On a model whose new drives do not join
// the system arrays it does nothing and reports itself done. Whether the join began is read
// from the root array, so a resumed task does not join twice.
#include <json/json.h>

#include "task/entity/disk_entity.h"
#include "task/space_subtask.h"

class SystemPartitionJoin : public SpaceSubTask {
 public:
  SystemPartitionJoin() = default;
  explicit SystemPartitionJoin(const DiskEntityArray& drives) { Init(drives); }
  ~SystemPartitionJoin() override { RAIDSystemFree(&systemRaids_); }
  SystemPartitionJoin(const SystemPartitionJoin&) = delete;
  SystemPartitionJoin& operator=(const SystemPartitionJoin&) = delete;

  void Init(const DiskEntityArray& drives);

  [[nodiscard]] bool Start() override;
  [[nodiscard]] bool IsStarted() const override;
  [[nodiscard]] bool Wait() override;
  [[nodiscard]] bool IsDone() const override;
  [[nodiscard]] bool IsSuccess() const override;
  [[nodiscard]] bool IsValid() const override { return disks.IsValid() && (!joinNeeded_ || systemRaids_.root); }
  _space_building_step_ GetBuildStep() const override { return static_cast<_space_building_step_>(19); }
  _tag_SPACE_SUBTASK_TYPE GetSubTaskType() const override { return SPACE_SUBTASK_SYSTEM_PARTITION_JOIN; }
  [[nodiscard]] bool FromJson(const Json::Value& data) override;
  Json::Value ToJson() const override;

  DiskEntityArray disks;

 private:
  bool joinNeeded_ = false;
  _tag_raid_system_ systemRaids_{};
};
