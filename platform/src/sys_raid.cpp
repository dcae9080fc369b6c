// System RAID arrays: drives join and leave the root and swap arrays; md members leave arrays.
#include "zelo/sys_raid.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "raid/world.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/disk_init.h"
#include "zelo/raid.h"
#include "zelo/sim.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;
using zelo::sim::MutateWorld;
using zelo::sim::World;

namespace {

// Looks partitions up by number, not by list position. Partition 1 must have use "system" and
// partition 2 use "swap"; other partitions have no influence.
bool HasSystemLayout(const Json::Value& drive) {
  bool system = false, swap = false;
  for (const Json::Value& p : drive["partitions"]) {
    system = system || (p["number"].asInt() == 1 && p["use"].asString() == "system");
    swap = swap || (p["number"].asInt() == 2 && p["use"].asString() == "swap");
  }
  return system && swap;
}

// The partition a system array takes of each member drive; 0 for a data array.
int SystemPartitionOf(const std::string& mdPath) {
  // The whole text must match: "/dev/md1" gives 2, while "md1" without the directory counts as a
  // data array.
  if (mdPath == "/dev/md0") return 1;
  if (mdPath == "/dev/md1") return 2;
  return 0;
}

using SzList = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;

// Joins the drives through the platform's system-partition join.
int JoinSystemArrays(const std::vector<std::string>& names) {
  SzList list(QLIBCSzListAlloc(static_cast<int>(names.size())), &QLIBCSzListFree);
  for (const auto& name : names) {
    // The push takes the pointer by address and can change it, so the unique_ptr gives up
    // ownership for the call. It takes the result back before the check, so a failed push still
    // frees the list on return.
    QLIBSZLIST* raw = list.release();
    const bool pushed = QLIBCSzListPush(&raw, ("/dev/" + name).c_str()) >= 0;
    list.reset(raw);
    if (!pushed) return Fail(QLIBC_ERR_IO);
  }
  return ZELOSpaceDiskSysPartitionJoin(list.get());
}

Json::Value Partition(int number, const char* use) {
  Json::Value p;
  p["number"] = number;
  p["use"] = use;
  return p;
}

// Partitions 1 and 2 first, then the drive's other partitions as they were.
void LayOutSystemPartitions(Json::Value& drive) {
  // Built aside because the loop still reads the old list. Partitions numbered 2, 1, 5 become a
  // new 1, a new 2 and the old 5 unchanged.
  Json::Value parts(Json::arrayValue);
  parts.append(Partition(1, "system"));
  parts.append(Partition(2, "swap"));
  for (const Json::Value& p : drive["partitions"]) {
    if (p["number"].asInt() != 1 && p["number"].asInt() != 2) parts.append(p);
  }
  drive["partitions"] = parts;
}

// The member of array that dev names: a system array's member is the drive whose partition of
// that array dev is.
Json::Value* MemberNamed(Json::Value& world, Json::Value& array, const std::string& mdPath, const std::string& dev) {
  const int systemPartition = SystemPartitionOf(mdPath);
  // Members of a data array are looked up by dev exactly as given.
  if (systemPartition == 0) return zelo::sim::MemberOf(array, dev);
  const Json::Value* part = zelo::sim::PartitionRecord(world, dev);
  // For "/dev/md1" a dev whose record has number 1 is refused, so removing the wrong partition of
  // a drive cannot hit the other system array.
  if (!part || (*part)["number"].asInt() != systemPartition) return nullptr;
  return zelo::sim::MemberOf(array, "/dev/" + zelo::sim::DriveNameOf(dev));
}

// Matches on "dev" alone; the members that stay keep their order.
void DropMember(Json::Value& array, const Json::Value& member) {
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& m : array["members"]) {
    if (m["dev"] != member["dev"]) kept.append(m);
  }
  array["members"] = kept;
}

}  // namespace

// 1 or 0 tells whether the layout is there, -1 that the call failed. A null drive becomes an empty
// name and ends as not found, like an unknown one.
int BlZELOCheckPartitionLayout(const char* drive, int /*supportRaid*/, int /*flags*/) {
  SIM_ENTER(-1);
  const std::string name = drive ? zelo::sim::WholeDriveName(drive) : "";
  const Json::Value* record = name.empty() ? nullptr : FindIn(World(), "drives", "name", name);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  return HasSystemLayout(*record) ? 1 : 0;
}

