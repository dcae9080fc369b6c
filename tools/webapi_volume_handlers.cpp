#include "webapi_volume_handlers.h"

#include <map>

#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "util/request_value.h"
#include "volume_lib/volume_lib.h"
#include "zelo/volume.h"

namespace zelo::webapi {

namespace {

using ZELO::QMX::STORAGE_MANAGER::RequestText;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using ZELO::QMX::STORAGE_MANAGER::Volume;


// The entries of the volumes of space (an enumeration of them).
void DumpEntries(Space& space, Json::Value& volumes) {
  volumes = Json::Value(Json::arrayValue);
  (void)Volume::DumpVolumes(space, space.Util(), volumes);
}

// ZELO.Storage.CGI.Volume list
bool VolumeList(const Json::Value& /*params*/, Json::Value& data) {
  Space space(SPACE_REF_VOLUME);
  if (space.IsEnumFailed()) return HandlerError(data, kErrorPlatform, "the volumes could not be listed; see the system log");
  Json::Value volumes;
  DumpEntries(space, volumes);
  data["total"] = volumes.size();
  data["volumes"] = volumes;
  return true;
}

// The entry named by its UI id or by its mount path.
bool Names(const Json::Value& entry, const std::string& id, const std::string& path) {
  const std::string mount = entry["vol_path"].asString();
  return id.empty() ? mount == path : StorageUtil::ToUISpaceID(SPACE_REF_VOLUME, mount.c_str()) == id;
}

// The entries of the volume named by its UI id or by its mount path, asked of the platform
// alone: a get costs one volume's entry, whatever the unit holds.
void DumpNamed(const std::string& id, const std::string& path, Json::Value& volumes) {
  volumes = Json::Value(Json::arrayValue);
  if (id.empty()) {
    Space volume(SPACE_REF_VOLUME, path);
    DumpEntries(volume, volumes);
    return;
  }
  std::string spacePath;
  if (!StorageUtil::ValidSpacePath(id.c_str(), spacePath)) return;
  Space volume(spacePath);
  DumpEntries(volume, volumes);
}

// ZELO.Storage.CGI.Volume get id=<UI id> | vol_path=<mount path>
bool VolumeGet(const Json::Value& params, Json::Value& data) {
  std::string id;
  std::string path;
  if (!OptionalName(params, "id", id, data) || !OptionalName(params, "vol_path", path, data)) return false;
  if (id.empty() == path.empty()) return Invalid(data, "name the volume by exactly one of id and vol_path");
  Json::Value volumes;
  DumpNamed(id, path, volumes);
  for (const Json::Value& entry : volumes) {
    if (!Names(entry, id, path)) continue;
    data["volume"] = entry;
    return true;
  }
  return Invalid(data, "no such volume: " + RequestText(id.empty() ? path : id));
}

}  // namespace

bool UnitVolumePath(const Json::Value& value, std::string& path, std::string& why) {
  const std::string text = value.isString() ? value.asString() : "";
  const int number = ZELOVolIDParse(text.c_str());
  if (number < 1 || text != "/volume" + std::to_string(number)) {
    why = "volume must be a volume mount path (/volume1, ...): " + RequestText(value);
    return false;
  }
  Space volumes(SPACE_REF_VOLUME);
  for (volumes.GoBegin(SPACE_REF_VOLUME); volumes.GoCur(); volumes.GoNext()) {
    std::string mount;
    if (volumes.GetReferencePath(mount) && mount == text) {
      path = text;
      return true;
    }
  }
  why = "no such volume: " + text;
  return false;
}

Handler FindVolumeHandler(const std::string& key) {
  static const std::map<std::string, Handler> handlers = {
      {"ZELO.Storage.CGI.Volume/list", VolumeList},
      {"ZELO.Storage.CGI.Volume/get", VolumeGet},
  };
  auto it = handlers.find(key);
  return it == handlers.end() ? nullptr : it->second;
}

}  // namespace zelo::webapi
