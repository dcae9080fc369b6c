/*
 * Changes a space in one locked step, then drives the work this starts to its end. RunDirect finds
 * and checks the space, applies the operation's change, tests the size limit and marks the space
 * as being built, all on the draft of ChangeWorld, so the world takes everything or nothing.
 * FinishDirect follows outside that step: it polls the busy arrays until they are idle, then takes
 * a second step to size the space and clear the marks. The first half hands over names, not
 * pointers, since the draft is gone by then. The other functions are mainly checks and layout
 * steps for use inside a change.
 */
#include "space/direct_world.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "raid/world.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/raid.h"
#include "zelo/sim.h"

namespace zelo::sim {

namespace {

constexpr unsigned long long kSystemAndSwap = 8ULL << 30;
constexpr int kFirstDataPartition = 5;
constexpr int kDefaultMaxRaidDisks = 24;
constexpr unsigned long long kDefaultMaxPoolSize = 1ULL << 50;  // 1 PiB
constexpr int kInactive = RAID_DISK_FAILED | RAID_DISK_SPARE | RAID_DISK_CRASHED;

// An array without a sync record reads as an empty action, which counts as idle just as "idle"
// does; any other action is work in progress.
bool IsBusy(const Json::Value& array) {
  const std::string action = array["sync"]["action"].asString();
  return !action.empty() && action != "idle";
}

bool IsHotSpare(const Json::Value& world, const std::string& name) {
  for (const Json::Value& spare : world["hot_spares"]) {
    if (spare["drive"].isString() && spare["drive"].asString() == name) return true;
  }
  return false;
}

// The first limit that is set wins: the caller's, the space's own, the unit's, then 24.
int MaxMembers(const Json::Value& world, const Json::Value& space, unsigned int limit) {
  if (limit > 0) return static_cast<int>(limit);
  const Json::Value& own = space["limited_disk_num"];
  if (own.isInt() && own.asInt() > 0) return own.asInt();
  return world["unit"].get("max_raid_disks", kDefaultMaxRaidDisks).asInt();
}

// What the space's arrays offer once their work is done (a pending level taken).
unsigned long long CapacityWhenDone(Json::Value& world, const Json::Value& space) {
  unsigned long long total = 0;
  for (Json::Value* array : SpaceArrays(world, space)) {
    // Works on a copy, so that the pending level counts here while the world's array keeps its
    // present one: a RAID 5 on its way to RAID 6 is measured as RAID 6.
    Json::Value done = *array;
    if (done["reshape_level"].isInt()) done["level"] = done["reshape_level"];
    total += ArrayCapacity(world, done);
  }
  return total;
}

// Reads the world afresh after the poll. An array whose record is gone counts as finished, so the
// loop does not wait for it.
bool StillBusy(const std::string& name) {
  const Json::Value* array = FindIn(World(), "arrays", "name", name);
  return array && IsBusy(*array);
}

// Polls every array at work once a step, reporting the arrays still at work before each, until
// none is. 0, or -1 when a poll failed.
int RunArrayWork(std::vector<std::string> busy, _space_progress_callback_ progress) {
  while (!busy.empty()) {
    if (progress) {
      QLIBSZLIST* devices = QLIBCSzListAlloc(static_cast<int>(busy.size()) + 1);
      for (const auto& name : busy) QLIBCSzListPush(&devices, ("/dev/" + name).c_str());
      _space_create_progress_ report{SPACE_STEP_WAITING, devices};
      progress(&report);
      // The list is freed right after the call, so a callback has to copy any name it wants to
      // keep.
      QLIBCSzListFree(devices);
    }
    std::vector<std::string> still;
    for (const auto& name : busy) {
      int status = RAID_SYNC_IDLE;
      if (RAIDSyncStatusGet(("/dev/" + name).c_str(), &status) < 0) return -1;
      // An array is polled again only when both its status and the world's record show work: with
      // md2 idle and md3 syncing, the next round holds md3 alone.
      if (status != RAID_SYNC_IDLE && StillBusy(name)) still.push_back(name);
    }
    busy = still;
  }
  return 0;
}

// Only raises the size: arrays offering 6 TiB lift a 4 TiB space to 6, while arrays offering 3 TiB
// leave it at 4.
void SizeToArrays(Json::Value& world, Json::Value& space) {
  unsigned long long capacity = 0;
  for (Json::Value* array : SpaceArrays(world, space)) capacity += ArrayCapacity(world, *array);
  if (capacity > space["size"].asUInt64()) space["size"] = static_cast<Json::UInt64>(capacity);
}

}  // namespace

int ChangeWorld(const std::function<int(Json::Value& draft)>& change) {
  int result = 0;
  MutateWorld([&](Json::Value& w) {
    // Pointers that change takes into the draft must not be kept after it: the draft is destroyed
    // on return, whatever the result.
    Json::Value draft = w;
    result = change(draft);
    if (result == 0) w.swap(draft);
  });
  return result;
}

Json::Value* DirectSpace(Json::Value& world, const _space_add_disk_input_* input) {
  return input && input->space ? FindIn(world, "spaces", "path", input->space->space_path) : nullptr;
}

// An absent task counts as idle, which is how FinishDirect leaves a space. A space that is not its
// own pool, one without arrays and one with an array still at work are refused, so a new operation
// does not start on top of running work.
int CheckDirectSpace(const Json::Value& world, const Json::Value* space) {
  if (!space) return Fail(QLIBC_ERR_NOT_FOUND);
  const bool ownPool = (*space)["path"] == (*space)["pool_path"];
  const bool idle = !(*space)["task"].isInt() || (*space)["task"].asInt() == 0;
  if (!ownPool || !idle || HealthOf(world, *space) == SPACE_HEALTH_CRASHED) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const auto arrays = ArraysOfSpace(world, *space);
  if (arrays.empty()) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  for (const Json::Value* array : arrays) {
    if (IsBusy(*array)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  }
  return 0;
}

// Names without an array record are skipped, so a position in the result need not match the
// position in the space's list.
std::vector<const Json::Value*> SpaceArrays(const Json::Value& world, const Json::Value& space) {
  std::vector<const Json::Value*> arrays;
  for (const Json::Value& name : space["arrays"]) {
    if (!name.isString()) continue;
    if (const Json::Value* array = FindIn(world, "arrays", "name", name.asString())) arrays.push_back(array);
  }
  return arrays;
}

std::vector<Json::Value*> SpaceArrays(Json::Value& world, const Json::Value& space) {
  std::vector<Json::Value*> arrays;
  // The cast is sound because the records found belong to world, which is mutable in this
  // overload.
  for (const Json::Value* array : SpaceArrays(static_cast<const Json::Value&>(world), space))
    arrays.push_back(const_cast<Json::Value*>(array));
  return arrays;
}

bool IsDegraded(const Json::Value& array) { return ActiveMembers(array) < array["designed"].asInt(); }

bool IsHybrid(const Json::Value& space) { return space["dev_type"].asInt() == SPACE_DEV_ZQV; }

int CheckNewDrives(const Json::Value& world, const QLIBSZLIST* drives, std::vector<std::string>& names) {
  for (int i = 0; i < QLIBCSzListCount(drives); ++i) {
    const std::string name = WholeDriveName(QLIBCSzListGet(drives, i));
    // names holds the drives accepted so far, so this refuses a drive listed twice here as well as
    // one taken from an earlier list of the request.
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end())
      return Fail(QLIBC_ERR_BAD_PARAMETERS);
    const Json::Value* drive = FindIn(world, "drives", "name", name);
    if (!drive) return Fail(QLIBC_ERR_NOT_FOUND);
    // A drive without a state counts as normal. The partition check matters because LayOutDrive
    // later replaces the whole partition list.
    if ((*drive).get("state", "normal").asString() != "normal" || HasPartitionInUse(*drive) || IsHotSpare(world, name))
      return Fail(QLIBC_ERR_BAD_PARAMETERS);
    names.push_back(name);
  }
  return 0;
}

// Active members of 4, 2 and 3 TiB give 2 TiB; with no active member the result is 0. The any flag
// marks the first one found, since a smallest of 0 could also be a real size.
unsigned long long MemberSize(const Json::Value& world, const Json::Value& array) {
  unsigned long long smallest = 0;
  bool any = false;
  for (const Json::Value& m : array["members"]) {
    if (m["state"].asInt() & kInactive) continue;
    const unsigned long long size = PartitionSize(world, m["dev"].asString());
    smallest = any ? std::min(smallest, size) : size;
    any = true;
  }
  return smallest;
}

unsigned long long DataRoom(const Json::Value& drive) {
  const unsigned long long size = drive["size"].asUInt64();
  // The guard keeps the unsigned subtraction from wrapping: a 100 GiB drive offers 92 GiB, one of
  // 8 GiB or less offers 0.
  return size > kSystemAndSwap ? size - kSystemAndSwap : 0;
}

// Replaces the drive's partition records outright, so the caller must have checked that none is in
// use. The paths follow the order of sizes, which JoinDrives relies on to pair them with arrays;
// an unknown drive gives an empty list.
std::vector<std::string> LayOutDrive(Json::Value& world, const std::string& name,
                                     const std::vector<unsigned long long>& sizes) {
  std::vector<std::string> paths;
  Json::Value* drive = FindIn(world, "drives", "name", name);
  if (!drive) return paths;
  Json::Value parts(Json::arrayValue);
  parts.append(PartitionRecord(1, "system", 0));
  parts.append(PartitionRecord(2, "swap", 0));
  // Two sizes become partitions 5 and 6.
  int number = kFirstDataPartition;
  for (unsigned long long size : sizes) {
    parts.append(PartitionRecord(number, "free", size));
    paths.push_back(PartitionDeviceOf(name, number++));
  }
  (*drive)["partitions"] = parts;
  return paths;
}

// Checks every drive before it changes one. arraysOfDrive runs parallel to names, and its pointers
// must lead into this same world.
int JoinDrives(Json::Value& world, const std::vector<std::string>& names,
               const std::vector<std::vector<Json::Value*>>& arraysOfDrive, int state) {
  std::vector<std::vector<unsigned long long>> sizes(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    unsigned long long needed = 0;
    for (const Json::Value* array : arraysOfDrive[i]) {
      sizes[i].push_back(MemberSize(world, *array));
      needed += sizes[i].back();
    }
    const Json::Value* drive = FindIn(world, "drives", "name", names[i]);
    // The member sizes of one drive add up: with 92 GiB of room, arrays needing 60 and 40 GiB are
    // refused, while 60 and 32 fit. A drive given no array is refused as well.
    if (!drive || sizes[i].empty() || DataRoom(*drive) < needed) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::vector<std::string> partitions = LayOutDrive(world, names[i], sizes[i]);
    for (size_t j = 0; j < partitions.size(); ++j) AddMember(world, *arraysOfDrive[i][j], partitions[j], state);
  }
  return 0;
}

// Only failed members are left out, so spares count, and a count equal to the limit passes. The
// records are counted as they stand, so new members have to be added before the call.
int CheckMemberLimit(const Json::Value& world, const Json::Value& space, const Json::Value& array, unsigned int limit) {
  int members = 0;
  for (const Json::Value& m : array["members"]) members += (m["state"].asInt() & RAID_DISK_FAILED) ? 0 : 1;
  return members <= MaxMembers(world, space, limit) ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int CheckGrownSize(Json::Value& world, const Json::Value& space) {
  const Json::Value& limit = world["unit"]["max_pool_size"];
  const unsigned long long maximum = limit.isUInt64() ? limit.asUInt64() : kDefaultMaxPoolSize;
  const unsigned long long grown = CapacityWhenDone(world, space);
  // Both comparisons form the condition. The second lets a space already above the maximum pass as
  // long as it does not grow: 2 PiB staying at 2 PiB is accepted under a 1 PiB maximum.
  return grown <= maximum || grown <= space["size"].asUInt64() ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

// A nonzero task makes CheckDirectSpace refuse further operations until FinishDirect removes these
// fields.
void MarkActing(Json::Value& space, _space_building_task_ task) {
  space["task"] = task;
  space["step"] = SPACE_STEP_WAITING;
  space["pid"] = static_cast<int>(getpid());
}

std::vector<std::string> BusyArrays(Json::Value& world, const Json::Value& space) {
  std::vector<std::string> busy;
  for (const Json::Value* array : SpaceArrays(world, space)) {
    if (IsBusy(*array)) busy.push_back((*array)["name"].asString());
  }
  return busy;
}

// When the work fails, the marks are still cleared, so the space does not stay tied to its task,
// but its size is left alone and no event is recorded. The changes the world already took are not
// undone.
int FinishDirect(const std::string& spacePath, const std::vector<std::string>& arrays,
                 const _space_add_disk_input_* input, Json::Value event) {
  const int result = RunArrayWork(arrays, input->progress);
  MutateWorld([&](Json::Value& w) {
    // Looked up again by path, since the world may have changed during the work; if the space is
    // gone, there is nothing to size or clear.
    Json::Value* space = FindIn(w, "spaces", "path", spacePath);
    if (!space) return;
    if (result == 0) SizeToArrays(w, *space);
    for (const char* key : {"task", "step", "pid"}) space->removeMember(key);
  });
  if (result != 0) return result;
  event["space"] = spacePath;
  event["drives"] = TextsOf(input->disks);
  RecordEvent(event);
  return 0;
}

int RunDirect(const _space_add_disk_input_* input, _space_building_task_ task, Json::Value event,
              const std::function<int(Json::Value& draft, Json::Value& space)>& change) {
  if (!input || !input->space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::string path = input->space->space_path;
  std::vector<std::string> busy;
  const int result = ChangeWorld([&](Json::Value& w) {
    Json::Value* space = DirectSpace(w, input);
    // Has to come first: it turns a missing record into a refusal, so space is not null in the
    // lines below.
    if (int refused = CheckDirectSpace(w, space)) return refused;
    if (int refused = change(w, *space)) return refused;
    // Has to follow change, as it measures the arrays as changed; a refusal here still drops the
    // whole draft.
    if (int refused = CheckGrownSize(w, *space)) return refused;
    MarkActing(*space, task);
    // Taken after change, which is what starts the work. If no array is busy the list is empty,
    // and FinishDirect goes straight to sizing.
    busy = BusyArrays(w, *space);
    return 0;
  });
  return result != 0 ? result : FinishDirect(path, busy, input, event);
}

}  // namespace zelo::sim
