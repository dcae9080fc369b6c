#pragma once
// The counters file "/run/zelostorage/flashcache_curr_stat": the hit figures of each SSD cache
// at its last listing, one section per cache named by its SSD UUID, each entry "\t%s = %s\n".
// It lives in the library's run-time directory, not in "/tmp" where any local user could plant
// a link that a root process writing there would follow: it is read and replaced through the
// directory without following links, and replaced whole (a temporary file and a rename), so a
// reader never sees half a file.
#include <string>

#include "zelo/qlibc.h"

namespace ZELO::QMX::STORAGE_MANAGER::counters_file {

inline constexpr const char kPath[] = "/run/zelostorage/flashcache_curr_stat";

// Reads the section of the cache into reading: its entry count (0 when the file or the section
// is missing), or -1 when the file cannot be read (or is no regular file).
int ReadSection(const std::string& ssdUuid, QLIBSZHASH* reading);
// Puts reading in place of the cache's section (adding it when missing); other sections stay.
// False when the file cannot be replaced or the UUID cannot name a section.
bool StoreSection(const std::string& ssdUuid, const QLIBSZHASH* reading);

// One listing of many caches: while it lives, this thread's reads and stores of sections go to
// the file as it was read at the first of them, and the file is replaced once, when the listing
// ends, with every section stored meanwhile; a store then fails only where the file could not
// be read. Without it, each store replaces the whole file: a listing would rewrite it once per
// cache. A listing opened inside another one leaves the work to the outer one.
class Listing {
 public:
  Listing();
  ~Listing();
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

 private:
  bool owner_ = true;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::counters_file
