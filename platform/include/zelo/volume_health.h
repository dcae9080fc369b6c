#pragma once
// The health of a volume's file system: its type, a recorded file-system error, the checks
// the platform suggests, and running a program whose output the caller reads.
//
// Choices of the stand-in (world "volumes" entries, by "path" or "device"):
// - "suggest_fsck": true when the platform suggests a file-system check; "fs_error": the
//   volume's error flag; "auto_fsck": set when the next start checks the file system.
// - A space record's "suggest_scrubbing": true when the platform suggests data scrubbing.
// - An ext4 volume's device path holds a small real file-system image under the root (made
//   when the stand-in makes the volume), so "/sbin/tune2fs" reads a real superblock.
#include <cstdio>

struct _space_info_;

// Has the next start check the file system on the device; event {"kind": "auto_fsck",
// "device"}. 0, or -1 (0x1400 no volume on the device, 0x0D00 bad parameters).
int FSSetAutoFsck(const char* device, int flags, int reserved);
// Sets the file-system error flag of the volume on the device. 0, or -1 (0x1400 no volume on
// the device, 0x0D00 bad parameters).
int ZELOVolumeFSErrorFlagSet(const char* device, int flag);
// *answer = 1 when a file-system check is suggested for the volume on the device, else 0: the
// advice of ZELOVolumeIsSuggestFsckWithReason (volume_condition.h), without its reasons.
// 0, or -1 (0x1400 no volume on the device, 0x0D00 bad parameters).
int ZELOVolumeIsSuggestFsck(const char* device, int* answer);
// *answer = 1 when data scrubbing is suggested for the space, else 0: the advice of
// ZELOVolumeIsSuggestScrubbingWithReason, without its reasons. 0, or -1 (0x1400 the
// world has no such space, 0x0D00 bad parameters).
int ZELOVolumeIsSuggestScrubbing(const _space_info_* space, int* answer);

// ---- programs whose output is read ----
// Starts the program argv[0] (resolved through the root) with the argument vector argv
// (ended by a null pointer), never through a shell, with its standard output on the returned
// stream (mode "r" only). Null when it cannot start (0x0D00 bad parameters, 0x0500 no pipe or
// process). The run is recorded as {"kind": "exec", "argv": [...], "status": N} when closed.
FILE* QLIBCPopenArgv(const char* const argv[], const char* mode);
// Closes the stream and waits for the program: its exit status, -1 when it was ended by a
// signal or the stream is not one of QLIBCPopenArgv.
int QLIBCPclose(FILE* stream);
