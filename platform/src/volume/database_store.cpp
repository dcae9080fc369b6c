// System units and the database store on a volume (see volume_delete.h).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "raid/world.h"
#include "space/build_world.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"
#include "zelo/volume.h"
#include "zelo/volume_delete.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;

namespace {

namespace fs = std::filesystem;

// These are joined to other text as they are: the trailing slash here and the leading slash of
// kStoreDir are needed to give "/var/services/pgsql" and "/volume1/@database/pgsql".
constexpr const char* kLinkDir = "/var/services/";
constexpr const char* kStoreDir = "/@database/pgsql";

void RecordUnit(const char* kind, const char* unit) {
  Json::Value event;
  event["kind"] = kind;
  event["unit"] = unit;
  zelo::sim::RecordEvent(event);
}

// The null test comes first, and isObject comes before isMember because jsoncpp accepts isMember
// only on an object or null.
bool KnownUnit(const char* unit) {
  return unit && zelo::sim::World()["services"].isObject() && zelo::sim::World()["services"].isMember(unit);
}

// Indexing a changeable world creates missing members, so an unknown name would add a new unit.
// Callers test KnownUnit first.
void SetActive(const char* unit, bool active) {
  zelo::sim::MutateWorld([&](Json::Value& w) { w["services"][unit]["active"] = active; });
}

std::string LinkPath(const std::string& link) { return zelo::SysPath(kLinkDir + link); }

// The volume mount path whose store the link points to, "" when there is no link.
std::string LinkedVolume(const std::string& link) {
  // Reads the text of the link itself, so it works even when the target does not exist. The error
  // code keeps a missing link from throwing.
  std::error_code ec;
  const fs::path target = fs::read_symlink(LinkPath(link), ec);
  if (ec) return "";
  const std::string text = target.string(), root = zelo::SysPath("/");
  // Strips the system root but keeps its last slash. With the root "/tmp/r/", the target
  // "/tmp/r/volume1/@database/pgsql" becomes "/volume1/@database/pgsql", and cutting at kStoreDir
  // leaves "/volume1".
  const std::string inRoot = text.rfind(root, 0) == 0 ? text.substr(root.size() - 1) : text;
  const size_t store = inRoot.rfind(kStoreDir);
  // A link that leads somewhere other than a store gives the same empty answer as no link.
  return store == std::string::npos ? "" : inRoot.substr(0, store);
}

// A null volume is accepted and answers false, so a lookup result can be passed straight in.
bool TakesStore(const Json::Value* volume) {
  return volume && zelo::sim::IsMounted(*volume) && !(*volume)["read_only"].asBool();
}

// Copies the current store (when there is one) to the volume and points the link there.
int CreateStoreOn(const std::string& volume) {
  if (!TakesStore(FindIn(zelo::sim::World(), "volumes", "path", volume))) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::string store = zelo::SysPath(volume + kStoreDir);
  const std::string old = LinkedVolume("pgsql");
  std::error_code ec;
  fs::create_directories(store, ec);
  // The copy is skipped when the link already leads to this volume, since source and target would
  // be the same directory. Files already in the target are overwritten by those of the current
  // store.
  if (!ec && !old.empty() && old != volume)
    fs::copy(zelo::SysPath(old + kStoreDir), store, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             ec);
  // Returns while the old link is still in place, so a failed copy leaves the service on its
  // previous store.
  if (ec) return Fail(QLIBC_ERR_IO);
  fs::create_directories(zelo::SysPath(kLinkDir), ec);
  // create_symlink fails on a path that exists, so the old link has to go first; removing a link
  // that is not there is no error.
  fs::remove(LinkPath("pgsql"), ec);
  fs::create_symlink(store, LinkPath("pgsql"), ec);
  if (ec) return Fail(QLIBC_ERR_IO);
  Json::Value event;
  event["kind"] = "database_store_create";
  event["volume"] = volume;
  zelo::sim::RecordEvent(event);
  return 0;
}

}  // namespace

// Stopping a unit that is already inactive succeeds and records another event.
int ZELOSystemdStop(const char* unit) {
  SIM_ENTER_ARGS(-1, {"unit", unit});
  if (!KnownUnit(unit)) return Fail(QLIBC_ERR_NOT_FOUND);
  SetActive(unit, false);
  RecordUnit("service_stop", unit);
  return 0;
}

// Returns true on success, unlike ZELOSystemdStop, where success is 0.
bool ZELOSystemdStart(const char* unit) {
  SIM_ENTER_ARGS(false, {"unit", unit});
  if (!KnownUnit(unit)) {
    Fail(QLIBC_ERR_NOT_FOUND);
    return false;
  }
  SetActive(unit, true);
  RecordUnit("service_start", unit);
  return true;
}

// 1 is active, 0 is inactive, and an unknown unit is a failure, so a plain truth test would take
// an unknown unit for an active one.
int ZELOCSystemdActiveStatusGet(const char* unit) {
  SIM_ENTER_ARGS(-1, {"unit", unit});
  if (!KnownUnit(unit)) return Fail(QLIBC_ERR_NOT_FOUND);
  return zelo::sim::World()["services"][unit]["active"].asBool() ? 1 : 0;
}

// Gives the volume's mount path, not the link's target. A missing link and one that leads to no
// store are both reported as not found.
int ZELOShareServiceVolumeGetbyLink(const char* link, char* buf, int size) {
  SIM_ENTER(-1);
  if (!link || !link[0] || !buf || size < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::string volume = LinkedVolume(link);
  if (volume.empty()) return Fail(QLIBC_ERR_NOT_FOUND);
  std::snprintf(buf, static_cast<size_t>(size), "%s", volume.c_str());
  return 0;
}

int ZELOShareServiceLinkRemove(const char* link) {
  SIM_ENTER(-1);
  if (!link || !link[0]) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::error_code ec;
  // Removing a symbolic link leaves its target alone, so the store's data stays on the volume. A
  // link that was not there and one that could not be removed give the same error.
  if (!fs::remove(LinkPath(link), ec)) return Fail(QLIBC_ERR_NOT_FOUND);
  Json::Value event;
  event["kind"] = "service_link_remove";
  event["link"] = link;
  zelo::sim::RecordEvent(event);
  return 0;
}

int ZELODatabaseStoreCreateByVolume(const char* volumePath) {
  SIM_ENTER_ARGS(-1, {"volume", volumePath});
  if (!volumePath || !volumePath[0]) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return CreateStoreOn(volumePath);
}

// Takes the first volume in world order that is mounted, writable and accepted by
// ZELOVolumeServicePolicy. If creating the store there fails, that failure is returned and no
// later volume is tried.
int ZELODatabaseStoreCreate() {
  SIM_ENTER(-1);
  for (const Json::Value& v : zelo::sim::World()["volumes"]) {
    // The policy check wants a list record, so a zeroed one is built with only its path filled in.
    tag_ZELOVOLINFOLIST volume{};
    zelo::sim::CopyField(volume.path, v["path"].asString());
    if (TakesStore(&v) && ZELOVolumeServicePolicy(&volume)) return CreateStoreOn(v["path"].asString());
  }
  return Fail(QLIBC_ERR_NOT_FOUND);
}
