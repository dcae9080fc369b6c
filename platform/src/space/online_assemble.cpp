// Online reassembly of the stopped arrays of a space whose drives came back (see
// raid_assemble.h).
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disk/drive_bay.h"
#include "raid/health.h"
#include "raid/superblock.h"
#include "raid/world.h"
#include "world/model.h"
#include "zelo/raid_assemble.h"
#include "zelo/sim.h"

namespace {

using zelo::sim::FindIn;

bool HasMember(const Json::Value& array, const std::string& dev) {
  for (const Json::Value& m : array["members"]) {
    if (m["dev"].asString() == dev) return true;
  }
  return false;
}

struct Plan {
  std::set<std::string> listed;      // partitions of stopped arrays to start with
  std::vector<std::string> stopped;  // names of the stopped arrays the set names
  int running = 0;                   // arrays the set names that run already
};

// Checks one listed partition as md would: it must be on a drive present now, and be either a
// running member of a named array (nothing to do) or carry the superblock of a named stopped
// array that holds it. 0, or the platform error.
int CheckPartition(const Json::Value& world, const QLIBSZHASHSET* uuids, const std::string& dev, Plan& plan) {
  if (!zelo::sim::PartitionOf(dev)) return QLIBC_ERR_NOT_FOUND;
  if (const Json::Value* live = zelo::sim::RunningArrayOf(dev)) {
    // A member of another array is busy: md would refuse to take it.
    return QLIBCSzHashSetHas(uuids, (*live)["uuid"].asCString()) ? 0 : QLIBC_ERR_BAD_PARAMETERS;
  }
  _tag_raid_sb_ sb{};
  if (!zelo::sim::SuperblockOf(dev, sb) || !QLIBCSzHashSetHas(uuids, sb.uuid)) return QLIBC_ERR_BAD_PARAMETERS;
  const Json::Value* stopped = FindIn(world, "stopped_arrays", "uuid", sb.uuid);
  if (!stopped || !HasMember(*stopped, dev)) return QLIBC_ERR_NOT_FOUND;
  plan.listed.insert(dev);
  return 0;
}

// Every UUID of the set must name an array the unit knows, running or stopped. 0, or the
// platform error.
int CheckArrays(const Json::Value& world, const QLIBSZHASHSET* uuids, Plan& plan) {
  std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)> list(QLIBCSzListAlloc(16), QLIBCSzListFree);
  QLIBSZLIST* raw = list.release();
  const int count = QLIBCSzHashSetEnum(uuids, &raw);
  list.reset(raw);
  if (count < 0) return QLIBC_ERR_BAD_PARAMETERS;
  for (int i = 0; i < count; ++i) {
    const std::string uuid = QLIBCSzListGet(list.get(), i);
    if (FindIn(world, "arrays", "uuid", uuid)) {
      ++plan.running;
    } else if (const Json::Value* stopped = FindIn(world, "stopped_arrays", "uuid", uuid)) {
      plan.stopped.push_back((*stopped)["name"].asString());
    } else {
      return QLIBC_ERR_NOT_FOUND;
    }
  }
  return 0;
}

// The slots of the listed members of a stopped array; an array given too few to start stops the
// whole call, as md refuses to run it.
bool Startable(const Json::Value& array, const std::set<std::string>& listed, bool& given) {
  std::set<int> slots;
  for (const Json::Value& m : array["members"]) {
    if (listed.count(m["dev"].asString())) slots.insert(m["slot"].asInt());
  }
  given = !slots.empty();
  return !given || zelo::sim::ArrayStateOf(array["level"].asInt(), array["designed"].asInt(), slots) != 4;
}

// Starts a stopped array with its listed members; the others it held keep their superblocks.
void Start(Json::Value& world, const std::string& name, const std::set<std::string>& listed) {
  Json::Value* array = FindIn(world, "stopped_arrays", "name", name);
  if (!array) return;  // another process started it meanwhile
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& m : (*array)["members"]) {
    if (listed.count(m["dev"].asString())) kept.append(m);
  }
  (*array)["members"] = kept;
  zelo::sim::StartStoppedArray(world, name);
}

}  // namespace

int SpaceCtrlSpaceOnlineReassemble(const QLIBSZLIST* partitions, const QLIBSZHASHSET* uuids) {
  SIM_ENTER_ARGS(-1, {"partitions", zelo::sim::TextsOf(partitions)});
  if (!partitions || !uuids) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = zelo::sim::World();
  Plan plan;
  if (const int error = CheckArrays(world, uuids, plan)) return zelo::sim::Fail(error);
  for (int i = 0; i < QLIBCSzListCount(partitions); ++i) {
    if (const int error = CheckPartition(world, uuids, QLIBCSzListGet(partitions, i), plan))
      return zelo::sim::Fail(error);
  }
  std::vector<std::string> starting;
  for (const std::string& name : plan.stopped) {
    bool given = false;
    if (!Startable(*FindIn(world, "stopped_arrays", "name", name), plan.listed, given))
      return zelo::sim::Fail(QLIBC_ERR_IO);
    if (given) starting.push_back(name);
  }
  Json::Value event;
  event["kind"] = "space_online_reassemble";
  event["partitions"] = zelo::sim::TextsOf(partitions);
  event["started"] = Json::Value(Json::arrayValue);
  for (const std::string& name : starting) event["started"].append(name);
  zelo::sim::MutateWorld([&](Json::Value& w) {
    for (const std::string& name : starting) Start(w, name, plan.listed);
    zelo::sim::BringSpacesOnline(w);
  });
  zelo::sim::RecordEvent(event);
  return zelo::sim::AfterEffect(plan.running + static_cast<int>(starting.size()), -1);
}

// ---- assembly of the pools of another unit ----

