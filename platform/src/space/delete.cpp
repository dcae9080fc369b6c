// Deletion of spaces, their metadata and settings, and the undeploy of an unused RAID's
// volume (see space_build.h).
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "raid/world.h"
#include "space/build_world.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/space_build.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;
using zelo::sim::MutateWorld;

namespace {

constexpr int kTaskDelete = 3;

bool IsCreatingTask(int task) { return task == 1 || task == 2 || task == 18; }

// A deletion whose process died before the records went: the next deletion finishes it.
bool IsDeletionCutShort(const Json::Value& space) {
  if (space["task"].asInt() != kTaskDelete) return false;
  const int pid = space["pid"].asInt();
  return pid <= 1 || zelo::sim::ProcessName(pid) != space["builder"].asString();
}

bool HasMountedVolume(const Json::Value& world, const Json::Value& space) {
  for (const Json::Value& v : world["volumes"]) {
    const std::string device = v["device"].asString();
    const bool ours = v["path"].asString() == space["ref_path"].asString() || device == space["path"].asString() ||
                      (!space["dev_path"].asString().empty() && device == space["dev_path"].asString());
    if (ours && zelo::sim::IsMounted(v)) return true;
  }
  return false;
}

// An SSD cache serves a volume of the family, or the space is a cache that serves one.
bool IsCacheInUse(const Json::Value& world, const std::vector<Json::Value*>& family) {
  for (const Json::Value& cache : world["caches"]) {
    for (const Json::Value* s : family) {
      if (cache["space_uuid"].asString() == (*s)["uuid"].asString()) return true;
      if (cache["ssd_path"].asString() == (*s)["path"].asString()) return true;
    }
  }
  return false;
}

int CheckDeletable(const Json::Value& world, const std::vector<Json::Value*>& family) {
  if (family.empty()) return Fail(QLIBC_ERR_NOT_FOUND);
  const int task = (*family.front())["task"].asInt();
  if (task != 0 && !IsCreatingTask(task) && !IsDeletionCutShort(*family.front())) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  for (const Json::Value* s : family) {
    if (HasMountedVolume(world, *s)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  }
  return IsCacheInUse(world, family) ? Fail(QLIBC_ERR_BAD_PARAMETERS) : 0;
}

// The array goes; its members' partitions stay on their drives, free.
void RemoveArray(Json::Value& w, const std::string& name) {
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& a : w["arrays"]) {
    if (a["name"].asString() != name) {
      kept.append(a);
      continue;
    }
    for (const Json::Value& m : a["members"]) {
      if (Json::Value* part = zelo::sim::PartitionRecord(w, m["dev"].asString())) {
        (*part)["use"] = "free";
        part->removeMember("array");
      }
    }
  }
  w["arrays"] = kept;
}

// A pool's child leaves the pool's volume group; its arrays are the pool's.
void LeavePool(Json::Value& w, const Json::Value& child) {
  Json::Value* pool = FindIn(w, "spaces", "path", child["pool_path"].asString());
  if (!pool || !(*pool)["vg"].isObject()) return;
  Json::Value lvs(Json::arrayValue);
  for (const Json::Value& lv : (*pool)["vg"]["lvs"]) {
    if (lv["path"] != child["path"]) lvs.append(lv);
  }
  (*pool)["vg"]["lvs"] = lvs;
  const unsigned long long used = (*pool)["vg"]["used"].asUInt64(), size = child["size"].asUInt64();
  (*pool)["vg"]["used"] = static_cast<Json::UInt64>(used > size ? used - size : 0);
}

// Removes the records of the family (and their unmounted file systems); the arrays it removed.
Json::Value RemoveFamily(Json::Value& w, const std::vector<Json::Value*>& family) {
  const Json::Value space = *family.front();
  std::set<std::string> paths, mounts, devices;
  for (const Json::Value* s : family) {
    paths.insert((*s)["path"].asString());
    mounts.insert((*s)["ref_path"].asString());
    devices.insert((*s)["dev_path"].asString());
  }
  Json::Value arrays(Json::arrayValue);
  if (space["path"] != space["pool_path"] && !space["pool_path"].asString().empty()) {
    LeavePool(w, space);
  } else {
    for (const Json::Value& name : space["arrays"]) {
      RemoveArray(w, name.asString());
      arrays.append(name);
    }
  }
  Json::Value volumes(Json::arrayValue);
  for (const Json::Value& v : w["volumes"]) {
    const bool ours = mounts.count(v["path"].asString()) || paths.count(v["device"].asString()) ||
                      devices.count(v["device"].asString());
    if (!ours) volumes.append(v);
  }
  w["volumes"] = volumes;
  Json::Value spaces(Json::arrayValue);
  for (const Json::Value& s : w["spaces"]) {
    if (!paths.count(s["path"].asString())) spaces.append(s);
  }
  w["spaces"] = spaces;
  return arrays;
}

// The build fields of a space record: its task and the process that holds it.
Json::Value BuildFields(const Json::Value& space) {
  Json::Value fields;
  for (const char* key : {"task", "pid", "builder"}) {
    if (space.isMember(key)) fields[key] = space[key];
  }
  return fields;
}

void RestoreBuildFields(const std::string& path, const Json::Value& fields) {
  MutateWorld([&](Json::Value& w) {
    Json::Value* s = FindIn(w, "spaces", "path", path);
    if (!s) return;
    for (const char* key : {"task", "pid", "builder"}) s->removeMember(key);
    for (const std::string& key : fields.getMemberNames()) (*s)[key] = fields[key];
  });
}

// As the platform's, the deletion runs in building task 3 ("being deleted") until the records
// go, so a process that looks at the spaces meanwhile, or after the deleting one died, sees
// a space that is being deleted rather than one that went missing. The task names its holder
// in the same step, so that a deletion whose process died can be told from one that runs.
int DeleteSpace(const std::string& path) {
  int refused = 0;
  Json::Value before;
  MutateWorld([&](Json::Value& w) {
    const std::vector<Json::Value*> family = zelo::sim::SpaceAndChildren(w, path);
    if ((refused = CheckDeletable(w, family)) != 0) return;
    Json::Value& space = *family.front();
    before = BuildFields(space);
    space["task"] = kTaskDelete;
    space["pid"] = static_cast<int>(getpid());
    space["builder"] = zelo::sim::ProcessName(getpid());
  });
  if (refused) return refused;
  zelo::sim::CallScope removal("ZELOSpaceDelete:remove");
  if (removal.Failed()) {  // refused part-way: the space is as it was
    RestoreBuildFields(path, before);
    return -1;
  }
  Json::Value arrays;
  MutateWorld([&](Json::Value& w) { arrays = RemoveFamily(w, zelo::sim::SpaceAndChildren(w, path)); });
  zelo::sim::ForgetScrubbing(path);
  Json::Value event;
  event["kind"] = "space_delete";
  event["space"] = path;
  event["arrays"] = arrays;
  zelo::sim::RecordEvent(event);
  return 0;
}

void Record(const char* kind, const char* space) {
  Json::Value event;
  event["kind"] = kind;
  event["space"] = space;
  zelo::sim::RecordEvent(event);
}

}  // namespace

