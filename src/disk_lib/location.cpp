/*
 * Turns device paths into the short texts used to identify a drive: its place as "unit-slot", its
 * name without "/dev/", and its protocol. A place is found in two steps, parsing the path and then
 * asking for the location of the parsed result; an empty text reports failure of either. The
 * enumeration builds on that lookup and gathers the places of all listed drives in a set.
 */
#include "disk_lib/disk_lib.h"

#include <cstring>
#include <memory>

#include "util/log.h"

namespace ZELO::QMX::STORAGE_MANAGER {

std::string Disk::GetDiskLocation(const char* path, unsigned int& unit, unsigned int& slot) {
  if (!path) return std::string();
  _tag_disk_id_ parsed{};
  if (DiskPathParse(path, &parsed) < 0) {
    ZLOG(LOG_ERR, "Fail to get disk info, errno=0x%X", QLIBCErrGet());
    return std::string();
  }
  if (DiskGetLocation(&parsed, path, &unit, &slot) < 0) {
    ZLOG(LOG_ERR, "Fail to get the disk location, errno=0x%X", QLIBCErrGet());
    return std::string();
  }
  // Unit 1, slot 3 gives "1-3". The numbers also go back through the references, and are
  // meaningful only when this text is not empty.
  return std::to_string(unit) + "-" + std::to_string(slot);
}

std::string Disk::GetDiskLocation(const char* path) {
  unsigned int unit = 0;
  unsigned int slot = 0;
  return GetDiskLocation(path, unit, slot);
}

bool Disk::DiskLocationEnum(std::set<std::string>& locations) {
  const unsigned int kinds = DISK_KIND_BAY | DISK_KIND_EBOX | 0x08 | DISK_KIND_CACHE;
  _tag_disk_info_list_* raw = nullptr;
  if (DiskInfoEnum(&kinds, &raw) < 0) {
    ZLOG(LOG_ERR, "Failed to enum disks:errno=0x%X", QLIBCErrGet());
    DiskInfoEnumFree(raw);
    return false;
  }
  std::unique_ptr<_tag_disk_info_list_, decltype(&DiskInfoEnumFree)> drives(raw, &DiskInfoEnumFree);
  for (const _tag_disk_info_list_* node = drives.get(); node; node = node->next) {
    if (!node->disk) {
      ZLOG(LOG_ERR, "Disk is NULL");
      continue;
    }
    std::string location = GetDiskLocation(node->disk->dev_path);
    // Adds to what the set already holds. A drive without a place is skipped, and the result is
    // still true.
    if (!location.empty()) locations.insert(location);
  }
  return true;
}

std::string Disk::ToJsonDiskID(const char* devicePath) {
  if (!devicePath) return std::string();
  const char* id = std::strncmp(devicePath, "/dev/", 5) == 0 ? devicePath + 5 : devicePath;
  // The name is cut to 63 characters.
  return std::string(id).substr(0, 63);
}

std::string Disk::GetDriveProtocolTypeStr(_scsi_disk_scsi_protocol_type protocol) {
  // Without SAS support every protocol but NVMe is reported as "SATA", so the empty text for an
  // unknown one occurs only with SAS support.
  if (QLIBCSupportSAS() == 0) return protocol == SCSI_PROTOCOL_NVME ? "NVMe" : "SATA";
  switch (protocol) {
    case SCSI_PROTOCOL_SATA: return "SATA";
    case SCSI_PROTOCOL_SAS: return "SAS";
    case SCSI_PROTOCOL_NVME: return "NVMe";
    default: return std::string();
  }
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
