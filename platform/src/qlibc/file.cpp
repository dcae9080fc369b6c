// Key-value checks over QLIBCFileGetKeyValue and the edition flag of the world.

#include <strings.h>

#include <cstring>
#include <vector>

#include "zelo/qlibc.h"
#include "zelo/sim.h"

// Bit 0 of flags makes the comparison ignore case. A missing file, a missing key and an empty
// stored value all give 0, so asking for an empty value never matches.
int QLIBCFileCheckKeyValue(const char* path, const char* key, const char* value, int flags) {
  SIM_ENTER(0);
  if (!path || !key || !value) return 0;
  // Values longer than 4095 characters are compared by their first 4095.
  std::vector<char> buf(4096);
  if (QLIBCFileGetKeyValue(path, key, buf.data(), static_cast<int>(buf.size())) <= 0) return 0;
  bool same = flags & 1 ? strcasecmp(buf.data(), value) == 0 : std::strcmp(buf.data(), value) == 0;
  return same ? 1 : 0;
}

int QLIBCIsVTMQ() {
  SIM_ENTER(0);
  // Only a JSON true counts; a number or text in "virtual" gives 0.
  const Json::Value& flag = zelo::sim::World()["unit"]["virtual"];
  return flag.isBool() && flag.asBool() ? 1 : 0;
}

int QLIBCINFOSetKeyValue(const char* key, const char* value) {
  SIM_ENTER(-1);
  if (!key || !key[0] || !value) return -1;
  return QLIBCFileSetKeyValue("/etc/zeloinfo.conf", key, value);
}
