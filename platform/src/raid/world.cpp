/*
 * Keeps the md arrays of the JSON world model: finds arrays, members and partition records, works
 * out capacities, names and levels, and steps background work. That work is a small state machine
 * in each array's "sync" object: StartSync records an action and a step count, AdvanceSync counts
 * it down, and FinishSync applies the pending member and level changes when no steps remain.
 * Membership is held on two sides, in the array's "members" and in the partition record's "use"
 * and "array", so AddMember and FinishSync update both together.
 */
#include "raid/world.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "world/model.h"
#include "zelo/space_resource.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"

namespace zelo::sim {

namespace {

// Read in both directions by LevelOfName and NameOfLevel; each level and each name stands here
// once, so the two lookups undo each other.
const std::pair<int, const char*> kLevelNames[] = {
    {RAID_TYPE_0, "raid0"},   {RAID_TYPE_1, "raid1"},       {RAID_TYPE_5, "raid5"}, {RAID_TYPE_6, "raid6"},
    {RAID_TYPE_10, "raid10"}, {RAID_TYPE_LINEAR, "linear"}, {RAID_TYPE_K6, "raidK6"},
};

// "/dev/md2" gives "md2"; text that does not begin with "/dev/" gives "", which the callers take
// as no array.
std::string NameOf(const std::string& mdPath) { return mdPath.rfind("/dev/", 0) == 0 ? mdPath.substr(5) : std::string(); }

// A missing or unknown action counts as idle, so AdvanceSync does not touch such an array.
int CodeOf(const std::string& action) {
  if (action == "recover") return RAID_SYNC_RECOVER;
  if (action == "reshape") return RAID_SYNC_RESHAPE;
  if (action == "resize") return RAID_SYNC_RESIZE;
  return RAID_SYNC_IDLE;
}

// The work of the array is over: members settle, pending changes take effect.
void FinishSync(Json::Value& world, Json::Value& array) {
  const std::string action = array["sync"]["action"].asString();
  Json::Value kept(Json::arrayValue);
  std::vector<std::string> replaced;
  // Slots are handed over in a pass of their own, while the replaced members are still in the list
  // and can be read.
  for (Json::Value& m : array["members"]) {
    if (!m["replaces"].isString()) continue;
    replaced.push_back(m["replaces"].asString());
    // The copy takes over the role (slot) of the member it replaces, as md's replacement does.
    if (const Json::Value* old = MemberOf(array, m["replaces"].asString())) m["slot"] = (*old)["slot"];
  }
  // Here m is a copy, so a change to it reaches the array only by being appended to kept.
  for (Json::Value m : array["members"]) {
    bool gone = false;
    for (const auto& dev : replaced) gone = gone || m["dev"].asString() == dev;
    if (gone) {
      // The replaced partition becomes free for other arrays. When its drive is gone there is no
      // record to update and the member is simply dropped.
      if (Json::Value* part = PartitionRecord(world, m["dev"].asString())) {
        (*part)["use"] = "free";
        part->removeMember("array");
      }
      continue;
    }
    // Only a rebuilding member settles to normal; any other state is carried over unchanged.
    if (m["state"].asInt() == RAID_DISK_REBUILD) m["state"] = RAID_DISK_NORMAL;
    m.removeMember("replaces");
    kept.append(m);
  }
  array["members"] = kept;
  // The target level waits in "reshape_level" while the work runs, so readers of "level" see the
  // old one until this point.
  if (array["reshape_level"].isInt()) {
    array["level"] = array["reshape_level"];
    array.removeMember("reshape_level");
  }
  if (action == "resize") array["expansible"] = false;
  array["sync"]["action"] = "idle";
  array["sync"]["steps_left"] = 0;
  // A degraded array whose rebuild brought every member back runs normally again.
  if (array["status"].isInt() && array["status"].asInt() == 2 && ActiveMembers(array) >= array["designed"].asInt())
    array["status"] = 1;
}

}  // namespace

// The file and line recorded are those of this function, not of its caller.
int Fail(int code) {
  QLIBCErrSetEx(code, __FILE__, __LINE__);
  return -1;
}

Json::Value* ArrayOnDev(Json::Value& world, const std::string& mdPath) {
  const std::string name = NameOf(mdPath);
  return name.empty() ? nullptr : FindIn(world, "arrays", "name", name);
}

const Json::Value* ArrayOnDev(const Json::Value& world, const std::string& mdPath) {
  const std::string name = NameOf(mdPath);
  return name.empty() ? nullptr : FindIn(world, "arrays", "name", name);
}

namespace {

// Gives the keys under which the member index files an array, one for each member with a device
// path.
void MemberDevs(const Json::Value& array, KeyTexts& texts) {
  for (const Json::Value& m : array["members"]) {
    if (m["dev"].isString()) texts.push_back(m["dev"].asString());
  }
}

void MemberDrives(const Json::Value& array, KeyTexts& texts) {
  for (const Json::Value& m : array["members"]) {
    if (m["dev"].isString()) texts.push_back(DriveNameOf(m["dev"].asString()));
  }
}

// The index returns every array filed under a key; this narrows the answer to the one array the
// caller asked about.
bool Names(const std::vector<const Json::Value*>& arrays, const std::string& mdPath) {
  const std::string name = NameOf(mdPath);
  return !name.empty() && std::any_of(arrays.begin(), arrays.end(),
                                      [&](const Json::Value* array) { return (*array)["name"].asString() == name; });
}

}  // namespace

bool ArrayHasMember(const Json::Value& world, const std::string& mdPath, const std::string& dev) {
  return Names(FindAllKeyedIn(world, "arrays", "arrays\nmember dev", MemberDevs, dev), mdPath);
}

bool ArrayHasMemberOnDrive(const Json::Value& world, const std::string& mdPath, const std::string& drive) {
  return Names(FindAllKeyedIn(world, "arrays", "arrays\nmember drive", MemberDrives, DriveNameOf(drive)), mdPath);
}

Json::Value* MemberOf(Json::Value& array, const std::string& dev) {
  for (Json::Value& m : array["members"]) {
    if (m["dev"].asString() == dev) return &m;
  }
  return nullptr;
}

int ActiveMembers(const Json::Value& array) {
  int count = 0;
  for (const Json::Value& m : array["members"]) {
    // A member without a "state" counts as active.
    int state = m.get("state", RAID_DISK_NORMAL).asInt();
    count += (state & (RAID_DISK_FAILED | RAID_DISK_SPARE)) ? 0 : 1;
  }
  return count;
}

// The "designed" count is read but not changed here. A device without a partition record still
// becomes a member; only the marking of its partition is left out.
void AddMember(Json::Value& world, Json::Value& array, const std::string& dev, int state) {
  // A new member fills the first designed slot no member holds (a repair), else one past them
  // all (a growth).
  std::set<int> taken;
  int slot = 0;
  for (const Json::Value& m : array["members"]) {
    taken.insert(m["slot"].asInt());
    slot = std::max(slot, m["slot"].asInt() + 1);
  }
  // With slots 0 and 2 taken and 3 designed, the loop above leaves 3 and this one picks 1. With 0,
  // 1 and 2 taken no slot is open, so 3 stands.
  for (int free = 0; free < array["designed"].asInt(); ++free) {
    if (taken.count(free) == 0) {
      slot = free;
      break;
    }
  }
  Json::Value member;
  member["dev"] = dev;
  member["slot"] = slot;
  member["state"] = state;
  array["members"].append(member);
  if (Json::Value* part = PartitionRecord(world, dev)) {
    (*part)["use"] = "md";
    (*part)["array"] = array["name"];
  }
}

// Splits the path into drive and number: "/dev/sda5" leaves the suffix "5", and "/dev/nvme0n1p3"
// leaves "p3", whose "p" is dropped. Null when the drive is absent, the suffix is not a number, or
// the drive has no such partition.
const Json::Value* PartitionRecord(const Json::Value& world, const std::string& partPath) {
  const Json::Value* drive = FindIn(world, "drives", "name", DriveNameOf(partPath));
  if (!drive) return nullptr;
  const std::string drivePath = "/dev/" + DriveNameOf(partPath);
  // substr throws when it starts past the end of the text, so the start is clamped; a path shorter
  // than the drive path gives an empty suffix.
  std::string suffix = partPath.substr(std::min(partPath.size(), drivePath.size()));
  if (!suffix.empty() && suffix[0] == 'p') suffix.erase(0, 1);
  const int number = SmallNumber(suffix);
  if (number < 0) return nullptr;
  for (const Json::Value& p : (*drive)["partitions"]) {
    if (p["number"].asInt() == number) return &p;
  }
  return nullptr;
}

Json::Value* PartitionRecord(Json::Value& world, const std::string& partPath) {
  // The cast only gives back the write access that the caller's world already has, so one lookup
  // serves both forms.
  return const_cast<Json::Value*>(PartitionRecord(static_cast<const Json::Value&>(world), partPath));
}

unsigned long long PartitionSize(const Json::Value& world, const std::string& partPath) {
  constexpr unsigned long long kSystemAndSwap = 8ULL * 1024 * 1024 * 1024;
  const Json::Value* part = PartitionRecord(world, partPath);
  if (part && (*part)["size"].isUInt64()) return (*part)["size"].asUInt64();
  const Json::Value* drive = FindIn(world, "drives", "name", DriveNameOf(partPath));
  unsigned long long driveSize = drive && (*drive)["size"].isUInt64() ? (*drive)["size"].asUInt64() : 0;
  // A drive of 4000787030016 bytes gives 3992197095424. An absent drive, or one of 8 GiB or less,
  // gives 0 instead of wrapping around below zero.
  return driveSize > kSystemAndSwap ? driveSize - kSystemAndSwap : 0;
}

// Every member counts only as much as the smallest one: RAID 5 over partitions of 4, 4 and 2 TB
// offers 2 * (3 - 1) = 4 TB. Too few active members for the level give 0.
unsigned long long ArrayCapacity(Json::Value& world, const Json::Value& array) {
  unsigned long long smallest = 0;
  unsigned long long count = 0;
  for (const Json::Value& m : array["members"]) {
    const int state = m["state"].asInt();
    if (state & (RAID_DISK_FAILED | RAID_DISK_SPARE | RAID_DISK_CRASHED)) continue;
    const unsigned long long size = PartitionSize(world, m["dev"].asString());
    // The count, not a zero in smallest, marks the first member, so a member of size 0 does pull
    // the capacity down to 0.
    smallest = count == 0 ? size : std::min(smallest, size);
    ++count;
  }
  switch (array["level"].asInt()) {
    case RAID_TYPE_1: return count ? smallest : 0;
    case RAID_TYPE_5: return count > 1 ? smallest * (count - 1) : 0;
    case RAID_TYPE_6: return count > 2 ? smallest * (count - 2) : 0;
    // The integer division drops an odd member: five members make two mirrored pairs.
    case RAID_TYPE_10: return smallest * (count / 2);
    default: return smallest * count;
  }
}

void StartSync(const Json::Value& world, Json::Value& array, const char* action) {
  array["sync"]["action"] = action;
  // Without the setting, the work ends on the third AdvanceSync call.
  array["sync"]["steps_left"] = world["settings"].get("raid_sync_steps", 3).asInt();
}

int SyncCodeOf(const Json::Value& array) { return CodeOf(array["sync"]["action"].asString()); }

// Returns the code from before the step, so the call that ends the work still reports it and the
// next one reports idle. With 3 steps left, the calls leave 2, 1 and 0, and the third runs
// FinishSync.
int AdvanceSync(Json::Value& world, Json::Value& array, bool toEnd) {
  const int code = SyncCodeOf(array);
  if (code == RAID_SYNC_IDLE) return code;
  int left = toEnd ? 0 : array["sync"]["steps_left"].asInt() - 1;
  array["sync"]["steps_left"] = left;
  if (left <= 0) FinishSync(world, array);
  return code;
}

// Stopped arrays and reserved numbers count too, so a new array does not take the name of a
// stopped one that holds its id. With md0 to md2 running, md4 stopped and nothing higher reserved,
// the result is "md5".
std::string NewArrayName(const Json::Value& world) {
  int highest = std::max(1, HighestReserved(world, STG_RESOURCE_MD, "/dev/md"));  // md0 and md1 are the system arrays
  for (const char* list : {"arrays", "stopped_arrays"}) {
    for (const Json::Value& a : world[list]) {
      const std::string name = a["name"].asString();
      if (name.rfind("md", 0) == 0 && HoldsIds(a, STG_RESOURCE_MD)) highest = std::max(highest, SmallNumber(name.substr(2)));
    }
  }
  return "md" + std::to_string(highest + 1);
}

// The text follows from the length of "arrays" alone: with two arrays it is
// "a7a40002-0000-4000-8000-000000003dde".
std::string NewArrayUuid(const Json::Value& world) {
  char text[48];
  std::snprintf(text, sizeof(text), "a7a4%04x-0000-4000-8000-%012x", world["arrays"].size(),
                world["arrays"].size() * 7919u);
  return text;
}

// An array that already exists is left as it is, so repeated calls add nothing and later drives do
// not join it here.
void EnsureSystemArrays(Json::Value& world) {
  for (const char* name : {"md0", "md1"}) {
    if (FindIn(world, "arrays", "name", name)) continue;
    Json::Value a;
    a["name"] = name;
    a["uuid"] = std::string("5y5ae000-0000-4000-8000-00000000") + name;
    a["level"] = RAID_TYPE_1;
    a["status"] = 1;
    a["members"] = Json::Value(Json::arrayValue);
    for (const Json::Value& d : zelo::sim::Walked(world["drives"])) {
      bool inUse = false;
      // One partition used by md is enough for the whole drive to join.
      for (const Json::Value& p : d["partitions"]) inUse = inUse || p["use"].asString() == "md";
      if (inUse) {
        Json::Value m;
        // The member device is the whole drive, not a partition, so PartitionFree does not see a
        // data partition as busy because of md0 or md1.
        m["dev"] = "/dev/" + d["name"].asString();
        m["slot"] = static_cast<int>(a["members"].size());
        m["state"] = RAID_DISK_NORMAL;
        a["members"].append(m);
      }
    }
    a["designed"] = static_cast<int>(a["members"].size());
    a["sync"]["action"] = "idle";
    a["sync"]["steps_left"] = 0;
    world["arrays"].append(a);
  }
}

int LevelOfName(const std::string& name) {
  for (const auto& [level, text] : kLevelNames) {
    if (name == text) return level;
  }
  return 0;
}

std::string NameOfLevel(int level) {
  for (const auto& [bit, text] : kLevelNames) {
    if (bit == level) return text;
  }
  return std::string();
}

bool PartitionFree(Json::Value& world, const std::string& partPath) {
  if (!PartitionRecord(world, partPath)) return false;
  // The member lists decide here, not the "use" text of the partition record.
  for (const Json::Value& a : zelo::sim::Walked(world["arrays"])) {
    for (const Json::Value& m : a["members"]) {
      if (m["dev"].asString() == partPath) return false;
    }
  }
  return true;
}

bool PartitionsFree(Json::Value& world, const QLIBSZLIST* partitions) {
  if (QLIBCSzListCount(partitions) < 1) return false;
  for (int i = 0; i < QLIBCSzListCount(partitions); ++i) {
    if (!PartitionFree(world, QLIBCSzListGet(partitions, i))) return false;
  }
  return true;
}

}  // namespace zelo::sim
