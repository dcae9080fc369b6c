#pragma once
// What the drive page asks of the platform beyond a drive's record: the list filters, the
// drives outside the bays (eSATA, USB, cache ports), bundle-SSD and firmware facts, the
// drive's compatibility action and its summary status.
//
// World grain, on a world drive (zelo/disk.h):
//   "satadom": true          a SATADOM module (left out of the drive page)
//   "system_only": false     a system device that also holds data (kept on the drive page)
//   "bundle_ssd": {"days_left": N (-1 while too young to tell), "warning": bool, "critical": bool}
//   "fw_upgrade": N          the bundle firmware-upgrade state (0 none, 1 upgrading, 3 firmware,
//                            4 system, 5 database update wanted)
//   "zelo_drive": true       a drive of the unit's maker
//   "compatibility": text    "support" (default), "unverified", "not_support", "warning"
// World "hotplug_pending": [{"after": CALL, "drive": {...}}]: a drive that is plugged in as the
// named call returns (the moment a user plugs a drive between two calls of a listing).
#include "zelo/disk.h"
#include "zelo/qlibc.h"

// ---- drive lists ----
// Drops from *list (and frees) every record for which filter answers non-zero; the count kept.
int DiskListRemove(_tag_disk_info_list_** list, int (*filter)(const _tag_disk_info_* disk));
// The drive page's filter: non-zero for a SATADOM module and for a system device that carries
// nothing but the system.
int IsDiskSystemAndSatadomDiskInfoListFilter(const _tag_disk_info_* disk);
// Appends the drive record of info (from DiskInfoGet) to *list; the list owns it from then on
// (info is freed here in every case). 0, or -1 when the drive left the unit.
int DiskListPush(_tag_disk_info_list_** list, DISK_INFO* info);

// ---- drives outside the bays ----
enum : int {
  ZELO_DEV_CLASS_USB_DISK = 8,
  ZELO_DEV_CLASS_ESATA = 16,
};
// The drives of the device classes (bits above). With a null buffer: the bytes a listing
// needs into *needed, the count as the answer. With a buffer: the buffer starts with one
// pointer per drive to its name, the names after them; the answer is the count, *needed the
// bytes the listing took. A buffer too small for the drives there are now fills nothing: -1
// (0x0D00) with *needed the bytes now needed. -1 for bad parameters.
int ZELOUSBDevEnum(int classes, void* buffer, int size, int* needed);
// Pushes onto *names the device paths of the drives on ports of the port type (zelo/disk.h;
// 7 the cache ports). The count, or -1.
int ZELODiskPortEnum(int portType, QLIBSZLIST** names);

// ---- drive facts ----
// Bundle-SSD facts of the drive; non-bundle drives answer 0 for all four. 0, or -1 (no drive).
int ZELOSSDBundleUIInfoGet(const char* devicePath, int* bundle, int* daysLeft, int* warning, int* critical);
// 1 for a drive of the unit's maker, 0 for another, -1 for no such drive.
int ZELODiskIsZelotech(const char* devicePath);
// The bundle firmware-upgrade state of the drive (see above); 0 for none or no such drive.
int ZELODriveBundleFWUpgradeStatusGet(const _tag_disk_info_* disk);

struct ZELO_DISK_COMPATIBILITY_ACTION {
  int notification;
  int selectable;
  int alert;
};
// What the interface does about the drive's compatibility: "support" nothing and selectable;
// "unverified" notify, selectable; "warning" notify, alert, selectable; "not_support" notify,
// alert, not selectable. 0, or -1 (no such drive).
int ZELODiskCompatibilityActionGet(const char* devicePath, ZELO_DISK_COMPATIBILITY_ACTION* action);

struct ZELO_DISK_SUMMARY_INPUT {
  char status[32];         // the drive's status word, or "hotspare"
  char smart[32];          // its SMART overview word
  char testing[32];        // the running test's key, "none" or ""
  char compatibility[32];  // its compatibility word
};
// The drive's summary status as a category and a key, first match wins:
//   status "failed" or "error", or SMART "abnormal": "health" / "error"
//   SMART "warning": "health" / "warning"
//   compatibility "not_support": "compatibility" / "not_support"
//   a test runs (a key other than "" and "none"): "testing" / the test's key
//   compatibility "unverified" or "warning": "compatibility" / that word
//   status "hotspare": "usage" / "hotspare"; "free" or "not_init": "usage" / "free"
//   anything else: "health" / "good"
// 0, or -1 (0x0D00) for null arguments or buffers too small for the texts.
int ZELODiskStatusSummaryCalculate(const ZELO_DISK_SUMMARY_INPUT* input, char* category, int categorySize, char* key,
                                   int keySize);
