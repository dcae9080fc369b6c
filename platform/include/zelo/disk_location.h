#pragma once
// Where a drive sits and how the platform names it: its bay, its interface, the expansion unit
// that holds it, and its names in mails and localised notifications.
//
// Choices of the stand-in (world drive fields):
// - A drive's location is its unit ("unit", 0 the unit itself) and its bay there ("slot").
// - "protocol": interface code (_scsi_disk_scsi_protocol_type); by default 3 (NVMe) for an
//   nvme drive and 1 (SATA) for any other.
// - "pci_slot": the PCIe slot of the add-in card that carries the drive; -1 when none.
// - The text of an expansion unit is the "name" of world "eboxes": [{"unit": N, "name": "..."}],
//   else "Zelotech-EBOX-<unit>".
// - Mail names are the English drive names of notify.h ("Disk 3", "Expansion Unit 1 Disk 3").
// - Localised names by id: "%_DISK_% <n>", "%_DISK_% <n> (<unit text>)", "%_CACHE_DEVICE_% <n>"
//   or, on a PCIe card, "%_CACHE_DEVICE_% <slot>-<n>".
#include "zelo/disk.h"

enum _scsi_disk_scsi_protocol_type : int {
  SCSI_PROTOCOL_UNKNOWN = 0,
  SCSI_PROTOCOL_SATA = 1,
  SCSI_PROTOCOL_SAS = 2,
  SCSI_PROTOCOL_NVME = 3,
};

// Container kinds of a drive record (DISK_INFO::container).
enum : int {
  DISK_CNR_INTERNAL = 1,
  DISK_CNR_EBOX = 2,
  DISK_CNR_CACHE_CARD = 32,
};

// The unit number and the bay of a drive: id as DiskPathParse gave it for path (a drive or
// partition device path). 0, or -1 with the platform error set (0x0D00 bad parameters or an id
// of another drive, 0x1400 a drive the unit does not have).
int DiskGetLocation(const _tag_disk_id_* id, const char* path, unsigned int* unit, unsigned int* slot);
// The interface code of a drive; 0 for a drive the unit does not have.
int ZELODiskScsiProtocolGet(const char* drive);
// The text of the expansion unit that holds the drive. 0, or -1 (0x0D00 for a drive outside
// expansion units, 0x1400 for no such drive).
int ZELODiskLocateHostGet(const char* drive, char* buf, int size, int flags);
// The drive's name in mails. 0, or -1 when the record names no drive of the unit.
int ZELODiskMailDiskNameGet(const DISK_INFO* record, char* buf, int size);
// Localised drive names by the drive's number in its container. 0, or -1 on bad parameters.
int ZELOSpaceL10nInternalDriveNameGetByID(unsigned int number, char* buf, int size);
int ZELOSpaceL10nEboxDriveNameGetByID(unsigned int number, const char* unitName, char* buf, int size);
int ZELOSpaceL10nCacheDriveNameGetByID(unsigned int number, int pciSlot, char* buf, int size);
// 1 when the model takes SAS drives (world "support"."support_sas"), else 0.
int QLIBCSupportSAS();
