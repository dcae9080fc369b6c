#pragma once
// Flashcache: the SSD caches of the unit as the management interface shows them. So far it
// holds the short text of a cache's write mode.
#include <string>

#include "zelo/flashcache.h"

namespace ZELO::QMX::STORAGE_MANAGER {

class Flashcache {
 public:
  // -1 "unknow", 0 "read", 1 "write", 2 "read", 3 "none", 4 "write_bypass", 5 "write_crash",
  // 6 "dummy", any other value "unknon_mode" (the texts the UI knows, spelled as it knows them).
  static std::string ConvertCacheModeToString(FlashCacheWriteType mode);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER
