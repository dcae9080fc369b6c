// High-availability state and remote checks from the world's "unit"."ha".
#include "zelo/ha.h"

#include <cstdio>
#include <string>

#include "zelo/sim.h"

namespace {

const Json::Value& Ha() { return zelo::sim::World()["unit"]["ha"]; }

bool Flag(const char* key, bool def) {
  const Json::Value& value = Ha()[key];
  return value.isBool() ? value.asBool() : def;
}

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
  std::snprintf(buf, static_cast<size_t>(size), "%s", name.asCString());
  return 0;
}

int ZELOHACheckRemoteHddDL(const QLIBSZLIST* /*drives*/, QLIBSZLIST** result, int /*flags*/) {
  SIM_ENTER(-1);
  if (!result || !*result) return -1;
  for (const Json::Value& entry : Ha()["remote_disk_mismatch"]) {
    if (entry.isString() && QLIBCSzListPush(result, entry.asCString()) < 0) return -1;
  }
  return 0;
}

int ZELOHACheckRemoteSpaceDL(const char* /*path*/, HA_REMOTE_CHECK_TYPE /*type*/) {
  SIM_ENTER(-1);
  return Flag("remote_space_failed", false) ? 1 : 0;
}

int ZELOHACheckRemoteMemorySizeDL(int /*flags*/) {
  SIM_ENTER(-1);
  return Flag("remote_memory_mismatch", false) ? -1 : 0;
}
