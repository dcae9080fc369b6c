/*
 * Translates cache modes into the words of the cache list and into those used to enable a cache;
 * the list gives write-through and write-around the same word, "read".
 */
#include "flashcache_lib/flashcache_lib.h"

#include "util/log.h"

namespace ZELO::QMX::STORAGE_MANAGER {

std::string Flashcache::ConvertCacheModeToString(FlashCacheWriteType mode) {
  switch (mode) {
    case FLASHCACHE_MODE_UNKNOWN: return "unknow";
    case FLASHCACHE_MODE_WRITE_THROUGH: return "read";
    case FLASHCACHE_MODE_WRITE_BACK: return "write";
    case FLASHCACHE_MODE_WRITE_AROUND: return "read";
    case FLASHCACHE_MODE_NONE: return "none";
    case FLASHCACHE_MODE_BYPASS: return "write_bypass";
    case FLASHCACHE_MODE_CRASH: return "write_crash";
    case FLASHCACHE_MODE_DUMMY: return "dummy";
  }
  // Reached by a number cast to the enum that matches none of its modes.
  return "unknon_mode";
}

bool Flashcache::CacheModeToWebapiEnableString(FlashCacheWriteType mode, std::string& word) {
  switch (mode) {
    case FLASHCACHE_MODE_WRITE_BACK: word = "writeCache"; return true;
    case FLASHCACHE_MODE_WRITE_AROUND: word = "readCache"; return true;
    default: break;
  }
  // Any other mode is refused, and word keeps its old value.
  ZLOG(LOG_ERR, "Invalid enable cache mode: %d", static_cast<int>(mode));
  return false;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
