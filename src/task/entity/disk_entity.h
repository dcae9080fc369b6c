#pragma once
// DiskEntity and DiskEntityArray: how a task names drives. Device names change across a
// restart, so the journal keeps each drive's serial number and the entity finds the drive
// again by it. The array keeps a platform string list of the drives' paths in step with the
// entities, for the platform calls that take one.
#include <json/json.h>

#include <string>
#include <vector>

#include "zelo/qlibc.h"

class DiskEntity {
 public:
  DiskEntity() = default;
  // A drive or partition device path: the drive's path and its cached serial.
  explicit DiskEntity(std::string devicePath);
  explicit DiskEntity(const char* devicePath) : DiskEntity(std::string(devicePath ? devicePath : "")) {}
  // {"serial": text}: the present drive that reports that serial ("path" is not read).
  explicit DiskEntity(const Json::Value& value);

  [[nodiscard]] bool IsValid() const { return !path.empty() && !serial.empty(); }
  // {"serial", "path"}; null when not valid.
  Json::Value ToJson() const;

  std::string path;  // whole drive, no partition number
  std::string serial;
};

class DiskEntityArray {
 public:
  DiskEntityArray() = default;
  // Each item a drive path; items that give no valid drive are logged and skipped.
  explicit DiskEntityArray(QLIBSZLIST* list);
  // As the list form; names keeps every given path, skipped ones included.
  explicit DiskEntityArray(const std::vector<std::string>& paths);
  // A JSON array of drive entities.
  explicit DiskEntityArray(const Json::Value& value);
  // Copying an invalid array changes nothing; a valid one gets its own string list.
  DiskEntityArray(const DiskEntityArray& other);
  DiskEntityArray& operator=(const DiskEntityArray& other);
  ~DiskEntityArray();

  [[nodiscard]] bool IsValid() const;
  // A JSON array of the drives; empty when not valid.
  Json::Value ToJson() const;

  std::vector<DiskEntity> entities;
  QLIBSZLIST* list = nullptr;  // owned; capacity 512
  std::vector<std::string> names;

 private:
  void AddPaths(const std::vector<std::string>& paths);
};
