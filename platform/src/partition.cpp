#include "zelo/partition.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "world_model.h"
#include "zelo/sim.h"

namespace {

bool IsDevicePath(const char* path) { return path && std::string(path).rfind("/dev/", 0) == 0 && path[5] != '\0'; }

// What follows the drive's name in a device path ("5" of "/dev/sda5", "p3" of nvme0n1p3).
std::string PartitionSuffix(const std::string& path) {
  return path.substr(5 + zelo::sim::DriveNameOf(path).size());
}

}  // namespace

int PartitionLayoutGet(int* version) {
  SIM_ENTER(-1);
  if (!version) return -1;
  *version = zelo::sim::World()["unit"].get("partition_layout", 8).asInt();
  return 0;
}

int ZELOStorageDiskPartitionNumGet(const char* path) {
  SIM_ENTER(-1);
  if (!IsDevicePath(path)) return -1;
  std::string suffix = PartitionSuffix(path);
  if (!suffix.empty() && suffix[0] == 'p') suffix.erase(0, 1);
  if (suffix.empty()) return 0;
  if (suffix.size() > 6) return -1;
  for (char c : suffix) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  }
  return std::stoi(suffix);
}

int DiskPartitionNumRemove(const char* path, char* buf, int size) {
  SIM_ENTER(-1);
  if (!IsDevicePath(path) || !buf || size <= 0) return -1;
  std::snprintf(buf, static_cast<size_t>(size), "/dev/%s", zelo::sim::DriveNameOf(path).c_str());
  return 0;
}

int ZELODiskDevicePartitionPathGet(const char* drivePath, int number, char* buf, int size) {
  SIM_ENTER(-1);
  if (!IsDevicePath(drivePath) || number <= 0 || !buf || size <= 0) return -1;
  const std::string path = drivePath;
  if (!PartitionSuffix(path).empty()) return -1;  // not a whole drive
  const std::string name = zelo::sim::DriveNameOf(path);
  if (!zelo::sim::FindIn(zelo::sim::World(), "drives", "name", name)) return -1;
  // nvme0n1 and mmcblk0 end in a digit: their partitions read nvme0n1p5.
  const char* separator = std::isdigit(static_cast<unsigned char>(path.back())) ? "p" : "";
  std::snprintf(buf, static_cast<size_t>(size), "%s%s%d", path.c_str(), separator, number);
  return 0;
}
