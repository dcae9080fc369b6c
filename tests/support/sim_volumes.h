#pragma once
// Volume fixtures of the simulated NAS: the database store on a volume, shares and package
// settings on a volume, and the order of the storage locks a call took.
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/sim_nas.h"

namespace zelo::test {

inline constexpr const char* kDatabaseUnit = "pgsql-adapter";

// The database store of bytes on the volume, its service link, and the database unit active.
inline void PlaceDatabaseStore(const SimNas& nas, const std::string& volume, size_t bytes = 4096) {
  const std::string store = nas.Path(volume + "/@database/pgsql");
  std::filesystem::create_directories(store);
  std::ofstream(store + "/base.dat") << std::string(bytes, 'd');
  std::filesystem::create_directories(nas.Path("/var/services"));
  std::filesystem::create_symlink(store, nas.Path("/var/services/pgsql"));
  nas.Mutate([](Json::Value& w) { w["services"][kDatabaseUnit]["active"] = true; });
}

// The volume the store link points to ("" when there is no link).
inline std::string DatabaseStoreVolume(const SimNas& nas) {
  std::error_code ec;
  const std::string target = std::filesystem::read_symlink(nas.Path("/var/services/pgsql"), ec).string();
  if (ec || target.rfind(nas.Root(), 0) != 0) return "";
  const std::string inRoot = target.substr(nas.Root().size());
  return inRoot.substr(0, inRoot.rfind("/@database/pgsql"));
}

inline bool DatabaseUnitActive(const SimNas& nas) { return nas.World()["services"][kDatabaseUnit]["active"].asBool(); }

inline void AddShare(const SimNas& nas, const std::string& name, const std::string& volume) {
  nas.Mutate([&](Json::Value& w) {
    Json::Value share;
    share["name"] = name;
    share["path"] = "/share/" + name;
    share["volume"] = volume;
    w["shares"].append(share);
  });
}

inline void AddPackage(const SimNas& nas, const std::string& name, const std::string& volume) {
  nas.Mutate([&](Json::Value& w) {
    Json::Value package;
    package["name"] = name;
    package["volume"] = volume;
    w["packages"].append(package);
  });
}

// Traces the stand-in calls of fn.
template <typename Fn>
auto Traced(Fn&& fn) {
  setenv("ZELO_PLATFORM_TRACE", "1", 1);
  auto result = fn();
  unsetenv("ZELO_PLATFORM_TRACE");
  return result;
}

// The storage locks taken and released in the traced calls, in order: "+128" took lock 128,
// "+file" a lock by file, "-" released one.
inline std::vector<std::string> StorageLockSteps(const SimNas& nas) {
  std::vector<std::string> steps;
  for (const Json::Value& call : nas.Calls()) {
    const std::string name = call["call"].asString();
    if (name == "ZELOStorageLock") steps.push_back("+" + std::to_string(call["args"]["kind"].asInt()));
    if (name == "ZELOStorageLockByFile") steps.push_back("+file");
    if (name == "ZELOStorageUnLock") steps.push_back("-");
  }
  return steps;
}

}  // namespace zelo::test

namespace zelo::test {

// An unused RAID array turned into a volume of its own by hand ("/volume<n>" on the array, an
// ext4 file system mounted there): the layout a deployment leaves.
inline std::string MakeRaidVolume(SimNas& nas, const BuiltSpace& unused, const std::string& mount,
                                  const std::string& fsUuid) {
  Json::Value fields;
  fields["ref_type"] = SPACE_REF_VOLUME;
  fields["ref_path"] = mount;
  nas.SetSpace(unused.path, fields);
  nas.Mutate([&](Json::Value& w) {
    Json::Value volume;
    volume["path"] = mount;
    volume["device"] = unused.path;
    volume["fs"] = "ext4";
    volume["size"] = 1 << 30;
    volume["used"] = 0;
    volume["fs_uuid"] = fsUuid;
    w["volumes"].append(volume);
  });
  return mount;
}

}  // namespace zelo::test
