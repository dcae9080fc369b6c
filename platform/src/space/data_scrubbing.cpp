// Data-scrubbing settings and state: sections of "/usr/zelo/etc/data_scrubbing.conf".
#include <cstdio>
#include <memory>
#include <string>

#include "qlibc/keyfile.h"
#include "raid/world.h"
#include "space/build_world.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/space.h"
#include "zelo/space_listing.h"

namespace {

constexpr const char* kScrubbingFile = "/usr/zelo/etc/data_scrubbing.conf";

using HashPtr = std::unique_ptr<QLIBSZHASH, decltype(&QLIBCHashFree)>;

// The deleter frees the hash on every return path. The allocation may fail, so callers test the
// pointer before using it.
HashPtr NewHash() { return HashPtr(QLIBCHashAlloc(64), QLIBCHashFree); }

constexpr const char* kGeneralSection = "ScrubbingGeneral";

// The unit ships its general scrubbing settings: a schedule that is off, monthly, with no pool
// in its order. Until a section of that name is in the file, it reads as shipped.
int ReadSection(const char* section, QLIBSZHASH* hash) {
  const int count = QLIBCFileGetSection(kScrubbingFile, section, hash);
  // A read error and a section with entries are passed on as they are. Only a count of 0 for the
  // general section goes on to the shipped values.
  if (count != 0 || std::string(section) != kGeneralSection) return count;
  static const char* const kShipped[][2] = {
      {"schedulestarttime", "0"}, {"schedulenextstarttime", "0"},   {"scheduleplan", "monthly"},
      {"scheduleinterval", "30"}, {"scheduleenabled", "0"},         {"scheduleruntimeoption", "all_day"},
      {"schedulestatus", "2"},    {"raid5datascrubbingschedule", ""},
  };
  for (const auto& [key, value] : kShipped) {
    if (QLIBCHashSet(hash, key, value) < 0) return -1;
  }
  return QLIBCHashCount(hash);
}

// A caller gives the keys it changes; the section's other settings must survive.
int MergeSection(const char* section, const QLIBSZHASH* hash) {
  // Starts from what ReadSection gives, so the first change to the general section also writes the
  // shipped values: setting only "scheduleenabled" stores all eight keys. Any failure before the
  // final write leaves the file unchanged.
  HashPtr merged = NewHash();
  if (!merged || ReadSection(section, merged.get()) < 0) return -1;
  for (int i = 0; i < QLIBCHashCount(hash); ++i) {
    const char* key = QLIBCHashKeyAt(hash, i);
    // Set after the old values, so the caller's value wins for a key that both have.
    if (QLIBCHashSet(merged.get(), key, QLIBCHashGet(hash, key)) < 0) return -1;
  }
  return QLIBCFileSetSection(kScrubbingFile, section, merged.get());
}

// A space's section is named after the last part of its space path ("vg1", "md3").
std::string SectionOf(const std::string& spacePath) { return spacePath.substr(spacePath.rfind('/') + 1); }

constexpr const char* kStatusKey = "scrubbingstatus";
// These numbers are written to the file as text, so changing one would alter the meaning of
// sections already stored.
enum : int { kIdle = 0, kRunning = 1, kWaiting = 6, kPaused = 7 };
// The modes callers pass to the two entry functions; their numbers are separate from the statuses,
// so 6 is "waiting" as a status but "resume" as a mode.
enum : int { kStart = 0, kPause = 2, kStop = 5, kResume = 6, kDequeue = 7 };

// A section that cannot be read, a missing key and a negative number all count as idle, so callers
// need no error case.
int StatusOf(const std::string& section) {
  HashPtr hash = NewHash();
  if (!hash || QLIBCFileGetSection(kScrubbingFile, section.c_str(), hash.get()) < 0) return kIdle;
  const char* value = QLIBCHashGet(hash.get(), kStatusKey);
  const int status = value ? zelo::sim::SmallNumber(value) : kIdle;
  return status < 0 ? kIdle : status;
}

// Hands over only the status key; the merge keeps the others, such as "scheduled".
bool SetStatus(const std::string& section, int status) {
  HashPtr hash = NewHash();
  return hash && QLIBCHashSet(hash.get(), kStatusKey, std::to_string(status).c_str()) == 0 &&
         MergeSection(section.c_str(), hash.get()) == 0;
}

// Scrubbing is kept for the pool as a whole. A volume inside a pool has a different pool path and
// is not handled by itself.
bool IsOwnPool(const Json::Value& space) { return space["path"] == space["pool_path"]; }

// A space with a task under way, such as one still being built, or a crashed one is refused. Of
// the rest, one redundant array is enough, even if the others have no redundancy.
bool MayScrub(const Json::Value& world, const Json::Value& space) {
  if (!IsOwnPool(space) || space["task"].asInt() != 0 ||
      zelo::sim::HealthOf(world, space) == zelo::sim::SPACE_HEALTH_CRASHED)
    return false;
  for (const Json::Value* array : zelo::sim::ArraysOfSpace(world, space)) {
    if (zelo::sim::IsRedundantArray(*array)) return true;
  }
  return false;
}

// The own-pool spaces of the world other than the one at path whose scrubbing is in status.
const Json::Value* OtherIn(const Json::Value& world, const std::string& path, int status) {
  // The first match in the order of the world's list is returned, so that order decides which
  // waiting space goes next, not how long it has waited.
  for (const Json::Value& s : world["spaces"]) {
    if (IsOwnPool(s) && s["path"].asString() != path && StatusOf(SectionOf(s["path"].asString())) == status) return &s;
  }
  return nullptr;
}

void RecordMode(const std::string& path, int mode, int status) {
  Json::Value event;
  event["kind"] = "data_scrubbing";
  event["space"] = path;
  event["mode"] = mode;
  event["status"] = status;
  zelo::sim::RecordEvent(event);
}

// The status a mode leads to from the current one, or -1 when the mode does not apply.
int NextStatus(int mode, int status, bool otherRuns) {
  // Starting an idle space gives 1, or 6 while another one runs, and resuming a paused one follows
  // the same rule. Pausing a waiting space gives -1, because only a running one can be paused.
  const int begin = otherRuns ? kWaiting : kRunning;
  switch (mode) {
    case kStart: return status == kIdle ? begin : -1;
    case kResume: return status == kPaused ? begin : -1;
    case kPause: return status == kRunning ? kPaused : -1;
    case kStop: return status == kRunning || status == kWaiting || status == kPaused ? kIdle : -1;
    case kDequeue: return status == kWaiting ? kIdle : -1;
    default: return -1;
  }
}

// Carries a mode out under the world lock, so two processes never both start; 1 or 0.
int RunMode(const char* spacePath, int mode, bool starting) {
  if (!spacePath) return 0;
  const std::string path = spacePath;
  int done = 0;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    const Json::Value* space = zelo::sim::FindIn(w, "spaces", "path", path);
    // Only starting and resuming need a space fit for scrubbing. Pausing and stopping skip the
    // test, so a space that has crashed since can still be stopped.
    if (!space || (starting && !MayScrub(w, *space))) return;
    const int status = StatusOf(SectionOf(path));
    const int next = NextStatus(mode, status, OtherIn(w, path, kRunning) != nullptr);
    // A mode that does not apply or a failed write leaves done at 0 and records no event.
    if (next < 0 || !SetStatus(SectionOf(path), next)) return;
    RecordMode(path, mode, next);
    done = 1;
    // Only a space that was running frees the place for another. With vg1 running and vg2 waiting,
    // stopping vg1 writes 0 for vg1 and then 1 for vg2; taking a waiting space out of the queue
    // moves no other.
    const Json::Value* waiting = status == kRunning ? OtherIn(w, path, kWaiting) : nullptr;
    if (waiting && SetStatus(SectionOf((*waiting)["path"].asString()), kRunning))
      RecordMode((*waiting)["path"].asString(), kStart, kRunning);
  });
  return done;
}

}  // namespace

