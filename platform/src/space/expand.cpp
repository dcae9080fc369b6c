// ZELOSpaceExpand: the growth of a storage pool's volume or LUN (the child's size and the
// pool's used room), or of a space by drives (space/expand_drives.cpp).
#include <string>

#include "space/direct_world.h"
#include "space/members.h"
#include "volume/world.h"
#include "world/model.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/space.h"
#include "zelo/space_raid.h"

namespace {

// Grows a volume or LUN inside its pool, or a space by drives. The entry point picks the route by
// comparing the space's own path with its pool path. For a child, one MutateWorld callback checks
// the request and then adds the same amount to the child's size and the pool's used room, so the
// two stay in step. A refusal leaves the callback through the captured error, before either field
// changes; progress is reported only after success.
constexpr int kErrNoRoom = 0x2900;
constexpr int kStepExpandChild = 4;

unsigned long long SizeOf(const Json::Value& value) { return value.isUInt64() ? value.asUInt64() : 0; }

// The largest size the child may reach: its file system's when it holds a volume.
unsigned long long ChildMaxSize(const Json::Value& world, const Json::Value& child) {
  const std::string dev = child["dev_path"].isString() ? child["dev_path"].asString() : "";
  const Json::Value* volume = zelo::sim::VolumeOnDevice(world, dev.empty() ? child["path"].asString() : dev);
  // Without a volume there is no file system limit, so only the pool's room bounds the child.
  return volume ? zelo::sim::VolumeMaxSize(*volume) : ~0ULL;
}

int Fail(int error, int line) {
  QLIBCErrSetEx(error, __FILE__, line);
  return -1;
}

// The growth of a volume or LUN inside its pool.
int ExpandChild(const _space_add_disk_input_* input) {
  const std::string childPath = input->space->space_path;
  const std::string poolPath = input->space->pool_path;
  int error = 0;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    Json::Value* child = zelo::sim::FindIn(w, "spaces", "path", childPath);
    Json::Value* pool = zelo::sim::FindIn(w, "spaces", "path", poolPath);
    if (!child || !pool || !(*pool)["vg"].isObject()) {
      error = QLIBC_ERR_NOT_FOUND;
      return;
    }
    if (zelo::sim::IsPastRedundancy(w, *pool)) {
      error = QLIBC_ERR_BAD_PARAMETERS;
      return;
    }
    const unsigned long long size = SizeOf((*child)["size"]);
    const unsigned long long used = SizeOf((*pool)["vg"]["used"]);
    const unsigned long long poolSize = SizeOf((*pool)["size"]);
    // The values are unsigned: a pool used beyond its size must give 0, not a huge wrapped number.
    const unsigned long long room = poolSize > used ? poolSize - used : 0;
    // Zero asks for all the free room; otherwise MiB become bytes, so 1024 gives 1 GiB.
    const unsigned long long wanted = input->new_size_mib == 0 ? size + room : input->new_size_mib << 20;
    if (wanted < size || wanted > ChildMaxSize(w, *child)) {
      error = QLIBC_ERR_BAD_PARAMETERS;
      return;
    }
    // The check above ensures wanted is at least size, so this cannot wrap. With room for 20 GiB,
    // growing from 10 to 31 GiB needs 21 and is refused.
    if (wanted - size > room) {
      error = kErrNoRoom;
      return;
    }
    (*child)["size"] = static_cast<Json::UInt64>(wanted);
    (*pool)["vg"]["used"] = static_cast<Json::UInt64>(used + (wanted - size));
  });
  if (error != 0) return Fail(error, __LINE__);
  if (input->progress) {
    _space_create_progress_ report{static_cast<_space_building_step_>(kStepExpandChild), nullptr};
    input->progress(&report);
  }
  return zelo::sim::AfterEffect(0, -1);
}

}  // namespace

int ZELOSpaceExpand(const _space_add_disk_input_* input) {
  SIM_ENTER_ARGS(-1, {"space", zelo::sim::SpacePathOf(input ? input->space : nullptr)});
  if (!input || !input->space) return Fail(QLIBC_ERR_BAD_PARAMETERS, __LINE__);
  if (std::string(input->space->space_path) != input->space->pool_path) return ExpandChild(input);
  return zelo::sim::ExpandByDrives(input);
}
