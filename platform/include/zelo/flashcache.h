#pragma once
// SSD-cache configuration of the stand-in.
//
// World grain, key "caches": [{"id": "cache_1", "uuid": "...", "ssd_path": "/dev/md4",
//   "ssd_uuid": "...", "ref_path": "/volume1", "space_uuid": "...", "mode": 1, "missing": 0}]
// "ssd_path" is the space path of the SSD-cache space, "ref_path" the reference path of the
// space it caches, "mode" its write mode (1 write-back, 5 read-only here).
// Further keys of a cache, each optional: "key" (its cache key, default its "id"), "policy"
// (default 0), "skip_seq_io" and "degrade_flush" (0 or 1, default 0), "size" (bytes, default
// 0: the platform's size query then tells), "version" (default 2; -1 none), "support_flags"
// (default 2 from version 2 on, else 0), "counters" (the cumulative hit counters of the
// running cache, by the names of FLASHCACHE_COUNTER_*), "stat" ({"read_hit_rate",
// "write_hit_rate", "used_blocks"}), "memory_kb" (KiB of memory per GiB of cache, default
// 1024), "flush_progress" (percent of the dirty data written back, while it flushes),
// "remove_flush" (true while a removal waits for the flush), "history" (what the statistics
// service keeps of it: {"Minutely": {history entry}, ...}, see zelo/transmitor.h).
// What a configuration reads from the rest of the world: its space path is the device of the
// volume mounted at "ref_path" (else the path of the space "space_uuid"); the served space is
// missing when neither is in the world; the cache is loaded while its SSD-cache space and the
// served space are both there.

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
  char cache_key[64];  // what the cache's condition is asked by: the served space's UUID
  char space_path[128];  // the device of the volume or LUN it serves
  int policy;
  int skip_seq_io;
  int degrade_flush;
  int reference_missing;  // the served volume or LUN is missing
  int loaded;
  unsigned long long size;  // bytes; 0 when the configuration does not say
  int version;              // -1 when there is none
  unsigned int flags;       // bit 0: the configuration is in force (world "flags", default 1)
};

// Query kinds: 1 by cache uuid, the UUID of the SSD-cache space ("ssd_uuid"; a record without
// one goes by its "uuid"), 2 by the uuid of the cached space.
struct FlashCacheConfigQuery {
  int kind;
  char key[128];
};

// Every configuration (query null) or those the query names (kinds 1, 2 and 5), as a list.
// Count (0 and null when none), or -1.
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
  FLASHCACHE_QUERY_BY_DEVICE = 3,  // ZELOFlashCacheCacheSizeGet, ZELOFlashCacheStatGet: by SSD path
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

// ---- a running cache: version, flags, size, statistics, memory, flush ----
// 1 when a cache of that format version is of the latest format (2 and later), else 0.
int ZELOFlashCacheIsLastestVersion(int version);
// *flags = the support flags of the cache (bit 1, value 2: hash mapping). 0, or -1 (0x0D00
// bad parameters, 0x1400 no such cache).
int ZELOFlashCacheSupportFlagsGet(const FlashCacheConfig* config, int* flags);
// Kind 3 names a cache by its SSD path.
// *bytes = the size of the cache: its SSD-cache space's. 0, or -1 (0x0D00 another kind or bad
// parameters, 0x1400 no such running cache).
int ZELOFlashCacheCacheSizeGet(const FlashCacheConfigQuery* query, unsigned long long* bytes);
struct FLASHCACHE_STAT {
  int read_hit_rate;   // percent
  int write_hit_rate;  // percent
  unsigned long long used_blocks;
};
// A new statistics record of the running cache into *stat (free it with ZELOFlashCacheStatFree):
// 1, or -1 (0x0D00 another kind or bad parameters, 0x1400 no such running cache).
int ZELOFlashCacheStatGet(const FlashCacheConfigQuery* query, FLASHCACHE_STAT** stat);
void ZELOFlashCacheStatFree(FLASHCACHE_STAT** stat);  // sets *stat null; null is fine
// KiB of memory the cache takes per GiB of its size; -1 for a null configuration.
int ZELOFlashCacheGetCacheMemoryConsumptionKb(const FlashCacheConfig* config);
// How far the cache of ssdName ("md4") in front of spaceName ("volume_1") has written its dirty
// data back, in percent; 0.0 when it is not flushing; -1.0 (0x0D00) for a null name or a flag
// other than 0 and 1 (the stand-in answers both alike), (0x1400) when no running cache has
// these names.
float ZELOFlashCacheGetFlushProgress(const char* ssdName, const char* spaceName, int flag);
// 1 while the removal of the cache on that SSD path waits for its flush, else 0 (also for bad
// parameters).
int ZELOFlashCacheIsRemoveInFlushState(const char* ssdPath, int flag);

