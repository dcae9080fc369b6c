#include "spare_lib/spare_lib.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "missing_space/missing_space.h"
#include "storage_util/storage_util.h"
#include "util/drive_targets.h"
#include "util/hotspare_config_lock.h"
#include "util/log.h"
#include "util/request_value.h"
#include "util/space_info_holder.h"
#include "zelo/hotspare.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using SpareList = std::unique_ptr<_hotspare_info_, decltype(&ZELOHotSpareInfoEnumFree)>;

constexpr int kKeyListCapacity = 1024;
constexpr size_t kMaxSpareId = 255;

std::string StateText(int state) {
  switch (state) {
    case HOTSPARE_STATE_NONE: return "none";
    case HOTSPARE_STATE_REPAIRING: return "repairing";
    case HOTSPARE_STATE_STANDBY: return "standby";
    case HOTSPARE_STATE_REPLACING: return "replacing";
    default: break;
  }
  ZLOG(LOG_ERR, "Unknown spare status");
  return "";
}

// The drive path without its leading "/dev/", at most 255 characters.
std::string SpareId(const char* path) {
  std::string id = path;
  if (id.rfind("/dev/", 0) == 0) id.erase(0, 5);
  return id.substr(0, kMaxSpareId);
}

Json::Value ProtectedSpaces(const QLIBSZHASH* spaces, SzListHolder& keys) {
  Json::Value array(Json::arrayValue);
  QLIBCSzListRemoveAll(keys.get());
  QLIBSZLIST* raw = keys.release();
  const int count = QLIBCSzHashEnumKey(spaces, &raw);
  keys.reset(raw);
  if (count < 0) {
    ZLOG(LOG_ERR, "Failed to enum keys of hash");
    return array;
  }
  for (int i = 0; i < QLIBCSzListCount(keys.get()); ++i) array.append(QLIBCSzListGet(keys.get(), i));
  return array;
}

// The object of a spare; null for a spare that protected pools that are all gone, which the
// next write of the configuration drops.
Json::Value SpareJson(const _hotspare_info_& spare, SzListHolder& keys, const std::set<std::string>& gone) {
  Json::Value protecting(Json::arrayValue);
  const Json::Value protectedSpaces = ProtectedSpaces(spare.disk.spaces, keys);
  for (const Json::Value& pool : protectedSpaces) {
    if (!gone.count(pool.asString())) protecting.append(pool);
  }
  if (!protectedSpaces.empty() && protecting.empty()) return Json::Value();
  Json::Value out(Json::objectValue);
  out["status"]["type"] = StateText(spare.state);
  out["status"]["space_path"] = spare.space_path ? spare.space_path : "";
  out["status"]["raid_path"] = spare.raid_path ? spare.raid_path : "";
  const std::string id = SpareId(spare.disk.path);
  out["id"] = id;
  out["protect_spaces"] = protecting;
  out["size"] = StorageUtil::UllToStr(spare.disk.size);
  out["num_id"] = StorageUtil::ToUISpaceNumID(id.c_str());
  out["path"] = spare.disk.path;
  out["model"] = spare.disk.model;
  out["serial"] = spare.disk.serial;
  return out;
}

// The pools the spares protect, each once.
std::set<std::string> ProtectedPools(const _hotspare_info_* spares) {
  std::set<std::string> pools;
  SzListHolder keys = HoldSzList(QLIBCSzListAlloc(kKeyListCapacity));
  for (const _hotspare_info_* spare = spares; keys && spare; spare = spare->next) {
    for (const Json::Value& pool : ProtectedSpaces(spare->disk.spaces, keys)) pools.insert(pool.asString());
  }
  return pools;
}

bool IsPresentSpace(const std::string& path) {
  _space_info_* found = nullptr;
  const int count = ZELOSpaceInfoGet(path.c_str(), &found);
  SpaceInfoHolder holder(found, ZELOSpaceInfoFree);
  return count != 0;  // a failed read counts as present: nothing is dropped on a guess
}

// The pools the spares protect that no longer exist: no space has their path and the space
// table knows no missing pool there. None when the table cannot be read: nothing is taken for
// gone on a guess. The table is asked about the absent pools alone, so that the listing costs
// what it lists.
std::set<std::string> GonePools(const _hotspare_info_* spares) {
  std::set<std::string> absent;
  for (const std::string& pool : ProtectedPools(spares)) {
    if (!IsPresentSpace(pool)) absent.insert(pool);
  }
  std::set<std::string> known;
  if (absent.empty() || !MissingSpace::KnownSpacePaths(absent, known)) return {};
  std::set<std::string> gone;
  std::set_difference(absent.begin(), absent.end(), known.begin(), known.end(), std::inserter(gone, gone.end()));
  return gone;
}

}  // namespace

