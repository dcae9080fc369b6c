#pragma once
// SSD-cache configuration of the stand-in.
//
// World grain, key "caches": [{"id": "cache_1", "uuid": "...", "ssd_path": "/dev/md4",
//   "ssd_uuid": "...", "ref_path": "/volume1", "space_uuid": "...", "mode": 1, "missing": 0}]
// "ssd_path" is the space path of the SSD-cache space, "ref_path" the reference path of the
// space it caches, "mode" its write mode (1 write-back, 5 read-only here).

// Write modes of a cache ("mode").
enum FlashCacheWriteType : int {
  FLASHCACHE_MODE_UNKNOWN = -1,
  FLASHCACHE_MODE_WRITE_THROUGH = 0,
  FLASHCACHE_MODE_WRITE_BACK = 1,
  FLASHCACHE_MODE_WRITE_AROUND = 2,
  FLASHCACHE_MODE_NONE = 3,
  FLASHCACHE_MODE_BYPASS = 4,
  FLASHCACHE_MODE_CRASH = 5,
  FLASHCACHE_MODE_DUMMY = 6,
};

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

// Query kinds: 1 by cache uuid, the UUID of the SSD-cache space ("ssd_uuid"; a record without
// one goes by its "uuid"), 2 by the uuid of the cached space.
struct FlashCacheConfigQuery {
  int kind;
  char key[128];
};

// Every configuration (query null) or those the query names, as a list. Count (0 and null
// when none), or -1.
int ZELOFlashCacheConfigGet(const FlashCacheConfigQuery* query, FlashCacheConfig** list);
void ZELOFlashCacheConfigFree(FlashCacheConfig* list);  // a whole list; null is fine

// ---- the run-time (temporary) configuration ----
// ZELOFlashCacheConfigGet reads the persistent configuration; the temporary one is what the
// running caches use: kinds 1 and 2 list only the caches whose SSD-cache space is present (a
// cache whose SSDs are gone has no temporary configuration), as a list like
// ZELOFlashCacheConfigGet's. Kind 5: the cache of the space whose reference path (a volume's
// mount path) is key, also while its SSD-cache space is missing (its "missing" tells).
enum : int {
  FLASHCACHE_QUERY_BY_CACHE_UUID = 1,
  FLASHCACHE_QUERY_BY_SPACE_UUID = 2,
  FLASHCACHE_QUERY_BY_REFERENCE_PATH = 5,
};
// The count of records in *config (0 and null when none; free them with
// ZELOFlashCacheConfigFree), -1 for a null argument or another kind (0x0D00).
int ZELOFlashCacheConfigTmpGet(const FlashCacheConfigQuery* query, FlashCacheConfig** config);

// ---- removal of a cache's configuration ----
// Request: kind 1 and the cache uuid (as query kind 1 matches it); every other field zero.
struct FlashCacheConfigDeleteReq {
  int kind;
  char uuid[64];
  char reserved[128];
};
// Removes every configuration of that cache from world "caches" and records the event
// {"kind": "flashcache_config_delete", "uuid": ...}. 0 (also when there was none), or -1
// (0x0D00) for a null request, another kind or an empty uuid.
int ZELOFlashCacheConfigDelete(const FlashCacheConfigDeleteReq* request);

// ---- cache advisor ----
// The advisor's history of a volume, world "advisor_history": {"<volume uuid>": ...}.
// Removes it: 0 (also when there was none), or -1 for a null or empty uuid.
int ZELOCacheAdvisorDeleteHistoryByUUID(const char* uuid);
