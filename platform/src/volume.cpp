// Volume paths, shared folders and the service policy of volumes.
#include "zelo/volume.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "world_model.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

using zelo::sim::CopyField;

namespace {

// "/volume12/dir" -> "/volume12" when the path starts with a volume's mount path.
bool VolumeMountOf(const std::string& path, std::string& mount) {
  const std::string prefix = "/volume";
  if (path.rfind(prefix, 0) != 0) return false;
  size_t end = prefix.size();
  while (end < path.size() && path[end] >= '0' && path[end] <= '9') ++end;
  // At least one digit is needed, then a slash or the end: "/volume" and "/volume1x" are refused.
  if (end == prefix.size() || (end < path.size() && path[end] != '/')) return false;
  mount = path.substr(0, end);
  return true;
}

// "/share/Public/dir" -> "/share/Public".
bool ShareOf(const std::string& path, std::string& share) {
  const std::string prefix = "/share/";
  if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size()) return false;
  size_t end = path.find('/', prefix.size());
  // With no further slash, end is npos and substr takes the whole path.
  share = path.substr(0, end);
  return true;
}

// One trailing slash still names the whole volume or share: "/volume1/" counts, "/volume1/dir"
// doesn't.
bool IsWholePath(const std::string& path, const std::string& head) { return path == head || path == head + "/"; }

}  // namespace

int VolumePathParseEx(const char* path, _volume_path_info_* record) {
  SIM_ENTER(-1);
  if (!path || path[0] != '/' || !record) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  // A path under neither a volume nor a share still succeeds; its kind and both head paths then
  // keep these zeros.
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

// Relies on share_path as VolumePathParseEx fills it, matched against the "path" of each share.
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
  // Cuts a long name without reporting it: with nameSize 4, "Public" becomes "Pub" and the call
  // still returns 0.
  std::snprintf(name, static_cast<size_t>(nameSize), "%s", (*share)["name"].asCString());
  if (info && infoSize > 0) {
    // info is optional; a share without a text "volume" leaves it empty.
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
  // Only an explicit false switches the policy off. A missing or non-boolean entry gives 1, while
  // a null or unknown volume has already returned 0.
  return policy.isBool() && !policy.asBool() ? 0 : 1;
}

int ZELOVolIDParse(const char* path) {
  SIM_ENTER(-1);
  static const std::string kPrefix = "/volume";
  if (!path || std::string(path).rfind(kPrefix, 0) != 0) return -1;
  const std::string digits = std::string(path).substr(kPrefix.size());
  // Unlike VolumeMountOf, this accepts nothing after the digits: "/volume12" gives 12,
  // "/volume12/dir" gives -1. Six digits at most keep the value within 999999, so stoi cannot
  // overflow and throw.
  if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}
