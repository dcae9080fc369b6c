#pragma once
// What the status engine asks about a volume's file system beyond its facts: why a check or
// a scrubbing is advised, the free-space warning threshold, what runs on the file system
// (defragmentation, ext4 inode tables, the Btrfs free-space tree), whether its free space is
// fragmented, whether a file system is supported or too large to mount, and the storage UI's
// numeric settings.
//
// Choices of the stand-in (world "volumes" entries, by "path" = mount path or "device"):
// - The file system's own records: "fs_error" (an error it recorded, ZELOVolumeFSErrorFlagSet),
//   "power_loss" (it was cut off by a drive losing power), "bad_blocks" (the count of bad
//   blocks it recorded), "free_space_frag" (Btrfs: its free space is fragmented).
// - The drives' records, of the drives present that hold a member of the arrays of the
//   volume's space (or of its pool): "power_failures" and "bad_sectors" (counts).
// - "cap_warn_pct": the free fraction under which the volume warns (default 0.1).
// - "defrag": {"defragged", "analyzed"} while a defragmentation runs.
// - "inode_tables": {"initialized", "total"} of an ext4 file system whose inode tables are
//   being initialised in the background (absent: all are).
// - "free_space_tree": {"state", "done", "total"} of a Btrfs file system enabling its
//   free-space tree (state 4 running, 1 finished; absent: finished).
// - "metadata_cache_build": {"state", "total", "done"} of a Btrfs volume whose metadata is being
//   copied into its SSD cache (state 0 not started, 1 copying, else done; absent: done).
// - The storage UI's settings are world "settings"."storage_ui" {key: number}.
// - A volume mounts when its space's size is within the largest file system the unit handles
//   (ZELOFSGetFSSizeLimit).
#include "zelo/volume_conf.h"

struct _space_info_;

// Why a file-system check is advised for the volume on the device: *advised 1 when it is at
// all; *fsError, *powerLoss, *badBlocks 1 for each reason of the file system's own records.
// 0, or -1 (0x1400 no volume on the device, 0x0D00 bad parameters).
int ZELOVolumeIsSuggestFsckWithReason(const char* device, int* advised, int* fsError, int* powerLoss, int* badBlocks);
// Why a data scrubbing is advised for the space (a volume: its pool's arrays): *advised 1 when
// it is at all; *powerFailure 1 when a member drive lost power, *reserved 0, *badSectors 1 when
// a member drive has bad sectors. 0, or -1 (0x1400 no such space, 0x0D00 bad parameters).
int ZELOVolumeIsSuggestScrubbingWithReason(const _space_info_* space, int* advised, int* powerFailure, int* reserved,
                                           int* badSectors);
// The free fraction under which the volume warns; 0.1 for a record the world has no volume of.
float ZELOVolumeCapWarnPctGet(const _space_info_* space);
// The storage UI's setting key, or fallback when it has none.
double ZELOStorageUIConfKeyValueDoubleGet(const char* key, double fallback);
// 0 with *fragmented 1 or 0 for the Btrfs file system the facts were read from; -1 (0x0D00
// not Btrfs or bad parameters, 0x1400 nothing mounted there any more).
int ZELOBtrfsIsFreeSpaceFragmented(const FS_INFO* fs, int* fragmented);
// 1 when the platform mounts a file system of that type (ext3, ext4, Btrfs), else 0.
int ZELOFSTypeInternalSupported(int fsType);
// 1 when the volume's size is within what the unit can mount, 0 when not or for an unknown
// space.
int QLIBVolumeOrlaCanMountCheck(const _space_info_* space);
// 1 while a defragmentation runs on the volume mounted at path (counts written), 0 when none
// runs, -1 (0x0D00 bad parameters, 0x1400 nothing mounted there).
int ZELOFSDefragStatus(const char* path, unsigned long long* defragged, unsigned long long* analyzed);
// 0 with the counts of initialised and of all inode tables of the ext4 file system on the
// device; -1 (0x0D00 not ext4 or bad parameters, 0x1400 no volume on the device).
int FSExt4LazyinitInfo(const char* device, unsigned int* initialized, unsigned int* total);
// 0 with the progress of the free-space tree of the volume's Btrfs file system; -1 (0x0D00
// not Btrfs or bad parameters, 0x1400 no volume of the space).
int ZELOBtrfsFreeSpaceTreeProgressGet(const _space_info_* space, unsigned int* done, unsigned int* total, int* state);
// 0 with the state and the counts of the metadata copy into the SSD cache of the Btrfs volume
// mounted at path; -1 (0x0D00 not Btrfs or bad parameters, 0x1400 nothing mounted there).
int ZELOBtrfsMetadataCacheStatus(const char* path, int* state, unsigned long long* total, unsigned long long* done);