// ---- hit counters ----
// Positions of the hit-counter record.
enum : int {
  FLASHCACHE_COUNTER_READ_TOTAL = 1,
  FLASHCACHE_COUNTER_WRITE_TOTAL = 2,
  FLASHCACHE_COUNTER_READ_HIT = 3,
  FLASHCACHE_COUNTER_WRITE_HIT = 4,
  FLASHCACHE_COUNTER_READ_SEQ_SKIP = 5,
  FLASHCACHE_COUNTER_WRITE_SEQ_SKIP = 6,
  FLASHCACHE_COUNTER_WRITE_MISS_SSD = 7,
  FLASHCACHE_COUNTER_COUNT = 12,
};
struct FLASHCACHE_COUNT_STAT {
  unsigned long long counter[FLASHCACHE_COUNTER_COUNT];
};
// The short device name of a path: the text after its last "/" ("/dev/md4" gives "md4"), a
// pointer into path; null for a null path or one without a name after a "/".
const char* ZELOFlashCacheGetShortDevName(const char* path);
// Fills *record with the cumulative counters of the running cache of ssdName in front of
// spaceName (world cache "counters": "read_total", "write_total", "read_hit", "write_hit",
// "read_seq_skip", "write_seq_skip", "write_miss_ssd"). 0; -1 when they cannot be read (no
// such running cache, bad parameters); -2 when the kernel's statistics text cannot be parsed
// (a counter that is not a whole number).
int ZELOFlashCacheCountStatGet(const char* ssdName, const char* spaceName, FlashCacheWriteType mode,
                               FLASHCACHE_COUNT_STAT* record);
// The hits and the I/Os the cache could accelerate, from a counter record: read caches (modes
// 0 and 2) count reads only, hit = read hits and need = reads less skipped sequential reads;
// a write-back cache (1) adds writes, the writes that went to the SSD as hits (writes less
// skipped sequential writes less writes that missed the SSD) and the writes less skipped
// sequential writes as need. 0, or -1 (0x0D00) for another mode, a null argument or counters
// that contradict one another (more skipped or hit than there were).
int ZELOFlashCacheHitRateCalc(FlashCacheWriteType mode, const FLASHCACHE_COUNT_STAT* record,
                              unsigned long long* hit, unsigned long long* need);

// ---- cache advisor history ----
// World "advisor_history": {"<volume uuid>": {"recommended": bytes, "recommended_pinned": bytes,
//   "has_result": 0|1, "end_time": seconds since the epoch}}.
struct CACHE_ADVISOR_HISTORY {
  unsigned long long recommended;         // without pinned metadata
  unsigned long long recommended_pinned;  // with the Btrfs metadata pinned
  int has_result;
  long long end_time;
};
// The advisor history of the volume mounted at path: 1 with *history filled, 0 when the
// advisor has none for it, -1 (0x0D00 bad parameters, 0x1400 no volume mounted there).
int ZELOCacheAdvisorHistoryGet(const char* path, CACHE_ADVISOR_HISTORY* history);