int BlZELOCheckPartitionLayout(const char* drive, int /*supportRaid*/, int* version) {
  SIM_ENTER_NAMED("BlZELOCheckPartitionLayout", -1);
  if (!version) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::string name = drive ? zelo::sim::WholeDriveName(drive) : "";
  const Json::Value* record = name.empty() ? nullptr : FindIn(World(), "drives", "name", name);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  const bool system = HasSystemLayout(*record);
  // A stated integer from 1 to 9 wins, even if the partitions lack the layout. Otherwise the
  // version follows from the partitions: a stated 12 gives 3 on a drive with the layout and 0 on
  // one without.
  const Json::Value& stated = (*record)["layout_version"];
  *version = stated.isInt() && stated.asInt() >= 1 && stated.asInt() <= 9 ? stated.asInt() : (system ? 3 : 0);
  return system ? 1 : 0;
}

int RAIDSystemAdd(const char* drive) {
  SIM_ENTER(-1);
  const std::string name = drive ? zelo::sim::WholeDriveName(drive) : "";
  const Json::Value* record = name.empty() ? nullptr : FindIn(World(), "drives", "name", name);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  // System arrays list whole drives, not partitions, hence "/dev/" plus the drive name. A drive in
  // just one of the two arrays may still be joined; only membership in both is refused.
  const bool inBoth = zelo::sim::ArrayHasMember(World(), "/dev/md0", "/dev/" + name) &&
                      zelo::sim::ArrayHasMember(World(), "/dev/md1", "/dev/" + name);
  if (!HasSystemLayout(*record) || inBoth) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return JoinSystemArrays({name});
}

// Works in two passes: the whole list is checked before the world is changed, so one bad entry
// leaves every drive's partitions as they were.
int ZELOSpaceDiskSysPartitionCreateAndJoin(const QLIBSZLIST* drives, int /*layoutVersion*/) {
  SIM_ENTER(-1);
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (int i = 0; i < QLIBCSzListCount(drives); ++i) {
    const std::string name = zelo::sim::WholeDriveName(QLIBCSzListGet(drives, i));
    // Duplicates are compared after reduction to the drive name, so two entries that reduce to the
    // same drive are refused too.
    if (name.empty() || !seen.insert(name).second) return Fail(QLIBC_ERR_BAD_PARAMETERS);
    const Json::Value* record = FindIn(World(), "drives", "name", name);
    if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
    // Laying out replaces partitions 1 and 2, so a drive without the layout must have none in use.
    // A drive that already has the layout is not rewritten and skips this check.
    if (!HasSystemLayout(*record) && zelo::sim::HasPartitionInUse(*record)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
    names.push_back(name);
  }
  if (names.empty()) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  MutateWorld([&](Json::Value& w) {
    for (const auto& name : names) {
      Json::Value* record = FindIn(w, "drives", "name", name);
      if (record && !HasSystemLayout(*record)) LayOutSystemPartitions(*record);
    }
  });
  return JoinSystemArrays(names);
}

int RAIDRemoveDisk(const char* mdPath, const char* dev, int failFirst) {
  SIM_ENTER(-1);
  if (!mdPath || !dev) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // A return inside the lambda leaves only the lambda, so its outcome is carried out through this
  // variable.
  int result = 0;
  MutateWorld([&](Json::Value& w) {
    Json::Value* array = zelo::sim::ArrayOnDev(w, mdPath);
    Json::Value* member = array ? MemberNamed(w, *array, mdPath, dev) : nullptr;
    if (!member) {
      result = Fail(QLIBC_ERR_NOT_FOUND);
      return;
    }
    const int state = (*member)["state"].asInt();
    const bool active = (state & (RAID_DISK_FAILED | RAID_DISK_SPARE)) == 0;
    // Active means neither failed nor spare. An active member goes only with failFirst set and
    // another active one left: of two, one can be removed, but the last is refused whatever
    // failFirst says. Failed and spare members need no failFirst.
    if (active && (failFirst == 0 || zelo::sim::ActiveMembers(*array) <= 1)) {
      result = Fail(QLIBC_ERR_BAD_PARAMETERS);
      return;
    }
    // Copied out because DropMember replaces the member list that the pointer was looked up in;
    // state was read before for the same reason.
    const Json::Value removed = *member;
    DropMember(*array, removed);
    if (SystemPartitionOf(mdPath) != 0) {
      // A system array shrinks with the member it loses, from 2 designed to 1, and not below 0.
      // Spares don't count towards the design. A data array keeps its "designed" value and has the
      // partition marked free instead.
      if ((state & RAID_DISK_SPARE) == 0) (*array)["designed"] = std::max(0, (*array)["designed"].asInt() - 1);
    } else if (Json::Value* part = zelo::sim::PartitionRecord(w, dev)) {
      (*part)["use"] = "free";
      part->removeMember("array");
    }
  });
  return result;
}