namespace {

constexpr int kDefaultMaxPools = 128;
constexpr int kFirstHybridPartition = 5;

struct ForeignArray {
  zelo::sim::LeftArray facts;  // of its first listed member
  std::vector<std::pair<std::string, int>> members;  // partition, slot
  std::set<int> slots;
};

struct ForeignPlan {
  std::vector<ForeignArray> arrays;
  std::vector<Json::Value> blocks;  // the distinct metadata blocks the arrays' drives carry
};

bool Lists(const Json::Value& block, const std::string& uuid) {
  for (const Json::Value& u : block["raid_uuids"]) {
    if (u.isString() && u.asString() == uuid) return true;
  }
  return false;
}

ForeignArray* ArrayOf(ForeignPlan& plan, const std::string& uuid) {
  for (ForeignArray& a : plan.arrays) {
    if (a.facts.uuid == uuid) return &a;
  }
  return nullptr;
}

// One listed partition: 0, or the platform error.
int TakeForeignPartition(const Json::Value& world, const std::string& dev, std::set<std::string>& seen,
                         ForeignPlan& plan) {
  if (!zelo::sim::PartitionOf(dev)) return QLIBC_ERR_NOT_FOUND;
  zelo::sim::LeftArray left;
  if (!seen.insert(dev).second || !zelo::sim::LeftArrayOf(dev, left)) return QLIBC_ERR_BAD_PARAMETERS;
  if (FindIn(world, "arrays", "uuid", left.uuid) || FindIn(world, "stopped_arrays", "uuid", left.uuid))
    return QLIBC_ERR_BAD_PARAMETERS;  // an array of this unit
  if (left.level == 0 || left.designed <= 0 || left.role < 0 || left.role >= left.designed)
    return QLIBC_ERR_BAD_PARAMETERS;  // md cannot tell where the member belongs
  ForeignArray* array = ArrayOf(plan, left.uuid);
  if (!array) {
    plan.arrays.push_back(ForeignArray{left, {}, {}});
    array = &plan.arrays.back();
  }
  if (!array->slots.insert(left.role).second) return QLIBC_ERR_BAD_PARAMETERS;  // two members for one slot
  array->members.emplace_back(dev, left.role);
  return 0;
}

// Every array must start and belong to a block whose arrays are all given. 0, or the error.
int CheckForeignPools(const Json::Value& world, ForeignPlan& plan) {
  for (const ForeignArray& a : plan.arrays) {
    if (zelo::sim::ArrayStateOf(a.facts.level, a.facts.designed, a.slots) == 4) return QLIBC_ERR_IO;
    bool inBlock = false;
    for (const auto& member : a.members) {
      const Json::Value* drive = FindIn(world, "drives", "name", zelo::sim::DriveNameOf(member.first));
      const Json::Value& block = (*drive)["zelo_block"];
      if (!Lists(block, a.facts.uuid)) continue;
      inBlock = true;
      if (std::find(plan.blocks.begin(), plan.blocks.end(), block) == plan.blocks.end()) plan.blocks.push_back(block);
    }
    if (!inBlock) return QLIBC_ERR_NOT_FOUND;
  }
  int pools = 0;
  for (const Json::Value& s : world["spaces"]) pools += (s["ref_type"].asInt() & SPACE_REF_STORAGE_POOL) ? 1 : 0;
  for (const Json::Value& block : plan.blocks) {
    for (const Json::Value& u : block["raid_uuids"]) {
      if (!u.isString() || !ArrayOf(plan, u.asString())) return QLIBC_ERR_NOT_FOUND;  // drives of the pool are gone
    }
    pools += block["ref_type"].asInt() == SPACE_REF_STORAGE_POOL ? 1 : 0;
  }
  const Json::Value& limit = world["unit"]["max_pools"];
  return pools > (limit.isInt() ? limit.asInt() : kDefaultMaxPools) ? SPACE_ASSEMBLE_ERR_UNIT_FULL : 0;
}

bool NameTaken(const Json::Value& world, const std::string& md) {
  return md.empty() || md == "md0" || md == "md1" || FindIn(world, "arrays", "name", md) ||
         FindIn(world, "stopped_arrays", "name", md);
}

std::string FreeArrayName(const Json::Value& world, const std::string& wanted) {
  if (!NameTaken(world, wanted)) return wanted;
  for (int n = 2;; ++n) {
    if (!NameTaken(world, "md" + std::to_string(n))) return "md" + std::to_string(n);
  }
}

std::string StartForeignArray(Json::Value& world, const ForeignArray& plan) {
  Json::Value a;
  a["name"] = FreeArrayName(world, plan.facts.md);
  a["uuid"] = plan.facts.uuid;
  a["level"] = plan.facts.level;
  a["designed"] = plan.facts.designed;
  a["members"] = Json::Value(Json::arrayValue);
  for (const auto& [dev, slot] : plan.members) {
    Json::Value m;
    m["dev"] = dev;
    m["slot"] = slot;
    m["state"] = RAID_DISK_NORMAL;
    a["members"].append(m);
    if (Json::Value* part = zelo::sim::PartitionRecord(world, dev)) {
      part->removeMember("sb");
      (*part)["use"] = "md";
      (*part)["array"] = a["name"];
    }
  }
  a["sync"]["action"] = "idle";
  a["sync"]["steps_left"] = 0;
  zelo::sim::UpdateArrayStatus(a);
  world["arrays"].append(a);
  return a["name"].asString();
}

bool SpacePathTaken(const Json::Value& world, const std::string& path) {
  return FindIn(world, "spaces", "path", path) || FindIn(world, "offline_spaces", "path", path);
}

int NextReuseId(const Json::Value& world) {
  int highest = 0;
  for (const char* key : {"spaces", "offline_spaces"}) {
    for (const Json::Value& s : world[key]) highest = std::max(highest, s["reuse_id"].isInt() ? s["reuse_id"].asInt() : 0);
  }
  return highest + 1;
}

// The space a block describes, on the arrays started for it. Its space path.
std::string AddForeignSpace(Json::Value& world, const Json::Value& block, const std::vector<std::string>& arrays,
                            _space_dev_type_ devType) {
  const int refType = block["ref_type"].asInt();
  const bool pool = refType == SPACE_REF_STORAGE_POOL;
  std::string path = pool ? block["space_path"].asString() : "/dev/" + arrays.front();
  for (int n = 1; pool && (path.rfind("/dev/vg", 0) != 0 || SpacePathTaken(world, path)); ++n)
    path = "/dev/vg" + std::to_string(n);
  Json::Value s;
  s["path"] = path;
  s["ref_path"] = path;
  s["pool_path"] = path;
  s["dev_path"] = "";
  char uuid[48];
  std::snprintf(uuid, sizeof(uuid), "f0e1%04x-0000-4000-8000-%012x", world["spaces"].size(), NextReuseId(world));
  s["uuid"] = uuid;
  s["ref_type"] = refType;
  s["dev_type"] = devType;
  s["state"] = 1;
  s["container"] = SPACE_CTN_CROSS;
  unsigned long long size = 0;
  for (const std::string& name : arrays) {
    s["arrays"].append(name);
    size += zelo::sim::ArrayCapacity(world, *FindIn(world, "arrays", "name", name));
  }
  s["size"] = static_cast<Json::UInt64>(size);
  if (pool) {
    const int reuse = NextReuseId(world);
    s["name"] = "Storage Pool " + std::to_string(reuse);
    s["reuse_id"] = reuse;
    s["vg"]["name"] = path.substr(5);
    s["vg"]["uuid"] = std::string(uuid) + "-vg";
    s["vg"]["used"] = 0;
    s["vg"]["pv_count"] = static_cast<int>(arrays.size());
    s["vg"]["lvs"] = Json::Value(Json::arrayValue);
  } else {
    s["name"] = (refType == SPACE_REF_SSD_CACHE ? "SSD Cache " : "Unused RAID ") + arrays.front();
  }
  world["spaces"].append(s);
  return path;
}

}  // namespace

