// Drives pulled from their bays and slid back, with what that does to arrays and spaces (see
// sim_bays.h).
#include <algorithm>
#include <string>
#include <vector>

#include "disk/drive_bay.h"
#include "raid/health.h"
#include "raid/superblock.h"
#include "world/model.h"
#include "zelo/disk.h"
#include "zelo/raid.h"
#include "zelo/sim.h"
#include "zelo/sim_bays.h"

namespace zelo::sim {

namespace {

// On success index is the position of the first drive recorded in that bay, ready for removeIndex.
// On failure it has run on to drives.size() and must not be used as a position.
bool FindBay(const Json::Value& drives, int unit, int slot, Json::ArrayIndex& index) {
  for (index = 0; index < drives.size(); ++index) {
    const Json::Value& d = drives[index];
    if (d["unit"].asInt() == unit && d["slot"].asInt() == slot) return true;
  }
  return false;
}

bool OnDrive(const Json::Value& member, const std::string& drive) { return DriveNameOf(member["dev"].asString()) == drive; }

Json::Value* PartitionIn(Json::Value& drive, const std::string& device) {
  const int number = PartitionNumberOf(device);
  for (Json::Value& p : drive["partitions"]) {
    // A negative number matches nothing, so callers must be ready for null when the device has no
    // matching partition on this drive.
    if (number >= 0 && p["number"].asInt() == number) return &p;
  }
  return nullptr;
}

}  // namespace

void UpdateArrayStatus(Json::Value& array) {
  const int status = ArrayStateOfMembers(array);
  array["status"] = status;
  // The reason exists only while the status is 4. Dropping it otherwise keeps an array that got
  // its members back from still reporting a crash.
  if (status == 4) {
    array["crashed_reason"] = 1;  // members lost
  } else {
    array.removeMember("crashed_reason");
  }
}

namespace {

void SortBySlot(Json::Value& members) {
  // The sort works on a copy because JsonCpp's iterators are not random access, which
  // std::stable_sort needs. Members with equal slots keep their relative order.
  std::vector<Json::Value> sorted(members.begin(), members.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Json::Value& a, const Json::Value& b) { return a["slot"].asInt() < b["slot"].asInt(); });
  members = Json::Value(Json::arrayValue);
  for (const Json::Value& m : sorted) members.append(m);
}

// The drive's members leave the array; their partitions keep the superblock.
void TakeMembers(const Json::Value& world, Json::Value& array, Json::Value& drive) {
  const std::string name = drive["name"].asString();
  Json::Value kept(Json::arrayValue);
  bool taken = false;
  for (const Json::Value& m : array["members"]) {
    if (!OnDrive(m, name)) {
      kept.append(m);
      continue;
    }
    // The whole member record is kept, slot included, so that ReturnMembers can later put it back
    // in its old place.
    array["pulled_members"].append(m);
    taken = true;
    // The partition remembers the array's uuid, the host name and the member's slot while the
    // drive is out. This edits the caller's drive value, so PullDrive must store that value only
    // after all arrays have been handled.
    if (Json::Value* part = PartitionIn(drive, m["dev"].asString())) {
      (*part)["sb"]["uuid"] = array["uuid"];
      (*part)["sb"]["hostname"] = world["unit"]["hostname"].isString() ? world["unit"]["hostname"].asString() : "NAS";
      (*part)["sb"]["role"] = m["slot"];
    }
  }
  array["members"] = kept;
  // An array left without members gets no new status here, because PullDrive moves it to
  // "stopped_arrays" instead. An array that lost nothing is not touched either.
  if (taken && !kept.empty()) UpdateArrayStatus(array);
}

// The drive's members come back; a running array reads their superblocks itself again.
void ReturnMembers(Json::Value& array, Json::Value& drive, bool running) {
  if (!array.isMember("pulled_members")) return;
  const std::string name = drive["name"].asString();
  Json::Value still(Json::arrayValue);
  bool returned = false;
  for (const Json::Value& m : array["pulled_members"]) {
    if (!OnDrive(m, name)) {
      still.append(m);
      continue;
    }
    // Appending breaks the slot order: with slots 0 and 1, pulling 0 leaves [1], and its return
    // gives [1, 0] until SortBySlot below restores [0, 1].
    array["members"].append(m);
    returned = true;
    // For a stopped array the superblock stays on the partition until StartStoppedArray drops it.
    if (Json::Value* part = PartitionIn(drive, m["dev"].asString()); part && running) part->removeMember("sb");
  }
  array["pulled_members"] = still;
  if (!returned) return;
  SortBySlot(array["members"]);
  // A stopped array keeps its old status here; StartStoppedArray works it out when the array runs
  // again.
  if (running) UpdateArrayStatus(array);
}

// Moves the elements of world[from] that pick accepts to world[to], keeping their order.
template <typename Pick>
std::vector<Json::Value> MoveWhere(Json::Value& world, const char* from, const char* to, Pick pick) {
  // The two keys must differ: world[to] grows during the walk, while world[from] is replaced only
  // after it. The returned values are copies, good for matching by path or name, but edits to them
  // do not reach the world.
  Json::Value kept(Json::arrayValue);
  std::vector<Json::Value> moved;
  for (const Json::Value& item : world[from]) {
    if (pick(item)) {
      moved.push_back(item);
      world[to].append(item);
    } else {
      kept.append(item);
    }
  }
  world[from] = kept;
  return moved;
}

bool AllArraysIn(const Json::Value& world, const char* key, const Json::Value& space) {
  // A space that lists no arrays is rejected here. Otherwise the loop would accept it without a
  // check, and it would move offline or online with any call.
  if (!space["arrays"].isArray() || space["arrays"].empty()) return false;
  for (const Json::Value& name : space["arrays"]) {
    if (!FindIn(world, key, "name", name.asString())) return false;
  }
  return true;
}

void MarkCachesOf(Json::Value& world, const std::vector<Json::Value>& spaces, int missing) {
  for (const Json::Value& s : spaces) {
    for (Json::Value& cache : world["caches"]) {
      // A cache belongs to a moved space when its "ssd_path" equals the space's path.
      if (cache["ssd_path"].asString() == s["path"].asString()) cache["missing"] = missing;
    }
  }
}

bool MountedFrom(const std::vector<Json::Value>& spaces, const Json::Value& volume) {
  for (const Json::Value& s : spaces) {
    if (volume["device"].asString() == s["path"].asString()) return true;
  }
  return false;
}

void TakeSpacesOffline(Json::Value& world) {
  if (!world.isMember("stopped_arrays")) return;
  // A space goes offline only when all its arrays have stopped. With one of two arrays still
  // running it stays in "spaces".
  auto offline = MoveWhere(world, "spaces", "offline_spaces",
                           [&](const Json::Value& s) { return AllArraysIn(world, "stopped_arrays", s); });
  // Volumes follow the spaces moved just now, so the spaces have to move first; the same order
  // holds in BringSpacesOnline.
  MoveWhere(world, "volumes", "offline_volumes", [&](const Json::Value& v) { return MountedFrom(offline, v); });
  MarkCachesOf(world, offline, 1);
}

}  // namespace

