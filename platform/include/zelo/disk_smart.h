#pragma once
// SMART state, running drive tests, secure erase and the per-drive facts behind the cache files.
//
// Choices of the stand-in (world drive fields; a drive is named by its device path "/dev/sda"):
// - "smart": the SMART overview, "normal" (code 1), "warning" (2) or "abnormal" (3); any other
//   text, or none, is code 0, which has no text.
// - "test": the test that runs, {"type": "smart" | "adv" | "perf", "progress": 0..100}; none when
//   absent. A SMART or advanced test keeps its progress in the cache file "smart_progress" or
//   "adv_progress" as "<n>%"; the platform leaves the last one there when the test ends.
// - "erase": {"minutes": N, "start": unix seconds, "running": bool}: a secure erase, its cache
//   files "erase_time" (N) and, while it runs, "erase_start_time"; the platform does not remove a
//   start time when the erase ends.
// - "smart_test_limit": what SmartTestLimitExceed answers (default 0).
// - "compatibility": the text of the "compatibility" cache file (default "support").
// The key texts of the drive test states 1..5: "none", "smart_testing", "adv_testing",
// "secure_erasing", "perf_testing".

// The cached SMART overview code of a drive (detail, when not null, gets 0); 0 for no drive.
int SmartOverviewStatusCacheGet(const char* drivePath, int* detail);
// The text of an overview code into buf. 0, or -1 (0x0D00) for a code without text.
int SmartOverviewStatusStringTransfer(int code, char* buf, int size);
// 1 when the drive may run no more SMART tests now, else 0.
int SmartTestLimitExceed(const char* drivePath);

// 1 while that test runs on the drive, 0 when it does not, -1 for no drive.
int ZELODiskIsPerformanceTesting(const char* drivePath);
int ZELODiskIsSmartTesting(const char* drivePath);
int ZELODiskIsIhmTesting(const char* drivePath);
// 1 while a secure erase runs on the drive, else 0.
int QLIBDiskIsSecureErasing(const char* drivePath);
// The key text of a drive test state (1..5) into buf. 0, or -1 (0x0D00) for another state.
int ZELODiskProcessingStatusKeyTransfer(int state, char* buf, int size);

// Writes the drive's "compatibility" cache file anew. 0, or -1 (0x1400 for no drive).
int ZELODiskCompatibilityCacheUpdate(const char* drivePath);
// The drive's serial number into buf. 0, or -1 (0x1400 for no drive or a drive without one).
int DiskSerialGet(const char* drivePath, char* buf, int size);
// 1 when the model supports NVMe drives and the drive (a name or device path) is an NVMe SSD.
int ZELONVMeCheckSupportAndNVMeSSD(const char* drive);
