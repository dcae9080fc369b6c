// Drive names from device paths (see disk_name.h).
#include "zelo/disk.h"

#include <cstring>
#include <string>

#include "world/model.h"
#include "zelo/sim.h"

const char* ZELODiskDevPrefixSkip(const char* path) {
  SIM_ENTER(nullptr);
  if (!path) return nullptr;
  return std::strncmp(path, "/dev/", 5) == 0 ? path + 5 : path;
}

int DiskPartitionNumRemove(const char* name, char* buf, size_t size) {
  SIM_ENTER(-1);
  if (!name || !*name || !buf) return -1;
  // Only the number goes: "/dev/sda5" gives "/dev/sda", "sda5" gives "sda".
  const std::string prefix = std::string(name).rfind("/dev/", 0) == 0 ? "/dev/" : "";
  const std::string bare = zelo::sim::DriveNameOf(name);
  const std::string drive = prefix + bare;
  if (bare.empty() || drive.size() >= size) return -1;
  std::memcpy(buf, drive.c_str(), drive.size() + 1);
  return 0;
}
