// The SMART overview status the platform caches per drive (see zelo/disk.h).
#include <cctype>
#include <string>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/disk.h"
#include "zelo/sim.h"

namespace {

constexpr std::size_t kMaxDriveName = 31;

// The drive name of "/dev/<name>" or "<name>"; empty unless it is a plain name.
std::string PlainDriveName(const std::string& text) {
  const std::string name = text.rfind("/dev/", 0) == 0 ? text.substr(5) : text;
  if (name.empty() || name.size() > kMaxDriveName) return "";
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return "";
  }
  return name;
}

}  // namespace

int SmartOverviewStatusCacheGet(const char* drive, int* status) {
  SIM_ENTER_ARGS(-1, {"drive", drive});
  const std::string name = drive ? PlainDriveName(drive) : "";
  if (name.empty() || !status) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = zelo::sim::FindIn(zelo::sim::World(), "drives", "name", name);
  if (!record) return zelo::sim::Fail(QLIBC_ERR_NOT_FOUND);
  const std::string smart = (*record)["smart"].isString() ? (*record)["smart"].asString() : "normal";
  *status = smart == "normal" ? SMART_OVERVIEW_GOOD : smart == "warning" ? SMART_OVERVIEW_WARNING : SMART_OVERVIEW_ABNORMAL;
  return 0;
}
