#pragma once
// What the reassembly, removal and member-change tests share: a pool that went missing and
// whose drives may come back, the plug-in hooks' answers and the events they leave.
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "missing_space/fixture.h"

namespace zelo::test {

// A RAID 1 pool of one or more volumes, each served by an SSD cache of one SSD in a cache mode
// (1 write-back) when there is one, known to the table.
struct MirrorWithCache {
  SimNas nas;
  BuiltSpace pool;
  BuiltSpace cache;

  MirrorWithCache(bool withCache, int mode, int volumes) : pool(nas.AddRaidPool(2, RAID_TYPE_1, volumes)) {
    if (withCache) {
      cache = nas.AddSsdCache(1);
      for (const std::string& volume : pool.volumes) nas.AttachSsdCache(cache, volume, mode);
    }
    Cycle(nas);
  }
  std::vector<std::string> Drives() const {
    std::vector<std::string> drives = pool.drives;
    drives.insert(drives.end(), cache.drives.begin(), cache.drives.end());
    return drives;
  }
  MissingSpace Entry() const { return MissingSpace(pool.uuid); }
  bool PoolIsListed() const { return LiveSpace(pool.path) != nullptr; }
};

// The same pool (and write-back cache) gone: every drive of both was pulled and a cycle marked
// them missing.
struct MissingMirror : MirrorWithCache {
  explicit MissingMirror(bool withCache = false, int volumes = 1) : MirrorWithCache(withCache, 1, volumes) {
    for (const std::string& drive : Drives()) nas.PullDrive(drive);
    Cycle(nas);
  }
  // The drives slide back in; a cycle finds the pool whole enough to be reassembled online.
  void BringBack() {
    for (const std::string& drive : Drives()) nas.InsertDrive(drive);
    Cycle(nas);
  }
};

// A second RAID 1 array of two new drives joins the pool, as a pool grows by a RAID group. What
// the builder laid out for the array.
inline BuiltSpace AddArrayToPool(SimNas& nas, const BuiltSpace& pool) {
  BuiltSpace second = nas.AddUnusedRaid(2, RAID_TYPE_1);
  nas.Mutate([&](Json::Value& w) {
    Json::Value spaces(Json::arrayValue);
    for (Json::Value& s : w["spaces"]) {
      if (s["path"].asString() == pool.path) s["arrays"].append(second.arrays[0]);
      if (s["path"].asString() != second.path) spaces.append(s);
    }
    w["spaces"] = spaces;
  });
  return second;
}

// The answer of a plug-in point's action (4 pre, 5 post) in the world.
inline void SetHookAnswer(const SimNas& nas, const std::string& point, int action, int answer) {
  nas.Mutate([&](Json::Value& w) { w["plugins"][point][std::to_string(action)] = answer; });
}

// The plug-in events of a point, each as "init", "pre", "post" or "exit".
inline std::vector<std::string> HookSteps(const SimNas& nas, const std::string& point) {
  std::vector<std::string> steps;
  for (const Json::Value& event : nas.Events()) {
    if (event["plugin"].asString() != point) continue;
    const std::string kind = event["kind"].asString();
    if (kind == "plugin_init") steps.push_back("init");
    if (kind == "plugin_exit") steps.push_back("exit");
    if (kind == "plugin_action") steps.push_back(event["action"].asInt() == 4 ? "pre" : "post");
  }
  return steps;
}

// The plug-in action events of a point.
inline std::vector<Json::Value> HookActions(const SimNas& nas, const std::string& point) {
  return EventsWith(nas, "plugin_action", "plugin", point);
}

// The world's record of a drive present now (null when it is not).
inline Json::Value DriveRecord(const SimNas& nas, const std::string& name) {
  const Json::Value world = nas.World();  // a copy: a member of the temporary would dangle
  for (const Json::Value& d : world["drives"]) {
    if (d["name"].asString() == name) return d;
  }
  return Json::Value();
}

// A pool metadata block on each of the drives, as the platform writes one on every drive of a
// pool.
inline void AddZeloBlocks(const SimNas& nas, const BuiltSpace& space) {
  nas.Mutate([&](Json::Value& w) {
    for (const char* key : {"drives", "pulled_drives"}) {
      if (!w.isMember(key)) continue;
      for (Json::Value& d : w[key]) {
        for (const std::string& drive : space.drives) {
          if (d["name"].asString() == drive) d["zelo_block"]["space_path"] = space.path;
        }
      }
    }
  });
}

}  // namespace zelo::test
