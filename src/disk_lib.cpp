/*
 * Turns a device path into the text of its bay and a protocol code into its display name. A path
 * is first parsed into a disk id, and the location lookup then needs both that id and the path.
 */
#include "disk_lib.h"

#include "util/log.h"

namespace ZELO::QMX::STORAGE_MANAGER {

std::string Disk::GetDiskLocation(const char* path, unsigned int& unit, unsigned int& slot) {
  if (!path) return std::string();
  _tag_disk_id_ parsed{};
  if (DiskPathParse(path, &parsed) < 0) {
    ZLOG(LOG_ERR, "Fail to get disk info, errno=0x%X", QLIBCErrGet());
    return std::string();
  }
  // The caller's unit and slot go straight to this call, so a null or unparsable path leaves them
  // unchanged.
  if (DiskGetLocation(&parsed, path, &unit, &slot) < 0) {
    ZLOG(LOG_ERR, "Fail to get the disk location, errno=0x%X", QLIBCErrGet());
    return std::string();
  }
  return std::to_string(unit) + "-" + std::to_string(slot);
}

std::string Disk::GetDiskLocation(const char* path) {
  unsigned int unit = 0;
  unsigned int slot = 0;
  return GetDiskLocation(path, unit, slot);
}

std::string Disk::GetDriveProtocolTypeStr(_scsi_disk_scsi_protocol_type protocol) {
  if (QLIBCSupportSAS() == 0) return protocol == SCSI_PROTOCOL_NVME ? "NVMe" : "SATA";
  switch (protocol) {
    case SCSI_PROTOCOL_SATA: return "SATA";
    case SCSI_PROTOCOL_SAS: return "SAS";
    case SCSI_PROTOCOL_NVME: return "NVMe";
    default: return std::string();
  }
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
