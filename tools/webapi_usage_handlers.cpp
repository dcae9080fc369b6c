/*
 * Reads and switches the space-usage accounting of a Btrfs volume. Each handler first resolves
 * "space_id" to a mount path through VolumeOf, then builds a VolumeSpaceUsage on that path and
 * calls it. Enabling and disabling share SwitchUsage and differ only in the call they pass in. A
 * nonzero result from the accounting goes to UsageError, which picks the kind of error and its
 * text.
 */
#include "webapi_usage_handlers.h"

#include <cerrno>
#include <map>

#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "util/request_value.h"
#include "volume_space_usage/volume_space_usage.h"
#include "zelo/fs.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::RequestMember;
using ZELO::QMX::STORAGE_MANAGER::RequestText;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using ZELO::QMX::STORAGE_MANAGER::VolumeSpaceUsage;
using ZELO::QMX::STORAGE_MANAGER::VSU_ERR_BUSY;
using ZELO::QMX::STORAGE_MANAGER::VSU_ERR_INTERNAL;
using ZELO::QMX::STORAGE_MANAGER::VSU_ERR_VOLUME;

// The mount path of the Btrfs volume that request's "space_id" names; false, the error in
// data, for anything else.
bool VolumeOf(const Json::Value& params, std::string& mountPath, Json::Value& data) {
  Json::Value request = params;
  Json::Value* id = RequestMember(request, "space_id");
  std::string path;
  _space_reference_type_ type = SPACE_REF_NONE;
  // A valid id of another kind, such as a storage pool, resolves as well, so the type has to be
  // compared separately. The same call fills path for the lookup below.
  if (!id || !id->isString() || !StorageUtil::ValidSpacePath(*id, path, type) || type != SPACE_REF_VOLUME)
    return Invalid(data, "space_id must name a volume: " + (id ? RequestText(*id) : std::string("missing")));
  Space volume(path);
  const _space_info_* record = volume.GetCurrent();
  if (!record) return HandlerError(data, kErrorPlatform, "the volume could not be read; see the system log");
  if (ZELOGetFSType(record->reference_path, 0) != FS_TYPE_BTRFS)
    return Invalid(data, "space_id must name a Btrfs volume: " + RequestText(*id));
  // Copied into the caller's string because record was obtained from volume, which is destroyed on
  // return.
  mountPath = record->reference_path;
  return true;
}

// The answer to a result of VolumeSpaceUsage other than 0.
bool UsageError(int result, Json::Value& data) {
  static const std::map<int, const char*> kReasons = {
      {EINVAL, "the volume is not a mounted Btrfs volume"},  // it was a moment ago
      {VSU_ERR_BUSY, "the usage accounting is being enabled or disabled already"},
      {VSU_ERR_VOLUME, "the volume is not a Btrfs volume, or its usage-report version is unreadable"},
      {VSU_ERR_INTERNAL, "the usage accounting is in an unknown state"},
  };
  // A result outside the table gets the general text, and its number is still reported below.
  const auto reason = kReasons.find(result);
  const std::string text = reason != kReasons.end() ? reason->second : "the usage accounting failed";
  // EINVAL is answered as a bad request and carries no "result" member. The other codes are
  // failures of the task and put their number in both data and the message.
  if (result == EINVAL) return Invalid(data, text);
  data["result"] = result;
  return HandlerError(data, kErrorTaskFailed, text + " (result " + std::to_string(result) + "); see the system log");
}

// Loads first and converts second: toJson is reached only after getSpaceUsage returned 0.
bool GetUsage(const Json::Value& params, Json::Value& data) {
  std::string mountPath;
  if (!VolumeOf(params, mountPath, data)) return false;
  VolumeSpaceUsage usage(mountPath);
  if (const int result = usage.getSpaceUsage()) return UsageError(result, data);
  // Replaces data as a whole, so a member set before this line would be lost.
  data = usage.toJson();
  return true;
}

// Answers the volume; the accounting changes on in the kernel and the children, which
// get_space_usage and the UI events follow.
template <typename Switch>
bool SwitchUsage(const Json::Value& params, Json::Value& data, Switch change) {
  std::string mountPath;
  if (!VolumeOf(params, mountPath, data)) return false;
  VolumeSpaceUsage usage(mountPath);
  // Zero means the switch was accepted; change must return an int of that form.
  if (const int result = change(usage)) return UsageError(result, data);
  data["volume_path"] = mountPath;
  return true;
}

// The lambda returns the library's code unchanged, so UsageError can tell a busy volume from other
// failures.
bool EnableUsage(const Json::Value& params, Json::Value& data) {
  return SwitchUsage(params, data, [](VolumeSpaceUsage& usage) { return usage.enableSpaceUsage(false); });
}

// Goes through the same checks as enabling, so a volume that is not Btrfs is refused before the
// call.
bool DisableUsage(const Json::Value& params, Json::Value& data) {
  return SwitchUsage(params, data, [](VolumeSpaceUsage& usage) { return usage.disableSpaceUsage(); });
}

}  // namespace

// Returns null for other keys of the same Volume API, such as "list", which this table does not
// hold.
Handler FindUsageHandler(const std::string& key) {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.Volume/get_space_usage", GetUsage},
      {"ZELO.Storage.CGI.Volume/enable_space_usage", EnableUsage},
      {"ZELO.Storage.CGI.Volume/disable_space_usage", DisableUsage},
  };
  const auto it = handlers.find(key);
  return it == handlers.end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
