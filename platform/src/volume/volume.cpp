// Volume paths, shared folders and the service policy of volumes.
#include "zelo/volume.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "volume/world.h"
#include "world/model.h"
#include "zelo/json_ext.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/space.h"
#include "zelo/sysroot.h"

using zelo::sim::CopyField;

namespace {

// "/volume12/dir" -> "/volume12" when the path starts with a volume's mount path.
bool VolumeMountOf(const std::string& path, std::string& mount) {
  const std::string prefix = "/volume";
  if (path.rfind(prefix, 0) != 0) return false;
  size_t end = prefix.size();
  while (end < path.size() && path[end] >= '0' && path[end] <= '9') ++end;
  if (end == prefix.size() || (end < path.size() && path[end] != '/')) return false;
  mount = path.substr(0, end);
  return true;
}

// "/share/Public/dir" -> "/share/Public".
bool ShareOf(const std::string& path, std::string& share) {
  const std::string prefix = "/share/";
  if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size()) return false;
  size_t end = path.find('/', prefix.size());
  share = path.substr(0, end);
  return true;
}

bool IsWholePath(const std::string& path, const std::string& head) { return path == head || path == head + "/"; }

}  // namespace

int VolumePathParseEx(const char* path, _volume_path_info_* record) {
  SIM_ENTER(-1);
  if (!path || path[0] != '/' || !record) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  std::memset(record, 0, sizeof(*record));
  const std::string text = path;
  CopyField(record->path, text);
  std::string head;
  if (VolumeMountOf(text, head)) {
    record->kind = IsWholePath(text, head) ? VOLUME_PATH_VOLUME : VOLUME_PATH_IN_VOLUME;
    CopyField(record->volume_path, head);
  } else if (ShareOf(text, head)) {
    record->kind = IsWholePath(text, head) ? VOLUME_PATH_SHARE : VOLUME_PATH_IN_SHARE;
    CopyField(record->share_path, head);
  }
  return 0;
}

