#pragma once
// The package manager: installed packages, the volumes they live on and who depends on whom.
//
// World grain, "packages": [{"id": "PhotoStation", "name": "Photo Station",
//   "volume": "/volume1", "depends": ["MediaServer"]}]
// A package depends on the packages its "depends" names; its dependents are the packages
// that name it.
#include <set>
#include <string>
#include <vector>

namespace ZELOPackageTool {

struct PackageInfo {
  std::string id;  // the identifier the dependency query takes
  std::string name;
  std::string volume;
};

class PackageManager {
 public:
  // False when the package database cannot be read.
  bool init();
  // The ids of the packages installed on any of the volumes (mount paths), in database
  // order. flags selects package kinds; every bit set means all.
  std::vector<std::string> enumPackages(const std::set<std::string>& volumes, unsigned long long flags);
  // The record of a package; false when there is none. lang selects the display language
  // of the name (null: the default one).
  bool getPackageInfo(const std::string& id, PackageInfo& info, const char* lang, unsigned long long flags);
  // Writes into dependents the ids of the packages that depend on id. Returns false when
  // the list was filled (also when nobody depends on id), true when id cannot be queried.
  // arg is passed through to the database query and not used by the stand-in.
  static bool arePackagesDepended(std::string id, const char* arg, std::vector<std::string>& dependents);

 private:
  bool ready_ = false;
};

}  // namespace ZELOPackageTool
