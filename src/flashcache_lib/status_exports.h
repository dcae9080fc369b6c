#pragma once
/* How serious an SSD cache's own state is, for the system's other programs. Usable from C and
 * C++. */
struct _space_info_;

#ifdef __cplusplus
extern "C" {
#endif

/* The priority code of the cache's own status (without the decoration of incompatible or
 * unverified drives) into *priority, and 1 into *danger when that status is a danger (else 0).
 * 0, or -1 with neither written: a null argument, or a status outside the priority table. */
int ZELOStgFlashcacheOriginStatusPriorityGet(struct _space_info_* cache, unsigned int* priority, unsigned int* danger);
/* The same for the cache whose SSD UUID this is; -1 also when it has no configuration. */
int ZELOStgFlashcacheOriginStatusPriorityGetBySSDUUID(char* ssdUuid, unsigned int* priority, unsigned int* danger);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace ZELO::QMX::STORAGE_MANAGER {
// 1 when a cache must not be created for the volume: its pool's plain state is a danger or the
// pool holds incompatible drives, the volume's own state is a danger, or scrubbing or a
// file-system check is suggested for it (on the passive node of a high-availability pair only
// the pool's incompatible drives count); 0 when not; -1 for a null record or a pool that
// cannot be read.
int ZELOIsVolumeAbnormalUnableCreateCache(_space_info_* volume);
}  // namespace ZELO::QMX::STORAGE_MANAGER
#endif
