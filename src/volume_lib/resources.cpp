// What lives on a volume: its shared folders and the packages installed on it.
#include <set>

#include "util/log.h"
#include "volume_lib/volume_lib.h"
#include "zelo/package.h"
#include "zelo/qlibc.h"
#include "zelo/volume_facts.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kShareListCapacity = 512;

Json::Value Named(const std::string& name) {
  Json::Value entry(Json::objectValue);
  entry["name"] = name;
  return entry;
}

}  // namespace

// Shares are listed before packages, so when the packages fail, shares has already been filled
// although the result is false.
bool Volume::DumpResources(const std::string& path, Json::Value& /*unused*/, Json::Value& shares,
                           Json::Value& packages) {
  if (!EnumShares(path, shares)) {
    ZLOG(LOG_ERR, "Failed to enum shares on '%s'", path.c_str());
    return false;
  }
  if (!EnumServiceThirdParty(path, packages)) {
    ZLOG(LOG_ERR, "Failed to enum packages on '%s'", path.c_str());
    return false;
  }
  return true;
}

bool Volume::EnumShares(const std::string& path, Json::Value& shares) {
  QLIBSZLIST* list = QLIBCSzListAlloc(kShareListCapacity);
  if (!list) {
    ZLOG(LOG_ERR, "QLIBCSzListAlloc(BUFSIZ) failed");
    return false;
  }
  // The address of the list is passed, so the call can replace the list. Only the updated pointer
  // may be read and freed afterwards.
  const int count = ZELOShareEnumByMntPath(&list, path.c_str());
  if (count < 0) {
    ZLOG(LOG_ERR, "failed to enum share in '%s'", path.c_str());
    QLIBCSzListFree(list);
    return false;
  }
  // An existing array is extended and anything else is replaced, so a volume without shares still
  // yields an empty array.
  if (!shares.isArray()) shares = Json::Value(Json::arrayValue);
  for (int i = 0; i < QLIBCSzListCount(list); ++i) shares.append(Named(QLIBCSzListGet(list, i)));
  QLIBCSzListFree(list);
  return true;
}

bool Volume::EnumServiceThirdParty(const std::string& path, Json::Value& packages) {
  ZELOPackageTool::PackageManager manager;
  // The manager must be initialised before packages is touched; if that fails, packages stays as
  // it was.
  if (!manager.init()) {
    ZLOG(LOG_ERR, "PackageManager fails to init");
    return false;
  }
  if (!packages.isArray()) packages = Json::Value(Json::arrayValue);
  for (const std::string& id : manager.enumPackages(std::set<std::string>{path}, ~0ULL)) {
    // A fresh record for each package, so nothing carries over from the one before. A package
    // whose information cannot be read is left out, and the listing still succeeds.
    ZELOPackageTool::PackageInfo info;
    // The display name: what the UI lists, one per package.
    if (manager.getPackageInfo(id, info, nullptr, ~0ULL)) packages.append(Named(info.name));
  }
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
