// The package database from the world's "packages".
#include "zelo/package.h"

#include "world/model.h"
#include "zelo/sim.h"

namespace ZELOPackageTool {

namespace {

// A missing or non-string member comes back as an empty string, so callers test for emptiness
// instead of type. The record has to be an object or null, because JsonCpp refuses a string key on
// other values; that is why the loops below test isObject() first.
std::string Text(const Json::Value& record, const char* key) {
  return record[key].isString() ? record[key].asString() : std::string();
}

// A record without "depends" iterates over nothing and gives false; entries that are not strings
// are passed over.
bool DependsOn(const Json::Value& record, const std::string& id) {
  for (const Json::Value& d : record["depends"]) {
    if (d.isString() && d.asString() == id) return true;
  }
  return false;
}

}  // namespace

// enumPackages and getPackageInfo test this flag and, until it is set, answer with an empty list
// and false.
bool PackageManager::init() {
  SIM_ENTER_NAMED("PackageManager::init", false);
  ready_ = true;
  return true;
}

std::vector<std::string> PackageManager::enumPackages(const std::set<std::string>& volumes,
                                                      unsigned long long /*flags*/) {
  std::vector<std::string> ids;
  SIM_ENTER_NAMED("PackageManager::enumPackages", ids);
  if (!ready_) return ids;
  for (const Json::Value& p : zelo::sim::World()["packages"]) {
    // An empty volumes set selects nothing, and a record without an id is left out because callers
    // could not look it up.
    if (p.isObject() && volumes.count(Text(p, "volume")) && !Text(p, "id").empty()) ids.push_back(Text(p, "id"));
  }
  return ids;
}

bool PackageManager::getPackageInfo(const std::string& id, PackageInfo& info, const char* /*lang*/,
                                    unsigned long long /*flags*/) {
  SIM_ENTER_NAMED("PackageManager::getPackageInfo", false);
  const Json::Value* record = ready_ ? zelo::sim::FindIn(zelo::sim::World(), "packages", "id", id) : nullptr;
  // On failure info keeps whatever the caller had in it.
  if (!record) return false;
  info.id = id;
  info.name = Text(*record, "name");
  info.volume = Text(*record, "volume");
  return true;
}

// The result tells whether the query failed, not whether dependents exist: true for an unknown id,
// false once the list has been filled, even with nothing. If package B lists A in "depends",
// asking about A returns false with B in dependents.
bool PackageManager::arePackagesDepended(std::string id, const char* /*arg*/, std::vector<std::string>& dependents) {
  SIM_ENTER_NAMED("PackageManager::arePackagesDepended", true);
  if (!zelo::sim::FindIn(zelo::sim::World(), "packages", "id", id)) return true;
  dependents.clear();
  for (const Json::Value& p : zelo::sim::World()["packages"]) {
    if (p.isObject() && DependsOn(p, id) && !Text(p, "id").empty()) dependents.push_back(Text(p, "id"));
  }
  return false;
}

}  // namespace ZELOPackageTool