void BringSpacesOnline(Json::Value& world) {
  if (!world.isMember("offline_spaces")) return;
  // The way back is just as strict: a space over two arrays stays offline until both are in
  // "arrays".
  auto online = MoveWhere(world, "offline_spaces", "spaces",
                          [&](const Json::Value& s) { return AllArraysIn(world, "arrays", s); });
  MoveWhere(world, "offline_volumes", "volumes", [&](const Json::Value& v) { return MountedFrom(online, v); });
  MarkCachesOf(world, online, 0);
}

void StartStoppedArray(Json::Value& world, const std::string& name) {
  auto started =
      MoveWhere(world, "stopped_arrays", "arrays", [&](const Json::Value& a) { return a["name"].asString() == name; });
  if (started.empty()) return;
  // The array is looked up again because started holds copies, and the status must be set on the
  // one now in the world.
  Json::Value* array = FindIn(world, "arrays", "name", name);
  UpdateArrayStatus(*array);
  for (const Json::Value& m : (*array)["members"]) {
    Json::Value* drive = FindIn(world, "drives", "name", DriveNameOf(m["dev"].asString()));
    // A member whose drive or partition is not present is skipped, so an array can start with part
    // of its members.
    if (Json::Value* part = drive ? PartitionIn(*drive, m["dev"].asString()) : nullptr) part->removeMember("sb");
  }
}

std::string PullDrive(int unit, int slot) {
  std::string name;
  MutateWorld([&](Json::Value& w) {
    Json::ArrayIndex index = 0;
    if (!w["drives"].isArray() || !FindBay(w["drives"], unit, slot, index)) return;
    Json::Value drive;
    // The drive leaves the world first and is edited as a local value. It joins "pulled_drives"
    // last, once TakeMembers has written its superblocks.
    w["drives"].removeIndex(index, &drive);
    name = drive["name"].asString();
    for (Json::Value& array : w["arrays"]) TakeMembers(w, array, drive);
    // Only arrays that lost their last member to a pull stop. One that had no members and no
    // pulled ones stays where it is. This must precede TakeSpacesOffline, which looks for arrays
    // in "stopped_arrays".
    MoveWhere(w, "arrays", "stopped_arrays",
              [](const Json::Value& a) { return a["members"].empty() && !a["pulled_members"].empty(); });
    TakeSpacesOffline(w);
    w["pulled_drives"].append(drive);
  });
  return name;
}

