#pragma once
// The usage-accounting request of the platform's Btrfs kernel: per-volume accounting of the
// space that subvolumes use, by a small type number that each subvolume carries.
//
// Choices of the stand-in (the kernel is simulated; a call answers from the world):
// - The request reaches the kernel through ZELOKernelIoctl. The descriptor's path (under the
//   root) names the volume: the mounted world "volumes" entry whose mount path holds it.
//   Anything but a mounted Btrfs volume answers ENOTTY.
// - Subvolumes, world key "subvolumes": [{"volume": "/volume1", "id": 257, "gen": 9,
//   "top_level": 5, "path": "@iSCSI/LUN_1", "used": bytes, "type": N}], "path" relative to the
//   volume root; "type" is what command 6 last set (absent: none). Each has a directory under
//   the root, so that it can be opened.
// - The accounting of a volume, world key "usage_accounting": {"/volume1": {"state", "error",
//   "done", "total", "root_type"}}, absent meaning disabled. Knobs a test may set there:
//   "steps" (queries an enabling rescan or a disabling takes, default 3), "stuck": true (a
//   rescan or disable that never moves on), "fail_at": k and "fail_error": E (when k steps are done
//   the accounting stops with the error field -E, still enabling).
// - Command 1 enables (state 1; EBUSY unless disabled); command 4 starts the rescan (state 2,
//   then 3 and 4 as it goes; EINVAL unless in state 1); every command 3 moves a running rescan
//   or disable one step on; a rescan ends in state 5, a disable (command 2: state 6; EINVAL
//   when disabled or disabling) in state 0. Subvolume types stay across a disable.
// - Command 6 sets the type of the subvolume (or of the volume root) the descriptor is open on
//   (EINVAL for any other directory); command 8 answers the bytes used by the subvolumes of one
//   type, the volume root counting what the volume uses beyond its subvolumes; 0 while the
//   accounting is disabled. Every answer carries the state, error and progress.
// - On a volume whose world entry is "read_only", every command but 3 and 8 answers EROFS.
// - The fault table's "error" of ZELOKernelIoctl becomes errno (EIO for a code of 4096 or
//   more); its key argument "command" is the record's command.
#include <cstddef>
#include <cstdint>

// Request code: read-write, ioctl type 0x94 (Btrfs), number 0xF1, 104 bytes of argument.
constexpr unsigned long ZELO_BTRFS_IOC_USAGE = 0xC06894F1UL;

enum : uint64_t {
  ZELO_USAGE_CMD_ENABLE = 1,
  ZELO_USAGE_CMD_DISABLE = 2,
  ZELO_USAGE_CMD_QUERY = 3,
  ZELO_USAGE_CMD_RESCAN = 4,
  ZELO_USAGE_CMD_SET_TYPE = 6,
  ZELO_USAGE_CMD_TYPE_USAGE = 8,
};

// Accounting states: 0 disabled, 1 to 4 enabling, 5 enabled, 6 disabling.
enum : uint64_t {
  ZELO_USAGE_STATE_DISABLED = 0,
  ZELO_USAGE_STATE_ENABLING_FIRST = 1,
  ZELO_USAGE_STATE_ENABLING_LAST = 4,
  ZELO_USAGE_STATE_ENABLED = 5,
  ZELO_USAGE_STATE_DISABLING = 6,
};

// The request record, native byte order.
struct zelo_btrfs_usage_args {
  uint64_t command;
  uint64_t state;
  uint8_t reserved1[24];
  uint8_t type;
  uint8_t reserved2[3];
  int32_t error;  // an errno value, possibly negated
  uint64_t progress_done;
  uint64_t progress_total;
  uint64_t type_usage;
  uint8_t reserved3[32];
};
static_assert(sizeof(zelo_btrfs_usage_args) == 104);
static_assert(offsetof(zelo_btrfs_usage_args, type) == 40);
static_assert(offsetof(zelo_btrfs_usage_args, error) == 44);
static_assert(offsetof(zelo_btrfs_usage_args, type_usage) == 64);

// ioctl(2) of the platform's kernel: the result of the call, -1 with errno set on failure.
int ZELOKernelIoctl(int fd, unsigned long request, void* arg);
