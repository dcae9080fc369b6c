// High-availability state and remote checks from the world's "unit"."ha".
#include "zelo/ha.h"

#include <cstdio>
#include <string>

#include "world/model.h"
#include "zelo/sim.h"

namespace {

// Answers questions about the high-availability pair from the world. The plain state queries read
// one flag with a default. The remote checks test their arguments, if they have any, and then
// RemoteUnreachable, so they fail unless the pair runs and the remote is online; only then do they
// compare local data with the stored remote answers.
constexpr int kDefaultMemoryMib = 8192;

const Json::Value& Ha() { return zelo::sim::World()["unit"]["ha"]; }

// A flag that is absent or no bool takes def. Without any "ha" data the unit therefore is not
// running, yet counts as active with its remote online.
bool Flag(const char* key, bool def) {
  const Json::Value& value = Ha()[key];
  return value.isBool() ? value.asBool() : def;
}

int Fail(int error) {
  QLIBCErrSetEx(error, __FILE__, __LINE__);
  return -1;
}

// The remote server can only be asked while the pair runs and the remote is online; 0 when
// it can, else the platform error.
int RemoteUnreachable() {
  // Tested first, so a pair that does not run is reported as not supported even when the remote is
  // offline too.
  if (!Flag("running", false)) return QLIBC_ERR_NOT_SUPPORTED;
  return Flag("remote_online", true) ? 0 : QLIBC_ERR_IO;
}

bool HasDrive(const std::string& path) {
  return zelo::sim::FindIn(zelo::sim::World(), "drives", "name", zelo::sim::DriveNameOf(path)) != nullptr;
}

bool ListsText(const Json::Value& list, const std::string& text) {
  for (const Json::Value& item : list) {
    if (item.isString() && item.asString() == text) return true;
  }
  return false;
}

int MemoryMib(const Json::Value& value, int def) { return value.isInt() ? value.asInt() : def; }

}  // namespace

int ZELOHAIsRunning() {
  SIM_ENTER(0);
  return Flag("running", false) ? 1 : 0;
}

int ZELOHAIsActive() {
  SIM_ENTER(0);
  return Flag("active", true) ? 1 : 0;
}

int ZELOHAIsRemoteOnline() {
  SIM_ENTER(0);
  return Flag("remote_online", true) ? 1 : 0;
}

int ZELOHAGetOriginalHostname(char* buf, int size, int /*flags*/) {
  SIM_ENTER(-1);
  const Json::Value& name = Ha()["remote_hostname"];
  if (!buf || size <= 0 || !name.isString()) return -1;
  // A name longer than the buffer is cut to size - 1 characters and still gives 0.
  std::snprintf(buf, static_cast<size_t>(size), "%s", name.asCString());
  return 0;
}

int ZELOHACheckRemoteHddDL(const QLIBSZLIST* drives, QLIBSZLIST** result, int /*flags*/) {
  SIM_ENTER(-1);
  if (!drives || !result || !*result) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (int error = RemoteUnreachable()) return Fail(error);
  // Every drive is checked before the first answer is pushed, so an unknown drive leaves the
  // result list as it was.
  for (int i = 0; i < QLIBCSzListCount(drives); ++i) {
    if (!HasDrive(QLIBCSzListGet(drives, i))) return Fail(QLIBC_ERR_NOT_FOUND);
  }
  const Json::Value& answers = Ha()["remote_disk_mismatch"];
  for (int i = 0; i < QLIBCSzListCount(drives); ++i) {
    const Json::Value& answer = answers.isObject() ? answers[QLIBCSzListGet(drives, i)] : Json::Value::nullSingleton();
    // What is pushed is the recorded text, and only for drives that have one; 0 with nothing added
    // means that no mismatch is recorded.
    if (answer.isString() && QLIBCSzListPush(result, answer.asCString()) < 0) return -1;
  }
  return 0;
}

int ZELOHACheckRemoteSpaceDL(const char* path, HA_REMOTE_CHECK_TYPE type) {
  SIM_ENTER(-1);
  constexpr int kSpaceChecks = HA_REMOTE_CHECK_SPACE_CREATE | HA_REMOTE_CHECK_SPACE_EXPAND |
                               HA_REMOTE_CHECK_SPACE_CACHE | HA_REMOTE_CHECK_SPACE_MIGRATE;
  if (!path || !(type & kSpaceChecks)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (int error = RemoteUnreachable()) return Fail(error);
  // Only a creation asks about a space that does not exist yet.
  const bool onExisting = (type & (kSpaceChecks & ~HA_REMOTE_CHECK_SPACE_CREATE)) != 0;
  // type is a set of bits: creation alone skips this lookup, but creation together with expansion
  // needs the space to exist.
  if (onExisting && !zelo::sim::FindIn(zelo::sim::World(), "spaces", "path", path)) return Fail(QLIBC_ERR_NOT_FOUND);
  // A failed remote check is the positive answer 1, which keeps it apart from an error.
  return ListsText(Ha()["remote_space_failed"], path) ? 1 : 0;
}

int ZELOHACheckRemoteMemorySizeDL(int /*flags*/) {
  SIM_ENTER(-1);
  if (int error = RemoteUnreachable()) return Fail(error);
  const int local = MemoryMib(zelo::sim::World()["unit"]["memory_mib"], kDefaultMemoryMib);
  // A remote without a size of its own is taken to match the local one; with neither set, both are
  // 8192 and the result is 0. A difference gives -1 without going through Fail, which sets the
  // error for an unreachable remote.
  return MemoryMib(Ha()["remote_memory_mib"], local) == local ? 0 : -1;
}

int ZELOHASupportQE() {
  SIM_ENTER(0);
  return Flag("support_qe", false) ? 1 : 0;
}
