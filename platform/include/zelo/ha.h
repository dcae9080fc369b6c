#pragma once
// High availability: the state of the pair and the checks run on the passive (remote)
// server before the active one changes its storage.
//
// World grain, "unit"."ha":
//   {"running": bool, "active": bool (default true), "remote_online": bool (default true),
//    "remote_hostname": "...", "remote_disk_mismatch": {"/dev/sdc": "(1) Disk 3", ...},
//    "remote_space_failed": ["/dev/vg1", ...], "remote_memory_mib": N}
// and "unit"."memory_mib" (this server's memory, default 8192). The remote checks answer only
// while the pair runs (else -1, 0xD900) and the remote is online (else -1, 0x0500):
// - "remote_disk_mismatch" holds, per drive of this unit, what the remote drive check answers
//   for it when the remote cannot match it: one text, "(code) location" (codes of
//   HAValidRemote's mismatch arrays). Drives asked about that are not listed match.
// - "remote_space_failed" lists the space paths the remote server cannot take over.
// - "remote_memory_mib" is the remote server's memory (default: the same as this server's).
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
// into *result, in the order asked. 0, or -1 when the remote server cannot be asked, drives
// is null (0x0D00) or names a drive this unit does not have (0x1400).
int ZELOHACheckRemoteHddDL(const QLIBSZLIST* drives, QLIBSZLIST** result, int flags);
// 0 when the remote server can take the space over, 1 when it cannot, -1 on failure: a null
// path or a type without a space check (0x0D00), a space to expand, cache or migrate that
// does not exist (0x1400).
int ZELOHACheckRemoteSpaceDL(const char* path, HA_REMOTE_CHECK_TYPE type);
// 0 when both servers have the same memory size, -1 when they differ or the remote server
// cannot be asked.
int ZELOHACheckRemoteMemorySizeDL(int flags);

// Whether the high-availability pair may grow a storage pool's volume: "unit"."ha"."support_qe"
// (default false). 1 or 0.
int ZELOHASupportQE();