int SpaceCtrlSpaceOnlineAssemble(const QLIBSZLIST* partitions) {
  SIM_ENTER_ARGS(-1, {"partitions", zelo::sim::TextsOf(partitions)});
  if (!partitions || QLIBCSzListCount(partitions) == 0) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value& world = zelo::sim::World();
  ForeignPlan plan;
  std::set<std::string> seen;
  for (int i = 0; i < QLIBCSzListCount(partitions); ++i) {
    if (const int error = TakeForeignPartition(world, QLIBCSzListGet(partitions, i), seen, plan))
      return zelo::sim::Fail(error);
  }
  if (const int error = CheckForeignPools(world, plan)) return zelo::sim::Fail(error);
  Json::Value event;
  event["kind"] = "space_online_assemble";
  event["partitions"] = zelo::sim::TextsOf(partitions);
  event["arrays"] = Json::Value(Json::arrayValue);
  event["spaces"] = Json::Value(Json::arrayValue);
  zelo::sim::MutateWorld([&](Json::Value& w) {
    std::map<std::string, std::string> names;  // UUID to the md name it started as
    for (const ForeignArray& a : plan.arrays) {
      names[a.facts.uuid] = StartForeignArray(w, a);
      event["arrays"].append(names[a.facts.uuid]);
    }
    for (const Json::Value& block : plan.blocks) {
      std::vector<std::string> arrays;
      for (const Json::Value& u : block["raid_uuids"]) arrays.push_back(names[u.asString()]);
      const bool hybrid =
          zelo::sim::PartitionNumberOf(ArrayOf(plan, block["raid_uuids"][0].asString())->members.front().first) >=
          kFirstHybridPartition;
      event["spaces"].append(AddForeignSpace(w, block, arrays, hybrid ? SPACE_DEV_ZQV : SPACE_DEV_RAID));
    }
  });
  zelo::sim::RecordEvent(event);
  return zelo::sim::AfterEffect(static_cast<int>(plan.arrays.size()), -1);
}