namespace zelo::sim {

void ForgetScrubbing(const std::string& spacePath) {
  // The status is tested first because SetStatus would write a section even for a space that never
  // had one.
  if (StatusOf(SectionOf(spacePath)) != kIdle) SetStatus(SectionOf(spacePath), kIdle);
}

}  // namespace zelo::sim

int ZELOSpaceDataScrubbingGetSection(const char* section, QLIBSZHASH* hash) {
  SIM_ENTER(-1);
  if (!section || !hash) return -1;
  return ReadSection(section, hash);
}

int ZELOSpaceDataScrubbingSetSection(const char* section, const QLIBSZHASH* hash) {
  SIM_ENTER(-1);
  if (!section || !hash) return -1;
  // Keys the caller leaves out keep their stored values, so this call cannot be used to delete
  // one.
  return MergeSection(section, hash);
}

int ZELOSpaceDataScrubbingScheduleSet(const _space_info_* space, const char* scheduled) {
  SIM_ENTER(0);
  if (!space || !scheduled) return 0;
  const std::string name = SectionOf(space->space_path);
  // A path that is empty or ends in a slash has no last part and so no section. Here 0 means
  // failure and 1 success, unlike the section calls above.
  if (name.empty()) return 0;
  HashPtr hash = NewHash();
  if (!hash || QLIBCHashSet(hash.get(), "scheduled", scheduled) < 0) return 0;
  return MergeSection(name.c_str(), hash.get()) == 0 ? 1 : 0;
}

namespace {

// A section named as the platform names them: one plain word, never a path or a header.
bool IsSectionName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/[]=\n\r") == std::string::npos;
}

// A space of the world (present or out of the unit) whose section that is.
bool IsSectionOfASpace(const Json::Value& w, const std::string& section) {
  // Spaces out of the unit count as well, so their settings are still there when they return.
  for (const char* list : {"spaces", "offline_spaces"}) {
    for (const Json::Value& s : w[list]) {
      if (SectionOf(s["path"].asString()) == section) return true;
    }
  }
  return false;
}

}  // namespace

