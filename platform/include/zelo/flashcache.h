#pragma once
// SSD-cache configuration of the stand-in.
//
// World grain, key "caches": [{"id": "cache_1", "uuid": "...", "ssd_path": "/dev/md4",
//   "ssd_uuid": "...", "ref_path": "/volume1", "space_uuid": "...", "mode": 1, "missing": 0}]
// "ssd_path" is the space path of the SSD-cache space, "ref_path" the reference path of the
// space it caches, "mode" its write mode (1 write-back, 5 read-only here).

struct FlashCacheConfig {
  char id[64];
  char uuid[64];
  char cache_path[128];  // the SSD-cache space
  char ssd_uuid[64];
  char reference_path[128];  // the space it caches
  char space_uuid[64];
  int mode;
  int missing;
  FlashCacheConfig* next;
};

// Query kinds: 1 by cache uuid, 2 by the uuid of the cached space.
struct FlashCacheConfigQuery {
  int kind;
  char key[128];
};

// Every configuration (query null) or those the query names, as a list. Count (0 and null
// when none), or -1.
int ZELOFlashCacheConfigGet(const FlashCacheConfigQuery* query, FlashCacheConfig** list);
void ZELOFlashCacheConfigFree(FlashCacheConfig* list);  // a whole list; null is fine