void Spare::DropProtectionOfGonePools() {
  _hotspare_info_* raw = nullptr;
  const int count = ZELOHotSpareInfoEnum(0, &raw);
  SpareList list(raw, &ZELOHotSpareInfoEnumFree);
  if (count <= 0) return;
  for (const std::string& pool : GonePools(list.get())) {
    _space_info_ gone{};
    std::snprintf(gone.space_path, sizeof(gone.space_path), "%s", pool.c_str());
    if (ZELOHotSpareModifyBySpace(&gone) < 0) {
      ZLOG_PERR(LOG_ERR, "failed to drop the hot-spare protection of the deleted pool [%s]", pool.c_str());
    } else {
      ZLOG(LOG_WARNING, "dropped the hot-spare protection of the deleted pool [%s]", pool.c_str());
    }
  }
}

bool Spare::DumpSpares(Json::Value& spares) {
  SzListHolder keys = HoldSzList(QLIBCSzListAlloc(kKeyListCapacity));
  if (!keys) {
    ZLOG(LOG_ERR, "QLIBCSzListAlloc(BUFSIZ) failed");
    return false;
  }
  _hotspare_info_* raw = nullptr;
  const int count = ZELOHotSpareInfoEnum(0, &raw);
  SpareList list(raw, &ZELOHotSpareInfoEnumFree);
  if (count < 0) {
    ZLOG_PERR(LOG_ERR, "Enum spare disks error");
    return false;
  }
  // A listing writes nothing: it leaves out the protections of pools that are gone, which the
  // next write of the hot-spare configuration or pool creation drops.
  const std::set<std::string> gone = GonePools(list.get());
  for (const _hotspare_info_* spare = list.get(); spare; spare = spare->next) {
    Json::Value out = SpareJson(*spare, keys, gone);
    if (!out.isNull()) spares.append(std::move(out));
  }
  return true;
}

bool Spare::GetSpareConf(Json::Value& conf) {
  bool autoReplacement = false;
  if (ZELOHotSpareRepairConfigGet(&autoReplacement) < 0) {
    ZLOG(LOG_ERR, "Failed to ZELOHotSpareRepairConfigGet.");
    return false;
  }
  conf["auto_replacement"] = autoReplacement;
  return true;
}

bool Spare::SetSpareConf(bool autoReplacement) {
  HotSpareConfigLock lock;
  if (!lock.Held()) return false;
  DropProtectionOfGonePools();
  if (ZELOHotSpareRepairConfigSet(autoReplacement) < 0) {
    ZLOG(LOG_ERR, "Failed to ZELOHotSpareRepairConfigSet, auto_replacement=%d.", autoReplacement ? 1 : 0);
    return false;
  }
  return true;
}

// The new spares are this writer's operation targets while it writes them: a creation, which
// registers the drives it builds on, cannot take one as a member meanwhile.
bool Spare::AddSpares(QLIBSZLIST* drives, QLIBSZLIST* pools) {
  const HeldDriveTargets targets(drives);
  if (!targets.Held()) {
    ZLOG(LOG_ERR, "Add hotspare error: a drive is in use by another operation");
    return false;
  }
  HotSpareConfigLock lock;
  if (!lock.Held()) return false;
  DropProtectionOfGonePools();
  if (ZELOHotSpareAdd(drives, pools) < 0) {
    ZLOG_PERR(LOG_ERR, "Add hotspare error ");
    return false;
  }
  return true;
}

bool Spare::EditSpare(const char* drive, QLIBSZLIST* pools) {
  HotSpareConfigLock lock;
  if (!lock.Held()) return false;
  DropProtectionOfGonePools();
  if (ZELOHotSpareEdit(drive, pools) < 0) {
    ZLOG(LOG_ERR, "Fail to set spare disk config of [%s] ", drive ? drive : "");
    return false;
  }
  return true;
}

bool Spare::DeleteSpare(const char* drive) {
  HotSpareConfigLock lock;
  if (!lock.Held()) return false;
  DropProtectionOfGonePools();
  if (ZELOHotSpareDelete(drive) < 0) {
    ZLOG(LOG_ERR, "Fail to delete spare disk [%s] ", drive ? drive : "");
    return false;
  }
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
