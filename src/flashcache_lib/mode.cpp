#include "flashcache_lib/flashcache_lib.h"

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
  return "unknon_mode";
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
