// Online reassembly of the stopped arrays of a space whose drives came back (see
// raid_assemble.h).
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "drive_bay.h"
#include "raid_health.h"
#include "raid_superblock.h"
#include "raid_world.h"
#include "world_model.h"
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