std::string InsertDrive(int unit, int slot) {
  std::string name;
  MutateWorld([&](Json::Value& w) {
    Json::ArrayIndex index = 0, taken = 0;
    // A pulled drive is found by the unit and slot it came from, so it can return only to that
    // same bay. The result is an empty name when nothing waits for it.
    if (!w.isMember("pulled_drives") || !FindBay(w["pulled_drives"], unit, slot, index)) return;
    if (FindBay(w["drives"], unit, slot, taken)) return;  // another drive sits in that bay now
    Json::Value drive;
    w["pulled_drives"].removeIndex(index, &drive);
    name = drive["name"].asString();
    for (Json::Value& array : w["arrays"]) ReturnMembers(array, drive, true);
    if (w.isMember("stopped_arrays")) {
      // Stopped arrays only collect their members here. They start later, through
      // AssembleReturnedArrays or StartStoppedArray.
      for (Json::Value& array : w["stopped_arrays"]) ReturnMembers(array, drive, false);
    }
    w["drives"].append(drive);
  });
  return name;
}

int AssembleReturnedArrays() {
  int started = 0;
  MutateWorld([&](Json::Value& w) {
    if (!w.isMember("stopped_arrays")) return;
    // Names are gathered before any start, because StartStoppedArray replaces "stopped_arrays" and
    // would upset a walk over it.
    std::vector<std::string> whole;
    for (const Json::Value& a : w["stopped_arrays"]) {
      // An array counts as whole once it has members and none are still pulled. If both drives of
      // a pair were pulled and one is back, it stays stopped.
      if (!a["members"].empty() && (!a.isMember("pulled_members") || a["pulled_members"].empty()))
        whole.push_back(a["name"].asString());
    }
    for (const std::string& name : whole) StartStoppedArray(w, name);
    started = static_cast<int>(whole.size());
    // This comes after all the starts, since a space over several arrays needs every one of them
    // running.
    BringSpacesOnline(w);
  });
  return started;
}

}  // namespace zelo::sim

namespace zelo::sim {

namespace {

constexpr unsigned long long kBlankHddSize = 4000787030016ULL;
constexpr unsigned long long kBlankSsdSize = 480103981056ULL;

// The kernel's names: sda .. sdz, sdaa ...
std::string KernelName(int index) {
  std::string letters;
  // Letters are worked out from the last to the first, with no zero digit. Index 25 gives n = 26,
  // so "z" and then 0: sdz. Index 26 gives n = 27, so "a", then n = 1 and another "a": sdaa.
  for (int n = index + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('a' + (n - 1) % 26));
  return "sd" + letters;
}

bool NameTaken(const Json::Value& world, const std::string& name) {
  // Names of pulled drives stay reserved, so a drive that comes back cannot clash with one added
  // meanwhile.
  return FindIn(world, "drives", "name", name) || (world.isMember("pulled_drives") && FindIn(world, "pulled_drives", "name", name));
}

}  // namespace

std::string FreeKernelName(const Json::Value& world) {
  int index = 0;
  while (NameTaken(world, KernelName(index))) ++index;
  return KernelName(index);
}

int UnitDiskDriveCount(const Json::Value& world) {
  int count = 0;
  for (const char* key : {"drives", "pulled_drives"}) {
    for (const Json::Value& d : world[key]) {
      const bool cacheSlot = d["port"].isInt() && d["port"].asInt() == DISK_PORT_CACHE_CARD;
      // Counts drives named "sd..." in unit 0, pulled ones included, and leaves out those on the
      // cache card port.
      if (d["unit"].asInt() == 0 && !cacheSlot && d["name"].asString().rfind("sd", 0) == 0) ++count;
    }
  }
  return count;
}

std::string InsertBlankDrive(int unit, int slot, const BlankDrive& spec) {
  std::string name;
  MutateWorld([&](Json::Value& w) {
    Json::ArrayIndex taken = 0;
    if (w["drives"].isArray() && FindBay(w["drives"], unit, slot, taken)) return;
    // The search starts at the drive count, not at sda as in FreeKernelName. With sda and sdc in
    // unit 0 it starts at index 2, finds sdc taken and picks sdd, with serial BLANK1003.
    int index = UnitDiskDriveCount(w);
    while (NameTaken(w, KernelName(index))) ++index;
    name = KernelName(index);
    Json::Value d;
    d["name"] = name;
    d["slot"] = slot;
    d["unit"] = unit;
    d["serial"] = "BLANK" + std::to_string(1000 + index);
    d["model"] = spec.ssd ? "SIM-SSD" : "SIM-HDD";
    // A size of 0 in the spec selects the default for the drive's kind.
    d["size"] = static_cast<Json::UInt64>(spec.size ? spec.size : spec.ssd ? kBlankSsdSize : kBlankHddSize);
    d["sector"] = spec.sector;
    d["ssd"] = spec.ssd;
    d["state"] = "normal";
    d["smart"] = "normal";
    d["temperature"] = spec.ssd ? 35 : 31;
    d["partitions"] = Json::Value(Json::arrayValue);
    w["drives"].append(d);
  });
  return name;
}

}  // namespace zelo::sim