int ZELOSpaceDataScrubbingRemoveSection(const char* name) {
  SIM_ENTER(-1);
  const std::string section = name ? name : "";
  // The section of a space that is still there holds its scrubbing state.
  if (!IsSectionName(section) || IsSectionOfASpace(zelo::sim::World(), section))
    return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (!zelo::sim::RemoveSection(kScrubbingFile, section)) return zelo::sim::Fail(QLIBC_ERR_IO);
  Json::Value event;
  event["kind"] = "scrubbing_section_remove";
  event["section"] = section;
  zelo::sim::RecordEvent(event);
  return 0;
}

// The schedule forgets the spaces that are gone: their sections that carry a schedule go.
int ZELOSpaceDataScrubbingScheduleSyncAfterRemoveVolume() {
  SIM_ENTER(-1);
  const Json::Value& w = zelo::sim::World();
  Json::Value removed(Json::arrayValue);
  for (const std::string& section : zelo::sim::SectionNames(kScrubbingFile)) {
    HashPtr hash = NewHash();
    if (!hash || QLIBCFileGetSection(kScrubbingFile, section.c_str(), hash.get()) < 0) return zelo::sim::Fail(QLIBC_ERR_IO);
    // Sections without a "scheduled" key stay even when no space matches them. The shipped general
    // section has no such key and is kept in this way.
    if (!QLIBCHashGet(hash.get(), "scheduled") || IsSectionOfASpace(w, section)) continue;
    if (!zelo::sim::RemoveSection(kScrubbingFile, section)) return zelo::sim::Fail(QLIBC_ERR_IO);
    removed.append(section);
  }
  Json::Value event;
  event["kind"] = "scrubbing_schedule_sync";
  event["after"] = "volume_remove";
  event["removed"] = removed;
  zelo::sim::RecordEvent(event);
  return 0;
}

int ZELOSpaceDataScrubbingConfigUpdate() {
  SIM_ENTER(-1);
  Json::Value event;
  event["kind"] = "data_scrubbing_config_update";
  zelo::sim::RecordEvent(event);
  return 0;
}

int ZELOSpaceDataScrubbingGetSectionValue(const char* spacePath, const char* key, char* buf, int size) {
  SIM_ENTER(-1);
  if (!spacePath || !key || !buf || size < 1) return -1;
  HashPtr hash = NewHash();
  if (!hash || QLIBCFileGetSection(kScrubbingFile, SectionOf(spacePath).c_str(), hash.get()) < 0) return -1;
  const char* value = QLIBCHashGet(hash.get(), key);
  zelo::sim::CopyText(buf, size, value ? value : "");
  // Gives the full length of the value even when the copy was cut: "monthly" with a size of 4
  // leaves "mon" in the buffer and returns 7. A missing key gives an empty text and 0.
  return value ? static_cast<int>(std::string(value).size()) : 0;
}

namespace {
const char* StatusWord(int status) {
  switch (status) {
    case kRunning: return "scrubbing";
    case kWaiting: return "waiting";
    case kPaused: return "paused";
    default: return "none";
  }
}
}  // namespace

int ZELOSpaceDataScrubbingStatusGet(const _space_info_* space, char* buf, int size) {
  SIM_ENTER(-1);
  if (!space || !buf || size < 1) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  // The status comes from the file, but the space must exist in the world, so a section left
  // behind by a removed space is not reported.
  if (!zelo::sim::FindIn(zelo::sim::World(), "spaces", "path", space->space_path))
    return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  const std::string word = StatusWord(StatusOf(SectionOf(space->space_path)));
  zelo::sim::CopyText(buf, size, word.c_str());
  return static_cast<int>(word.size());
}

int ZELOSpaceDataScrubbingIsScheduled(const _space_info_* space) {
  SIM_ENTER(-1);
  if (!space) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  HashPtr hash = NewHash();
  // A section that cannot be read counts as not scheduled. Below, only the exact text "1" counts
  // as scheduled.
  if (!hash || QLIBCFileGetSection(kScrubbingFile, SectionOf(space->space_path).c_str(), hash.get()) < 0) return 0;
  const char* value = QLIBCHashGet(hash.get(), "scheduled");
  return value && std::string(value) == "1" ? 1 : 0;
}

int ZELODoDataScrubbingEntry(const char* spacePath, int mode) {
  SIM_ENTER(0);
  // Takes only the two modes that set scrubbing going, and asks RunMode to check the space first.
  // Any other mode returns 0 and changes nothing.
  return mode == kStart || mode == kResume ? RunMode(spacePath, mode, true) : 0;
}

int ZELOCancelDataScrubbingEntry(const char* spacePath, int mode) {
  SIM_ENTER(0);
  // The counterpart for the three modes that halt scrubbing or leave the queue; start and resume
  // give 0 here, so they cannot get past the check of the space.
  return mode == kPause || mode == kStop || mode == kDequeue ? RunMode(spacePath, mode, false) : 0;
}
