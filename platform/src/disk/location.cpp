// Drive locations, interfaces, expansion-unit texts and drive names for messages.
#include "zelo/disk_location.h"

#include <cstdio>
#include <string>

#include "disk/drive_label.h"
#include "disk/drive_record.h"
#include "raid/world.h"
#include "world/model.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

namespace {

// Answers where a drive sits, how it is attached and what messages call it, from the drive records
// in the world. Functions given a device path find the record through DriveOfDevicePath, and the
// unknown drive is refused before any field is read. Texts leave through CopyOut, which rejects a
// null or empty buffer and cuts a text that is too long, still returning 0. The three drive names
// built from a number need no record at all.
int CopyOut(const std::string& text, char* buf, int size) {
  if (!buf || size <= 0) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::snprintf(buf, static_cast<size_t>(size), "%s", text.c_str());
  return 0;
}

// The first entry whose integer unit matches and whose name is text wins. With no such entry the
// name is built from the number, so unit 2 gives "Zelotech-EBOX-2".
std::string EboxText(int unit) {
  for (const Json::Value& ebox : zelo::sim::World()["eboxes"]) {
    if (ebox["unit"].isInt() && ebox["unit"].asInt() == unit && ebox["name"].isString()) return ebox["name"].asString();
  }
  return "Zelotech-EBOX-" + std::to_string(unit);
}

}  // namespace

int DiskGetLocation(const _tag_disk_id_* id, const char* path, unsigned int* unit, unsigned int* slot) {
  SIM_ENTER(-1);
  // The outputs are written only after the id has matched the record, so a failed call leaves the
  // caller's values as they were.
  if (!id || !unit || !slot) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* drive = zelo::sim::DriveOfDevicePath(path);
  if (!drive) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  const unsigned int driveUnit = (*drive)["unit"].asUInt();
  const unsigned int driveSlot = (*drive)["slot"].asUInt();
  // The id must be the one DiskPathParse gave for this drive.
  if (id->unit != driveUnit || id->number != driveSlot) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  *unit = driveUnit;
  *slot = driveSlot;
  return 0;
}

int ZELODiskScsiProtocolGet(const char* drive) {
  SIM_ENTER(SCSI_PROTOCOL_UNKNOWN);
  const Json::Value* record = zelo::sim::DriveOfDevicePath(drive);
  if (!record) return SCSI_PROTOCOL_UNKNOWN;
  if ((*record)["protocol"].isInt()) return (*record)["protocol"].asInt();
  // Without an integer protocol the kernel name decides: "nvme0n1" starts with "nvme" and gives
  // NVMe, while "sda" gives SATA.
  return (*record)["name"].asString().rfind("nvme", 0) == 0 ? SCSI_PROTOCOL_NVME : SCSI_PROTOCOL_SATA;
}

int ZELODiskLocateHostGet(const char* drive, char* buf, int size, int /*flags*/) {
  SIM_ENTER(-1);
  const Json::Value* record = zelo::sim::DriveOfDevicePath(drive);
  if (!record) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  const int unit = (*record)["unit"].asInt();
  // Only units from 1 up have a host text here. A record without a unit reads as 0 and is refused
  // too.
  if (unit <= 0) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  return CopyOut(EboxText(unit), buf, size);
}

int ZELODiskMailDiskNameGet(const DISK_INFO* record, char* buf, int size) {
  SIM_ENTER(-1);
  // A null record takes the same not-found path as a name the world does not hold.
  const Json::Value* drive = record ? zelo::sim::FindIn(zelo::sim::World(), "drives", "name", record->name) : nullptr;
  if (!drive) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  return CopyOut(zelo::sim::DriveLabel(*drive, true), buf, size);
}

int ZELOSpaceL10nInternalDriveNameGetByID(unsigned int number, char* buf, int size) {
  SIM_ENTER(-1);
  return CopyOut("%_DISK_% " + std::to_string(number), buf, size);
}

int ZELOSpaceL10nEboxDriveNameGetByID(unsigned int number, const char* unitName, char* buf, int size) {
  SIM_ENTER(-1);
  if (!unitName || !unitName[0]) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  return CopyOut("%_DISK_% " + std::to_string(number) + " (" + unitName + ")", buf, size);
}

int ZELOSpaceL10nCacheDriveNameGetByID(unsigned int number, int pciSlot, char* buf, int size) {
  SIM_ENTER(-1);
  // The card prefix appears only for a positive slot: slot 2 with number 1 ends in "2-1", slot 0
  // with number 1 ends in "1".
  const std::string card = pciSlot > 0 ? std::to_string(pciSlot) + "-" : "";
  return CopyOut("%_CACHE_DEVICE_% " + card + std::to_string(number), buf, size);
}

int QLIBCSupportSAS() {
  SIM_ENTER(0);
  const Json::Value& flag = zelo::sim::World()["support"]["support_sas"];
  // The type is tested before the conversion, so a missing flag or a text counts as no support.
  return flag.isIntegral() && flag.asInt() != 0 ? 1 : 0;
}
