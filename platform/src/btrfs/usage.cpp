// The usage-accounting request of the simulated Btrfs kernel (see zelo/btrfs_usage.h).
#include "zelo/btrfs_usage.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "kernel_call.h"
#include "world/model.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

namespace {

// Answers usage-accounting requests from a small state machine kept in the world, one record per
// volume. ZELOKernelIoctl maps the descriptor to a volume with VolumeOf, then Apply changes the
// record and Answer copies it into the caller's struct, both inside one MutateWorld so the reply
// matches the change. Nothing runs in the background: a rescan or disable advances one step per
// query, in MoveOn. A rescan is accepted only after an enable, and the usage of a type is read
// without changing the world.
constexpr int kDefaultSteps = 3;

// The volume and the path below its root that the descriptor is open on; false when it is
// not on a mounted Btrfs volume of the world.
bool VolumeOf(int fd, std::string& volume, std::string& below) {
  char target[PATH_MAX] = {};
  const ssize_t got = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
  char root[PATH_MAX] = {};
  // The kernel's link target has symbolic links resolved, so the root must be resolved as well or
  // the prefix comparison below would miss.
  if (got <= 0 || !realpath(zelo::SysRoot().c_str(), root)) return false;
  const std::string path(target, static_cast<size_t>(got)), rootPath(root);
  if (path.compare(0, rootPath.size(), rootPath) != 0 || path.size() <= rootPath.size()) return false;
  const std::string system = path.substr(rootPath.size());
  for (const Json::Value& entry : zelo::sim::World()["volumes"]) {
    const std::string mount = entry["path"].asString();
    if (entry["mounted"] == false || entry["fs"] != "btrfs" || mount.empty()) continue;
    // The added slash keeps "/volume1" from claiming "/volume10/photo"; "/volume1/photo" gives
    // below "photo", and the mount itself gives an empty below.
    if (system == mount || system.compare(0, mount.size() + 1, mount + "/") == 0) {
      volume = mount;
      below = system.size() > mount.size() ? system.substr(mount.size() + 1) : "";
      return true;
    }
  }
  return false;
}

// A missing, negative or non-numeric value reads as 0, so a record that was just created needs no
// setup.
unsigned long long Count(const Json::Value& v) { return v.isUInt64() ? v.asUInt64() : 0; }

int Steps(const Json::Value& record) {
  return record["steps"].isInt() && record["steps"].asInt() > 0 ? record["steps"].asInt() : kDefaultSteps;
}

// One query's worth of a running rescan or disable.
void MoveOn(Json::Value& record) {
  const uint64_t state = Count(record["state"]);
  const bool rescanning = state >= 2 && state <= ZELO_USAGE_STATE_ENABLING_LAST;
  // A recorded error freezes the work: later queries keep reporting the same state and error until
  // Start clears it.
  if ((!rescanning && state != ZELO_USAGE_STATE_DISABLING) || record["error"].asInt() != 0) return;
  if (record["stuck"].asBool()) return;
  const unsigned long long done = Count(record["done"]) + 1, total = Count(record["total"]);
  if (total == 0) return;  // a state set by hand, with no work counted
  record["done"] = static_cast<Json::UInt64>(done);
  // The failing step is counted in "done" before the stop, and the state stays a rescanning one.
  // The error is stored negated: "fail_error" 5 is reported as -5.
  if (rescanning && record["fail_at"].isUInt64() && done >= record["fail_at"].asUInt64()) {
    record["error"] = -record["fail_error"].asInt();
    return;
  }
  if (done < total) {
    // Spreads the rescan over states 2 to 4 by thirds: with 6 steps, done 1 gives 2, done 2 gives
    // 3 and done 4 gives 4. A disable keeps its one state until it ends.
    if (rescanning) record["state"] = static_cast<Json::UInt64>(2 + std::min<unsigned long long>(2, 3 * done / total));
    return;
  }
  record["state"] = static_cast<Json::UInt64>(rescanning ? ZELO_USAGE_STATE_ENABLED : ZELO_USAGE_STATE_DISABLED);
  record["done"] = 0;
  record["total"] = 0;
  if (!rescanning) record["error"] = 0;
}

void Start(Json::Value& record, uint64_t state) {
  record["state"] = static_cast<Json::UInt64>(state);
  record["done"] = 0;
  // Enabling alone gets no work, so MoveOn leaves it where it is until a rescan command starts the
  // counted steps.
  record["total"] = state == ZELO_USAGE_STATE_ENABLING_FIRST ? 0 : Steps(record);
  record["error"] = 0;
}

// The change a command makes to the volume's accounting; 0 or the errno that refuses it.
int Apply(Json::Value& world, const std::string& volume, const std::string& below, zelo_btrfs_usage_args& args) {
  // Every command but the queries writes to the file system, which a read-only mount refuses.
  const Json::Value* entry = zelo::sim::FindIn(world, "volumes", "path", volume);
  if (args.command != ZELO_USAGE_CMD_QUERY && entry && (*entry)["read_only"].asBool()) return EROFS;
  // Creates an empty record the first time a volume is addressed.
  Json::Value& record = world["usage_accounting"][volume];
  const uint64_t state = Count(record["state"]);
  switch (args.command) {
    case ZELO_USAGE_CMD_QUERY:
      // Steps before Answer runs, so the reply already shows the state after this query.
      MoveOn(record);
      return 0;
    case ZELO_USAGE_CMD_ENABLE:
      if (state != ZELO_USAGE_STATE_DISABLED) return EBUSY;
      Start(record, ZELO_USAGE_STATE_ENABLING_FIRST);
      return 0;
    case ZELO_USAGE_CMD_RESCAN:
      // States 2 to 4 are a rescan under way, hence busy; any other state is an invalid starting
      // point.
      if (state != ZELO_USAGE_STATE_ENABLING_FIRST) return state > 1 && state <= 4 ? EBUSY : EINVAL;
      Start(record, 2);
      return 0;
    case ZELO_USAGE_CMD_DISABLE:
      // A running or failed rescan may be disabled; Start then drops its counts and its error,
      // which would otherwise block the disable in MoveOn.
      if (state == ZELO_USAGE_STATE_DISABLED || state == ZELO_USAGE_STATE_DISABLING) return EINVAL;
      Start(record, ZELO_USAGE_STATE_DISABLING);
      return 0;
    case ZELO_USAGE_CMD_SET_TYPE: {
      // The volume root has no entry in "subvolumes", so its type lives in the accounting record,
      // where TypeUsage looks for it.
      if (below.empty()) {
        record["root_type"] = args.type;
        return 0;
      }
      Json::Value* subvolume = nullptr;
      for (Json::Value& s : world["subvolumes"]) {
        if (s["volume"] == volume && s["path"] == below) subvolume = &s;
      }
      // The path must match a subvolume exactly; a descriptor on an ordinary directory inside one
      // is refused.
      if (!subvolume) return EINVAL;
      (*subvolume)["type"] = args.type;
      return 0;
    }
    default:
      return EINVAL;
  }
}

// Bytes the subvolumes of type use; the volume root holds what the volume uses beyond them.
unsigned long long TypeUsage(const Json::Value& world, const std::string& volume, int type) {
  const Json::Value& record = world["usage_accounting"][volume];
  if (Count(record["state"]) == ZELO_USAGE_STATE_DISABLED) return 0;
  unsigned long long ofType = 0, inSubvolumes = 0;
  for (const Json::Value& s : world["subvolumes"]) {
    if (s["volume"] != volume) continue;
    inSubvolumes += Count(s["used"]);
    if (s["type"].isInt() && s["type"].asInt() == type) ofType += Count(s["used"]);
  }
  if (record["root_type"].isInt() && record["root_type"].asInt() == type) {
    const Json::Value* entry = zelo::sim::FindIn(world, "volumes", "path", volume);
    const unsigned long long used = entry ? Count((*entry)["used"]) : 0;
    // With 100 bytes used and subvolumes of 30 and 20, the root holds 50. The comparison prevents
    // an unsigned wrap when the subvolumes add up to more than the volume's "used".
    ofType += used > inSubvolumes ? used - inSubvolumes : 0;
  }
  return ofType;
}

void Answer(const Json::Value& world, const std::string& volume, zelo_btrfs_usage_args& args) {
  const Json::Value& record = world["usage_accounting"][volume];
  args.state = Count(record["state"]);
  args.error = record["error"].asInt();
  args.progress_done = Count(record["done"]);
  args.progress_total = Count(record["total"]);
  if (args.command == ZELO_USAGE_CMD_TYPE_USAGE) args.type_usage = TypeUsage(world, volume, args.type);
}

}  // namespace

int ZELOKernelIoctl(int fd, unsigned long request, void* arg) {
  auto* args = static_cast<zelo_btrfs_usage_args*>(arg);
  const int command = args ? static_cast<int>(args->command) : 0;
  SIM_ENTER_SYSCALL({"command", command});
  if (request != ZELO_BTRFS_IOC_USAGE) return zelo::sim::FailErrno(ENOTTY);
  if (fcntl(fd, F_GETFD) < 0) return zelo::sim::FailErrno(EBADF);
  if (!args) return zelo::sim::FailErrno(EFAULT);
  std::string volume, below;
  if (!VolumeOf(fd, volume, below)) return zelo::sim::FailErrno(ENOTTY);
  // Handled before Apply, which has no case for this command and would refuse it; it therefore
  // also works on a read-only volume and advances no rescan.
  if (args->command == ZELO_USAGE_CMD_TYPE_USAGE) {
    Answer(zelo::sim::World(), volume, *args);
    return 0;
  }
  int refused = 0;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    // The caller's struct is filled only on success; a refusal leaves it as passed and carries its
    // errno out of the lambda.
    if (!(refused = Apply(w, volume, below, *args))) Answer(w, volume, *args);
  });
  return refused ? zelo::sim::FailErrno(refused) : 0;
}
