#pragma once
// High availability: the state of the pair and the checks run on the passive (remote)
// server before the active one changes its storage.
//
// World grain, "unit"."ha":
//   {"running": bool, "active": bool (default true), "remote_online": bool (default true),
//    "remote_hostname": "...", "remote_disk_mismatch": ["(1) Disk 3", ...],
//    "remote_space_failed": bool, "remote_memory_mismatch": bool}
// "remote_disk_mismatch" holds the entries that the remote drive check returns, one text
// each, "(code) location" (codes of HAValidRemote's mismatch arrays); the stand-in returns
// them whatever drives it is asked about.
#include "zelo/qlibc.h"

// What a remote check covers (bit set).
enum HA_REMOTE_CHECK_TYPE : int {
  HA_REMOTE_CHECK_NONE = 0,
  HA_REMOTE_CHECK_DISK = 1,
  HA_REMOTE_CHECK_SPACE_CREATE = 2,
  HA_REMOTE_CHECK_SPACE_EXPAND = 4,
  HA_REMOTE_CHECK_SPACE_CACHE = 8,
  HA_REMOTE_CHECK_MEMORY = 16,
  HA_REMOTE_CHECK_IGNORE_SIZE = 32,
  HA_REMOTE_CHECK_SPACE_MIGRATE = 64,
};

int ZELOHAIsRunning();
int ZELOHAIsActive();
int ZELOHAIsRemoteOnline();
// The remote server's host name into buf. 0, or -1 when it is not known.
int ZELOHAGetOriginalHostname(char* buf, int size, int flags);
// Checks the drives on the remote server; pushes one "(code) location" text per mismatch
// into *result. 0, or -1 when the remote server cannot be asked.
int ZELOHACheckRemoteHddDL(const QLIBSZLIST* drives, QLIBSZLIST** result, int flags);
// 0 when the remote server can take the space over, 1 when it cannot, -1 on failure.
int ZELOHACheckRemoteSpaceDL(const char* path, HA_REMOTE_CHECK_TYPE type);
// 0 when both servers have the same memory size, -1 when they differ.
int ZELOHACheckRemoteMemorySizeDL(int flags);
