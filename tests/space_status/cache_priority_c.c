/* Compiled as C: the SSD-cache status priorities as a C program calls them. */
#include "flashcache_lib/status_exports.h"

#include <string.h>

/* out: priority and danger by record, then by SSD UUID. 0 when both calls answered. */
int CacheStatusPrioritiesFromC(struct _space_info_* cache, const char* ssdUuid, unsigned int* out) {
  char uuid[64];
  strncpy(uuid, ssdUuid, sizeof(uuid) - 1);
  uuid[sizeof(uuid) - 1] = '\0';
  const int byRecord = ZELOStgFlashcacheOriginStatusPriorityGet(cache, &out[0], &out[1]);
  const int byUuid = ZELOStgFlashcacheOriginStatusPriorityGetBySSDUUID(uuid, &out[2], &out[3]);
  return byRecord == 0 && byUuid == 0 ? 0 : -1;
}
