// Drive temperatures from the world's drives (see disk_temperature.h).
#include "zelo/disk_temperature.h"

#include <filesystem>
#include <string>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

using zelo::sim::Fail;
using zelo::sim::World;

namespace {

// Reads drive temperatures from the world and stores integer values per drive, both in the world
// and as small files. IsFileName guards both entry points, so a name with a separator does not get
// as far as a lookup or a path.
const char* const kCacheDir = "/run/zelostorage/disks";

// One path component: no separator, not "." or "..", not empty.
bool IsFileName(const std::string& text) {
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
}

}  // namespace

int ZELODiskTemperatureGet(const char* drivePath) {
  SIM_ENTER_ARGS(-1, {"drive", drivePath});
  std::string name = drivePath ? drivePath : "";
  if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
  const Json::Value* drive = IsFileName(name) ? zelo::sim::FindIn(World(), "drives", "name", name) : nullptr;
  if (!drive) return Fail(QLIBC_ERR_NOT_FOUND);
  // A deactivated drive gives an error even when its record still holds a temperature.
  if (!(*drive)["temperature"].isInt() || (*drive)["state"] == Json::Value("deactivated")) return Fail(QLIBC_ERR_IO);
  return (*drive)["temperature"].asInt();
}

int ZELODiskUpdateIntValueCacheFile(const char* name, const char* key, int value) {
  SIM_ENTER_ARGS(-1, {"drive", name}, {"key", key});
  // Name and key each become one component of the file path below, so both must pass.
  if (!name || !key || !IsFileName(name) || !IsFileName(key)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  bool known = false;
  zelo::sim::MutateWorld([&](Json::Value& world) {
    Json::Value* drive = zelo::sim::FindIn(world, "drives", "name", name);
    if (!drive) return;
    // Carries the lookup's result out of the mutation, so that no directory is made for an unknown
    // drive.
    known = true;
    (*drive)["cache"][key] = value;
  });
  if (!known) return Fail(QLIBC_ERR_NOT_FOUND);
  const std::string dir = zelo::SysPath(kCacheDir) + "/" + name;
  std::error_code ignored;
  // The error is dropped because a missing directory shows up as a failed write next. The world
  // keeps the new value even then.
  std::filesystem::create_directories(dir, ignored);
  return zelo::sim::ReplaceFileWhole(dir + "/" + key, std::to_string(value)) ? 0 : Fail(QLIBC_ERR_IO);
}
