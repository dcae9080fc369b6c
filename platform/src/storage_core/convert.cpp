// Conversion of a single-volume hybrid-RAID space into a storage pool with that volume as
// its only child.
#include <cstdio>
#include <string>

#include "space/build_world.h"
#include "world/model.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/storage_core.h"

namespace {

constexpr int kStepConvert = 5;

// The pool's new UUID follows from the volume's, so the same conversion made again (after a
// crash, say) ends in the same world.
std::string PoolUuidOf(const std::string& volumeUuid) {
  auto fnv = [&](unsigned long long hash) {
    for (char c : "pool:" + volumeUuid) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return hash;
  };
  unsigned long long high = fnv(14695981039346656037ULL), low = fnv(1469598103934665603ULL);
  char text[40];
  std::snprintf(text, sizeof(text), "%08llx-%04llx-%04llx-%04llx-%012llx", high >> 32, (high >> 16) & 0xFFFF,
                high & 0xFFFF, low >> 48, low & 0xFFFFFFFFFFFFULL);
  return text;
}

bool IsSingleVolumeZQV(const Json::Value& s) {
  return s["ref_type"].isUInt() && s["ref_type"].asUInt() == SPACE_REF_VOLUME && s["dev_type"].isInt() &&
         s["dev_type"].asInt() == SPACE_DEV_ZQV && s["pool_path"] == s["path"];
}

// The volume group a single-volume space lives in: "/dev/vg1" for the space paths "/dev/vg1"
// and "/dev/vg1/volume_1".
std::string VolumeGroupOf(const std::string& path) {
  const std::string prefix = "/dev/";
  size_t slash = path.rfind(prefix, 0) == 0 ? path.find('/', prefix.size()) : std::string::npos;
  return slash == std::string::npos ? path : path.substr(0, slash);
}

// The logical volume the volume lives on once it is a child of the pool.
std::string ChildPathOf(const Json::Value& s, const std::string& vgPath) {
  const std::string path = s["path"].asString();
  if (path != vgPath) return path;  // the space path already names the logical volume
  const Json::Value& dev = s["dev_path"];
  if (dev.isString() && !dev.asString().empty()) return dev.asString();
  const Json::Value& lvs = s["vg"]["lvs"];
  if (lvs.isArray() && !lvs.empty() && lvs[0]["path"].isString()) return lvs[0]["path"].asString();
  const std::string mount = s["ref_path"].isString() ? s["ref_path"].asString() : "";
  const std::string number = mount.rfind("/volume", 0) == 0 ? mount.substr(7) : "1";
  return vgPath + "/volume_" + number;
}

Json::Value ChildRecord(const Json::Value& volume, const std::string& childPath, const std::string& vgPath) {
  Json::Value child = volume;
  child.removeMember("vg");
  child.removeMember("reuse_id");
  child["path"] = childPath;
  child["pool_path"] = vgPath;
  child["dev_path"] = "";
  return child;
}

Json::Value PoolRecord(const Json::Value& volume, const std::string& vgPath, const std::string& childPath,
                       const std::string& uuid, int reuseId) {
  Json::Value pool = volume;
  pool["path"] = vgPath;
  pool["ref_path"] = vgPath;
  pool["pool_path"] = vgPath;
  pool["dev_path"] = "";
  pool["uuid"] = uuid;
  pool["ref_type"] = SPACE_REF_STORAGE_POOL;
  pool["reuse_id"] = reuseId;
  pool["name"] = "Storage Pool " + std::to_string(reuseId);
  Json::Value lv;
  lv["path"] = childPath;
  lv["type"] = LVM_LV_VOLUME;
  pool["vg"]["name"] = vgPath.substr(vgPath.rfind('/') + 1);
  pool["vg"]["used"] = volume["size"].isUInt64() ? volume["size"] : Json::Value(0);
  pool["vg"]["lvs"] = Json::Value(Json::arrayValue);
  pool["vg"]["lvs"].append(lv);
  return pool;
}

// The spaces with the converted one replaced, in its place, by the pool and then its child;
// records the world already had under either path give way to them.
Json::Value ReplaceSpace(const Json::Value& spaces, const std::string& oldPath, const Json::Value& pool,
                         const Json::Value& child) {
  Json::Value result(Json::arrayValue);
  for (const Json::Value& s : spaces) {
    const std::string path = s["path"].isString() ? s["path"].asString() : "";
    if (path == oldPath) {
      result.append(pool);
      result.append(child);
    } else if (path != pool["path"].asString() && path != child["path"].asString()) {
      result.append(s);
    }
  }
  return result;
}

Json::Value DriveTexts(const QLIBSZLIST* drives) {
  Json::Value texts(Json::arrayValue);
  for (int i = 0; i < QLIBCSzListCount(drives); ++i) texts.append(QLIBCSzListGet(drives, i));
  return texts;
}

}  // namespace

int ZELOStgCoreSpaceConvertZQVVolumeToPool(const _space_zqv_to_pool_req_* request) {
  SIM_ENTER(-1);
  if (!request || !request->space) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  const std::string path = request->space->space_path;
  std::string newUuid;
  std::string oldUuid;
  std::string newPath;
  int error = 0;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    Json::Value* volume = zelo::sim::FindIn(w, "spaces", "path", path);
    if (!volume) {
      error = QLIBC_ERR_NOT_FOUND;
      return;
    }
    if (!IsSingleVolumeZQV(*volume)) {
      error = QLIBC_ERR_BAD_PARAMETERS;
      return;
    }
    oldUuid = (*volume)["uuid"].asString();
    newUuid = PoolUuidOf(oldUuid);
    newPath = VolumeGroupOf(path);
    const std::string childPath = ChildPathOf(*volume, newPath);
    const Json::Value& ownId = (*volume)["reuse_id"];
    const int reuseId = ownId.isInt() ? ownId.asInt() : zelo::sim::NextReuseId(w);
    Json::Value pool = PoolRecord(*volume, newPath, childPath, newUuid, reuseId);
    Json::Value child = ChildRecord(*volume, childPath, newPath);
    if (Json::Value* mounted = zelo::sim::FindIn(w, "volumes", "path", child["ref_path"].asString()))
      (*mounted)["device"] = childPath;
    w["spaces"] = ReplaceSpace(w["spaces"], path, pool, child);
  });
  if (error != 0) {
    QLIBCErrSetEx(error, __FILE__, __LINE__);
    return -1;
  }
  Json::Value event;
  event["kind"] = "zqv_volume_to_pool";
  event["space"] = path;
  event["drives"] = DriveTexts(request->disks);
  zelo::sim::RecordEvent(event);
  // The callbacks run after the world changed, as the platform calls them once the new
  // layout exists; they may call back into the platform.
  if (request->progress) {
    _space_create_progress_ report{static_cast<_space_building_step_>(kStepConvert), request->disks};
    request->progress(&report);
  }
  if (request->rename_uuid) request->rename_uuid(newPath.c_str(), oldUuid.c_str(), newUuid.c_str());
  if (request->volume_post_delete) request->volume_post_delete();
  return 0;
}
