// Data-scrubbing settings: sections of "/usr/zelo/etc/data_scrubbing.conf".
#include <memory>
#include <string>

#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/space.h"

namespace {

constexpr const char* kScrubbingFile = "/usr/zelo/etc/data_scrubbing.conf";

using HashPtr = std::unique_ptr<QLIBSZHASH, decltype(&QLIBCHashFree)>;

// The hash frees itself, so the early returns below need no cleanup.
HashPtr NewHash() { return HashPtr(QLIBCHashAlloc(64), QLIBCHashFree); }

// A caller gives the keys it changes; the section's other settings must survive.
int MergeSection(const char* section, const QLIBSZHASH* hash) {
  HashPtr merged = NewHash();
  // The stored section is loaded first and the given keys laid over it: stored a=1, b=2 with a
  // given b=3 writes a=1, b=3. If loading fails, nothing is written.
  if (!merged || QLIBCFileGetSection(kScrubbingFile, section, merged.get()) < 0) return -1;
  for (int i = 0; i < QLIBCHashCount(hash); ++i) {
    const char* key = QLIBCHashKeyAt(hash, i);
    if (QLIBCHashSet(merged.get(), key, QLIBCHashGet(hash, key)) < 0) return -1;
  }
  return QLIBCFileSetSection(kScrubbingFile, section, merged.get());
}

}  // namespace

int ZELOSpaceDataScrubbingGetSection(const char* section, QLIBSZHASH* hash) {
  SIM_ENTER(-1);
  if (!section || !hash) return -1;
  return QLIBCFileGetSection(kScrubbingFile, section, hash);
}

int ZELOSpaceDataScrubbingSetSection(const char* section, const QLIBSZHASH* hash) {
  SIM_ENTER(-1);
  if (!section || !hash) return -1;
  return MergeSection(section, hash);
}

// Returns 1 on success and 0 on failure, unlike its neighbours, which use -1 for failure.
int ZELOSpaceDataScrubbingScheduleSet(const _space_info_* space, const char* scheduled) {
  SIM_ENTER(0);
  if (!space || !scheduled) return 0;
  std::string path = space->space_path;
  // The section is named by the last path part: "/volume1" gives "volume1". Without a slash,
  // rfind's npos plus 1 wraps to 0 and the whole path is the name; a trailing slash leaves it
  // empty.
  std::string name = path.substr(path.rfind('/') + 1);
  if (name.empty()) return 0;
  HashPtr hash = NewHash();
  if (!hash || QLIBCHashSet(hash.get(), "scheduled", scheduled) < 0) return 0;
  return MergeSection(name.c_str(), hash.get()) == 0 ? 1 : 0;
}

// Only records an event; no setting is read or written.
int ZELOSpaceDataScrubbingConfigUpdate() {
  SIM_ENTER(-1);
  Json::Value event;
  event["kind"] = "data_scrubbing_config_update";
  zelo::sim::RecordEvent(event);
  return 0;
}
