#pragma once
// Disk: the drives of the unit as the management interface shows them. So far it holds what the
// space table records of a member drive: the location text of its bay and its interface name.
#include <string>

#include "zelo/disk_location.h"

namespace ZELO::QMX::STORAGE_MANAGER {

class Disk {
 public:
  // The location of the bay of a drive or partition device path: the unit number and the bay
  // number joined by "-" ("0-3"), the two numbers also through unit and slot. Empty, logged,
  // when the platform cannot place the drive; empty, silently, for a null path.
  static std::string GetDiskLocation(const char* path, unsigned int& unit, unsigned int& slot);
  static std::string GetDiskLocation(const char* path);
  // "SATA", "SAS" or "NVMe" for a platform interface code; on a model without SAS support
  // every code but NVMe reads "SATA", on one with it an unknown code reads "".
  static std::string GetDriveProtocolTypeStr(_scsi_disk_scsi_protocol_type protocol);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