int ZELOShareNamePathGet(const _volume_path_info_* record, char* name, int nameSize, char* info, int infoSize) {
  SIM_ENTER(-1);
  if (!record || !name || nameSize < 1) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  const Json::Value* share = zelo::sim::FindIn(zelo::sim::World(), "shares", "path", record->share_path);
  if (!share || !(*share)["name"].isString()) {
    QLIBCErrSetEx(QLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
    return -1;
  }
  std::snprintf(name, static_cast<size_t>(nameSize), "%s", (*share)["name"].asCString());
  if (info && infoSize > 0) {
    const Json::Value& volume = (*share)["volume"];
    std::snprintf(info, static_cast<size_t>(infoSize), "%s", volume.isString() ? volume.asCString() : "");
  }
  return 0;
}

int ZELOVolumeServicePolicy(const tag_ZELOVOLINFOLIST* volume) {
  SIM_ENTER(0);
  if (!volume) return 0;
  const Json::Value* record = zelo::sim::FindIn(zelo::sim::World(), "volumes", "path", volume->path);
  if (!record) return 0;
  const Json::Value& policy = (*record)["service_policy"];
  return policy.isBool() && !policy.asBool() ? 0 : 1;
}

int ZELOVolIDParse(const char* path) {
  SIM_ENTER(-1);
  static const std::string kPrefix = "/volume";
  if (!path || std::string(path).rfind(kPrefix, 0) != 0) return -1;
  const std::string digits = std::string(path).substr(kPrefix.size());
  if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

// ---- file-system size and growth ----

namespace {

constexpr unsigned long long kTiB = 1ULL << 40;

unsigned long long SizeOf(const Json::Value& value) { return value.isUInt64() ? value.asUInt64() : 0; }

int FailWith(int error, int line) {
  QLIBCErrSetEx(error, __FILE__, line);
  return -1;
}

constexpr const char* kFsCacheDir = "/run/zelostorage";
constexpr const char* kFsCacheFile = "/run/zelostorage/fs_cache.json";

}  // namespace

namespace zelo::sim {

namespace {

// The device a world space sits on: its "dev_path" when set, else its "path".
void OwnDeviceOf(const Json::Value& space, KeyTexts& devices) {
  if (!space.isObject()) return;
  const Json::Value& dev = space["dev_path"];
  devices.push_back(dev.isString() && !dev.asString().empty() ? dev.asString() : space["path"].asString());
}

}  // namespace

const Json::Value* SpaceOnDevice(const Json::Value& world, const std::string& device) {
  const auto spaces = FindAllKeyedIn(world, "spaces", "spaces by own device", OwnDeviceOf, device);
  return spaces.empty() ? nullptr : spaces.front();
}

const Json::Value* VolumeOnDevice(const Json::Value& world, const std::string& device) {
  return FindIn(world, "volumes", "device", device);
}

unsigned long long VolumeMaxSize(const Json::Value& volume) {
  if (volume["max_size"].isUInt64()) return volume["max_size"].asUInt64();
  const std::string fs = volume["fs"].isString() ? volume["fs"].asString() : "";
  return fs == "ext3" || fs == "ext4" ? 16 * kTiB : 1024 * kTiB;
}

}  // namespace zelo::sim

int ZELOVolMaxSizeGet(const char* device, unsigned long long* size, int /*flags*/) {
  SIM_ENTER_ARGS(-1, {"volume", device});
  if (!device || !size) return FailWith(QLIBC_ERR_BAD_PARAMETERS, __LINE__);
  const Json::Value* volume = zelo::sim::VolumeOnDevice(zelo::sim::World(), device);
  if (!volume) return FailWith(QLIBC_ERR_NOT_FOUND, __LINE__);
  *size = zelo::sim::VolumeMaxSize(*volume);
  return 0;
}

namespace {

// The file system is smaller than its device and than its largest size.
bool CanGrow(const Json::Value& volume, const Json::Value& space) {
  const unsigned long long size = SizeOf(volume["size"]);
  return size < SizeOf(space["size"]) && size < zelo::sim::VolumeMaxSize(volume);
}

}  // namespace

int ZELOVolExpansible(const char* device) {
  SIM_ENTER_ARGS(-1, {"volume", device});
  if (!device) return FailWith(QLIBC_ERR_BAD_PARAMETERS, __LINE__);
  const Json::Value& world = zelo::sim::World();
  const Json::Value* volume = zelo::sim::VolumeOnDevice(world, device);
  const Json::Value* space = zelo::sim::SpaceOnDevice(world, device);
  if (!volume || !space) return FailWith(QLIBC_ERR_NOT_FOUND, __LINE__);
  return CanGrow(*volume, *space) ? 0 : FailWith(QLIBC_ERR_BAD_PARAMETERS, __LINE__);
}

int ZELOVolumeExpand(const _space_info_* space) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(space)});
  if (!space) return FailWith(QLIBC_ERR_BAD_PARAMETERS, __LINE__);
  const std::string mount = space->reference_path;
  const std::string path = space->space_path;
  int error = QLIBC_ERR_NOT_FOUND;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    Json::Value* volume = zelo::sim::FindIn(w, "volumes", "path", mount);
    const Json::Value* record = zelo::sim::FindIn(w, "spaces", "path", path);
    if (!volume || !record) return;
    // A file system cannot take a device larger than it may be; the resize fails.
    const unsigned long long device = SizeOf((*record)["size"]);
    if (device > zelo::sim::VolumeMaxSize(*volume)) {
      error = QLIBC_ERR_BAD_PARAMETERS;
      return;
    }
    (*volume)["size"] = static_cast<Json::UInt64>(device);
    error = 0;
  });
  return zelo::sim::AfterEffect(error == 0 ? 0 : FailWith(error, __LINE__), -1);
}

int ZELOVolFSCacheDump() {
  SIM_ENTER(-1);
  const Json::Value& world = zelo::sim::World();
  Json::Value cache(Json::objectValue);
  for (const Json::Value& volume : zelo::sim::Walked(world["volumes"])) {
    if (!volume["device"].isString()) continue;
    const std::string device = volume["device"].asString();
    const Json::Value* space = zelo::sim::SpaceOnDevice(world, device);
    Json::Value& facts = cache[device];
    facts["mount"] = volume["path"];
    facts["fs"] = volume["fs"];
    facts["size"] = static_cast<Json::UInt64>(SizeOf(volume["size"]));
    facts["max_size"] = static_cast<Json::UInt64>(zelo::sim::VolumeMaxSize(volume));
    facts["can_expand"] = space && CanGrow(volume, *space) ? 1 : 0;
  }
  std::error_code error;
  std::filesystem::create_directories(zelo::SysPath(kFsCacheDir), error);
  const bool written = zelo::toFile(cache, zelo::SysPath(kFsCacheFile));
  zelo::sim::CountSideFilesChange(zelo::sim::SideFiles::kFsCache);
  return written ? 0 : FailWith(QLIBC_ERR_IO, __LINE__);
}
