#pragma once
// PartitionEntity and PartitionEntityArray: how a task names partitions. The journal keeps
// the partition number and the drive (by serial); the path is rebuilt from the drive's
// current device path, so a partition is found again after its drive was renamed.
#include <json/json.h>

#include <string>
#include <vector>

#include "task/entity/disk_entity.h"
#include "zelo/qlibc.h"

class PartitionEntity {
 public:
  PartitionEntity() = default;
  explicit PartitionEntity(const std::string& partitionPath);
  explicit PartitionEntity(const char* partitionPath) : PartitionEntity(std::string(partitionPath ? partitionPath : "")) {}
  // {"part_no": integer, "disk": drive entity}; anything else gives the default entity.
  explicit PartitionEntity(const Json::Value& value);

  [[nodiscard]] bool IsValid() const;
  // {"part_no", "disk"}; null when not valid.
  Json::Value ToJson() const;

  int partNo = -1;
  std::string path;
  DiskEntity disk;

 private:
  void RebuildPath();
};

class PartitionEntityArray {
 public:
  PartitionEntityArray() = default;
  // Each item a partition path; items that give no valid partition are logged and skipped.
  explicit PartitionEntityArray(QLIBSZLIST* list);
  // A JSON array of partition entities.
  explicit PartitionEntityArray(const Json::Value& value);
  // Copying an invalid array changes nothing; a valid one makes an equal, independent copy.
  PartitionEntityArray(const PartitionEntityArray& other);
  PartitionEntityArray& operator=(const PartitionEntityArray& other);
  ~PartitionEntityArray();

  // True when the string list exists (made now when missing).
  [[nodiscard]] bool AllocPartList();
  [[nodiscard]] bool IsValid() const;
  // A JSON array of the partitions; empty when not valid.
  Json::Value ToJson() const;

  std::vector<PartitionEntity> entities;
  QLIBSZLIST* list = nullptr;  // owned; capacity 512
};