int ZELOSpaceDeleteByInfo(const _space_info_* space) {
  SIM_ENTER(-1);
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return DeleteSpace(space->space_path);
}

int ZELOSpaceDelete(const char* spacePath) {
  SIM_ENTER(-1);
  if (!spacePath || !spacePath[0]) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return DeleteSpace(spacePath);
}

int ZELOSpaceMetaRemove(const _space_info_* space) {
  SIM_ENTER(-1);
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  MutateWorld([&](Json::Value& w) {
    if (Json::Value* s = FindIn(w, "spaces", "path", space->space_path)) s->removeMember("meta");
  });
  Record("space_meta_remove", space->space_path);
  return 0;
}

int ZELOSpaceUnusedRAIDUnDeploy(const _space_unused_raid_undeploy_* request) {
  SIM_ENTER(-1);
  if (!request || !request->space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = Fail(QLIBC_ERR_NOT_FOUND);
  MutateWorld([&](Json::Value& w) {
    Json::Value* s = FindIn(w, "spaces", "path", request->space->space_path);
    if (!s) return;
    const bool poolChild = (*s)["path"] != (*s)["pool_path"] && !(*s)["pool_path"].asString().empty();
    const Json::Value* fs = FindIn(w, "volumes", "path", (*s)["ref_path"].asString());
    if (poolChild || (*s)["vg"].isObject() || (fs && zelo::sim::IsMounted(*fs))) {
      result = Fail(QLIBC_ERR_BAD_PARAMETERS);
      return;
    }
    // The unmounted file system goes with the volume.
    if (fs) {
      const std::string mount = (*s)["ref_path"].asString();
      Json::Value kept(Json::arrayValue);
      for (const Json::Value& v : w["volumes"]) {
        if (v["path"].asString() != mount) kept.append(v);
      }
      w["volumes"] = kept;
    }
    (*s)["ref_type"] = SPACE_REF_UNUSED;
    (*s)["ref_path"] = (*s)["path"];
    (*s)["pool_path"] = (*s)["path"];
    (*s)["task"] = SPACE_TASK_NONE;
    (*s)["step"] = SPACE_STEP_NONE;
    (*s)["pid"] = 0;
    s->removeMember("builder");
    result = 0;
  });
  if (result == 0) Record("unused_raid_undeploy", request->space->space_path);
  return result;
}

int ZELOSpaceRAIDStripeCacheSizeRemoveFromConfig(const _space_info_* space) {
  SIM_ENTER(-1);
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  int result = Fail(QLIBC_ERR_NOT_FOUND);
  MutateWorld([&](Json::Value& w) {
    const Json::Value* s = FindIn(w, "spaces", "path", space->space_path);
    if (!s) return;
    result = 0;
    Json::Value& settings = w["settings"];
    if (!settings.isObject() || !settings.isMember("stripe_cache") || !settings["stripe_cache"].isObject()) return;
    for (const Json::Value& name : (*s)["arrays"]) settings["stripe_cache"].removeMember(name.asString());
  });
  if (result == 0) Record("stripe_cache_config_remove", space->space_path);
  return result;
}
