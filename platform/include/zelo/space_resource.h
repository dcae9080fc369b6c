#pragma once
// What the platform keeps for a space beyond its records: resource ids, the faulty flags of
// drives, the ids of SSD caches, whether a space is in a transient state, the debounce slots
// of storage work, and the boot progress.
//
// Choices of the stand-in:
// - ZELOStgCoreResourceAcquire reserves, kind 1, the lowest free volume mount path (volume_create.h);
//   kind 4, the RAID path "/dev/md<n>" after the highest one an array holds or a reservation took
//   (world "reserved_array_paths"); kind 5, the pool path "/dev/vg<n>" after the highest one a
//   space holds or a reservation took ("reserved_group_paths"). Arrays and pools made later never
//   take a reserved path; releasing it ends the reservation.
// - A released resource is appended to world "released_resources" ({"kind", "key", "extra"})
//   and recorded as the event {"kind": "resource_release", "type": K, "key": ..., "extra": ...}.
//   A resource still in use is refused (0x0D00): kind 1 a volume mounted at the key, 2 a pool
//   whose reuse id the key names ("reuse_<n>"), 3 a live SSD cache of the extra UUID, 4 an
//   array on the key whose UUID is the extra, 5 and 6 a live space whose path is the key.
// - A drive's faulty flag is its world "faulty_flag".
// - An SSD cache's id is "cache_<n>", n its world space's "cache_id" (else its md number).
// - A space is transient while its world "transient" is true, or, without that key, while its
//   building task is 1, 3, 18 or 19 and its step is not 13.
// - A debounce slot is the lock file "/run/space/lock/debounce_<slot>": a check takes it; while
//   another process holds it, the check waits up to the window (milliseconds) and refuses the
//   run (0) when it stays held.
// - The boot step is world "unit"."boot_step" (default 4, booted).
#include "zelo/space.h"

enum _stg_core_resource_kind_ : int {
  STG_RESOURCE_VOLUME = 1,
  STG_RESOURCE_POOL = 2,
  STG_RESOURCE_SSD_CACHE = 3,
  STG_RESOURCE_MD = 4,
  STG_RESOURCE_VG = 5,
  STG_RESOURCE_SINGLE_ZQV_VG = 6,
};

// Reserves one free resource of kind (1, 4 or 5) into buf. 0, or -1 (0x0D00 bad parameters,
// another kind or a buffer too small, 0x1400 none left).
int ZELOStgCoreResourceAcquire(int kind, int flags, int extra, char* buf, int size);
// Releases the resource id of kind named by key (and extra, which may be null). 0, or -1 with
// the platform error set.
int ZELOStgCoreResourceRelease(int kind, const char* key, const char* extra);
// Sets or clears the faulty flag of a drive (drive or partition device path). 0, or -1 (0x1400)
// for a drive the unit does not have.
int ZELOSpaceDiskFaultyFlagTouch(const char* drive);
int ZELOSpaceDiskFaultyFlagClear(const char* drive);
// The id text of an SSD-cache space into buf; its number (0 or more), or -1 (0x1400) for a
// space that is no SSD cache of the world.
int ZELOSpaceSsdCacheIdGet(const _space_info_* space, char* buf, int size);
// The number of the SSD cache that serves the volume or LUN (world "caches" by its reference
// path) as the result, its id text into buf; -1: 0x0D00 for a null record or buffer, 0x1400
// for a space the world does not have or one no cache serves.
int ZELOSpaceSsdCacheIdOnReferenceGet(const _space_info_* space, char* buf, int size);
// The UI id of a volume (the number of its mount path) or a LUN (the number of its logical
// volume) as decimal text into buf. 0, or -1: 0x0D00 for a null record or buffer or one too
// small for the text, 0x1400 for a space the world does not have or one of another kind.
int ZELOSpaceUIVolumeIDGet(const _space_info_* space, char* buf, int size);
// The UI number of the pool that holds the space (the pool itself for a pool, or a volume or
// LUN that is its own pool) as decimal text into buf: the pool's reuse id. The number, or -1:
// 0x0D00 for a null record or buffer or one too small for the text (nothing written), 0x1400
// when the pool has no reuse id.
int ZELOSpaceUIPoolIDGet(const _space_info_* space, char* buf, int size);
// 1 while the space is in a transient state, 0 when not (also for a space the world does not
// have), -1 for a null record.
int ZELOSpaceIsTransientState(const _space_info_* space);
// 1 and *token set when the caller may run the work of the slot, 0 when the run is refused,
// -1 on bad parameters. ZELOStgCoreDebounceDone ends a granted run: 0, or -1 for a token that
// is not a running one of this process.
int ZELOStgCoreDebounceCheck(int slot, int window, int* token);
int ZELOStgCoreDebounceDone(int slot, int token);
// The boot step of the system (4: booted).
int ZELOSystemGetBootStep();
