#pragma once
// Drives, expansion units and per-drive facts.
//
// World grain, key "drives": [{"name": "sda", "slot": 1, "unit": 0, "serial": "...",
//   "model": "...", "size": bytes, "sector": 512, "ssd": false, "state": "normal",
//   "smart": "normal", "temperature": 31, "partitions": [...]}]

// 1 when the model supports expansion units (world "support"."support_ebox").
int SupportEBox();

// ---- drive records and drive queries ----
// Drives are named by their kernel name ("sda") or by their device path ("/dev/sda"); any
// other text names no drive.
//
// Port types, world drive "port" when set, else 1 for a drive of the unit ("unit" 0) and 3
// for a drive of an expansion unit:
//   0 no such drive, 1 internal SATA/SAS bay, 3 expansion unit, 4 NVMe slot, 5 USB,
//   6 eSATA, 7 M.2 SATA card (a cache-only slot)
enum : int {
  DISK_PORT_NONE = 0,
  DISK_PORT_INTERNAL = 1,
  DISK_PORT_EBOX = 3,
  DISK_PORT_NVME = 4,
  DISK_PORT_USB = 5,
  DISK_PORT_ESATA = 6,
  DISK_PORT_CACHE_CARD = 7,
};
int ZELODiskPortCheck(const char* drive);

// The device path of the drive in bay slot of unit (unit 0 the unit itself). 0, or -1 when
// the bay is empty (platform error 0x1400).
int ZELODiskDevicePathGetByPosition(int slot, int unit, char* buf, int size);

// 1 for a solid-state drive (world drive "ssd"), 0 for another drive, -1 for no drive.
int ZELODiskIsSSD(const char* drive);

struct DISK_INFO {
  char dev_path[64];
  char name[32];
  char serial[64];
  char model[64];
  unsigned long long size;  // bytes
  int sector_size;
  int unit;
  int slot;
  int port;
  int is_ssd;
};
// Allocates the record of a drive into *info: 1, 0 when there is no such drive (*info stays
// null), -1 on failure with the platform error set. Free it with DiskInfoFree.
int DiskInfoGet(const char* drive, DISK_INFO** info);
void DiskInfoFree(DISK_INFO* info);
