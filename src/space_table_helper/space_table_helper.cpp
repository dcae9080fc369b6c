#include "space_table_helper/space_table_helper.h"

#include <optional>

#include "missing_space_util/missing_space_util.h"
#include "util/log.h"
#include "util/request_value.h"
#include "zelo/disk.h"
#include "zelo/partition.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kPathBuffer = 4096;
constexpr int kSerialBuffer = 32;
constexpr int kPartitionListCapacity = 128;

// The drive's serial from the platform's per-drive cache; false when the call fails.
bool ReadCachedSerial(const char* drivePath, std::string& serial) {
  char text[kSerialBuffer] = {0};
  if (ZELODiskCacheGet(drivePath, "serial", text, sizeof(text)) != 0) return false;
  serial = text;
  return true;
}

}  // namespace

bool SpaceTableHelper::GetDevSerial(const std::string& devPath, std::string& serial) {
  char drive[kPathBuffer] = {0};
  std::string found;
  // A placeholder member has an empty serial: an empty one must never identify a drive.
  if (DiskPartitionNumRemove(devPath.c_str(), drive, sizeof(drive)) < 0 || !ReadCachedSerial(drive, found) ||
      found.empty()) {
    ZLOG(LOG_ERR, "Failed to get disk serial [%s]", drive);
    return false;
  }
  serial = found;
  return true;
}

bool SpaceTableHelper::IsDiskMatch(const std::string& devPath, const RaidDevRecord& member) {
  std::string serial;
  return !member.serial.empty() && GetDevSerial(devPath, serial) && serial == member.serial;
}

namespace {

using SerialMap = std::unordered_map<std::string, std::string>;

// The map that GetDiskSerialMap shares while a SerialMapScope lives.
struct SharedSerialMap {
  int scopes = 0;
  std::optional<SerialMap> drives;
};
thread_local SharedSerialMap gShared;

SerialMap BuildDiskSerialMap() {
  SerialMap drives;
  SzListHolder partitions = HoldSzList(QLIBCSzListAlloc(kPartitionListCapacity));
  if (!partitions) {
    ZLOG(LOG_ERR, "Failed to allocate list, errno=0x%X.\n", QLIBCErrGet());
    return drives;
  }
  QLIBSZLIST* list = partitions.release();
  const int listed = PartitionPathEnum(0, &list);  // may move the list as it grows
  partitions.reset(list);
  if (listed < 0) {
    ZLOG(LOG_ERR, "Failed to enum partitions");
    return drives;
  }
  for (int i = 0; i < QLIBCSzListCount(partitions.get()); ++i) {
    const char* partition = QLIBCSzListGet(partitions.get(), i);
    char drive[kPathBuffer] = {0};
    if (DiskPartitionNumRemove(partition, drive, sizeof(drive)) < 0) {
      ZLOG(LOG_ERR, "Fail to remove partition number of [%s]", partition ? partition : "");
      continue;
    }
    std::string serial;
    if (ReadCachedSerial(drive, serial) && !serial.empty()) drives[serial] = drive;
  }
  return drives;
}

}  // namespace

SpaceTableHelper::SerialMapScope::SerialMapScope() { ++gShared.scopes; }

SpaceTableHelper::SerialMapScope::~SerialMapScope() {
  if (--gShared.scopes == 0) gShared.drives.reset();
}

std::unordered_map<std::string, std::string> SpaceTableHelper::GetDiskSerialMap() {
  if (gShared.scopes == 0) return BuildDiskSerialMap();
  if (!gShared.drives) gShared.drives = BuildDiskSerialMap();
  return *gShared.drives;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
