#pragma once
// Drives, expansion units and per-drive facts.
//
// World grain, key "drives": [{"name": "sda", "slot": 1, "unit": 0, "serial": "...",
//   "model": "...", "size": bytes, "sector": 512, "ssd": false, "state": "normal",
//   "smart": "normal", "temperature": 31, "partitions": [...]}]
#include <cstddef>

// 1 when the model supports expansion units (world "support"."support_ebox").
int SupportEBox();

// ---- drive records, enumeration and the per-drive cache ----
// Choices of the stand-in:
// - A drive's kind bit (DiskInfoEnum's selector) follows its port type (ZELODiskPortCheck
//   below): 0x20 for a cache-card slot, 0x02 for an expansion unit, none for USB and eSATA,
//   0x01 for the rest; a world drive with "system": true is the system device, 0x80.
// - The per-drive cache directory "/run/zelostorage/disks/<name>/" holds one file per key:
//   "serial" and "model" from the drive's world record, plus every key of its optional
//   "cache" object (a null value there removes that file). The stand-in brings these files in
//   line with the world once per world it loads: at the first enumeration or cache read after
//   any process changed the world, from the world as its file then holds it. It removes the
//   directories of drives that left the world, as the platform does on a hot-unplug. A drive
//   without a "serial" in the world has no serial file.
// - DiskIdToString gives "<unit>-<number>".
enum : unsigned int {
  DISK_KIND_BAY = 0x01,
  DISK_KIND_EBOX = 0x02,
  DISK_KIND_CACHE = 0x20,
  DISK_KIND_SYSTEM = 0x80,
};

struct _tag_disk_id_ {
  unsigned int number;  // slot within its unit, or the drive's number in its cache slot or card
  unsigned int port;    // DISK_KIND_* bit
  unsigned long long unit;
  int pci_slot;         // -1 off M.2 and PCIe positions, 0 an M.2 slot of the board, N a card in PCIe slot N
  unsigned int reserved;
};

struct _tag_disk_info_ {
  _tag_disk_id_ id;
  char name[32];       // "sda"
  char dev_path[64];   // "/dev/sda"
  char model[64];
  unsigned long long size;
  int erase_state;  // world "erase": 1 while a secure erase runs, else world "erase_state" (0 none)
  int sector_size;
};

struct _tag_disk_info_list_ {
  _tag_disk_info_* disk;
  _tag_disk_info_list_* next;
};

// The drives whose kind bit is in *kinds, in world order. Count, or -1.
int DiskInfoEnum(const unsigned int* kinds, _tag_disk_info_list_** list);
void DiskInfoEnumFree(_tag_disk_info_list_* list);
// Reads the cache value key of a drive (device path of the drive) into buf. 0, or -1 when
// the drive or its value is absent.
int ZELODiskCacheGet(const char* drivePath, const char* key, char* buf, int size);
// Parses a drive or partition device path into the drive's id. 0, or -1.
int DiskPathParse(const char* path, _tag_disk_id_* id);
// Text of a drive id. 0, or -1.
int DiskIdToString(const _tag_disk_id_* id, char* buf, int size);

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
  int container;  // container kind: 1 a bay of the unit, 2 an expansion unit, 32 an add-in cache card
  int pci_slot;   // PCIe slot of the card that carries the drive (world "pci_slot"), -1 when none
  int temperature;  // degrees Celsius (world "temperature"), -1 when unknown
};
// Allocates the record of a drive into *info: 1, 0 when there is no such drive (*info stays
// null), -1 on failure with the platform error set. Free it with DiskInfoFree.
int DiskInfoGet(const char* drive, DISK_INFO** info);
void DiskInfoFree(DISK_INFO* info);

// ---- drive names ----
// Drive names from device paths.
//
// Choices of the stand-in:
// - The device-directory prefix is "/dev/"; a path without it is returned unchanged.
// - A partition number is the trailing digits of a name ("sda5" -> "sda"), or "p" and digits
//   after a digit for nvme and mmcblk names ("nvme0n1p3" -> "nvme0n1"); "nvme0n1" has none.

// The path past its leading "/dev/", or the path itself; null for null (and for a failed call).
const char* ZELODiskDevPrefixSkip(const char* path);
// Writes name (a device path or a name) without its partition number into buf. 0, or -1 when name is null or empty or
// the result does not fit in size bytes.
int DiskPartitionNumRemove(const char* name, char* buf, size_t size);

// ---- drive records without a SMART read ----
// The same record as DiskInfoGet, without waking the drive for its SMART state (the stand-in
// keeps no SMART in the record, so both read alike); a partition's device path gives its
// drive's record. Free it with DiskInfoFree.
int DiskInfoGetWithoutSMART(const char* path, DISK_INFO** info);
// The partition number of a partition device path ("/dev/sda5" 5), its digits also written into
// buf; -1 when the path names no partition or buf is too small.
int ZELODiskPartitionNumGet(const char* path, char* buf, int size);

// ---- the drive's space-status word ----
// The word the drive list shows for a drive's space-status code, into buf (cut to size - 1):
// 5 "system", 6 "free", 7 "spare", 8 "data", 9 "error", 10 "not_init", 12 "detected",
// 13 "failed", 14 "initializing". 0, or -1 (0x0D00) for another code or bad parameters.
int ZELODiskSpaceStatusKeyTransfer(int code, char* buf, int size);
