// Creation of spaces from drives, built in virtual steps (see space_build.h).
#include "zelo/space_build.h"

#include <unistd.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "fs/image.h"
#include "raid/world.h"
#include "space/build_world.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/space_resource.h"
#include "zelo/sim.h"
#include "zelo/volume.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;
using zelo::sim::MutateWorld;
using zelo::sim::World;

namespace {

// The drives of each array the space is to have, and the level each array gets.
struct Layout {
  // Runs parallel to levels: entry i of both describes one array. AddGroup pushes to both together
  // and PlaceSpace reads them by the same index.
  std::vector<std::vector<std::string>> groups;  // drive names
  std::vector<int> levels;
};

// LayoutOf asks this before any drives are counted. Without it, the default branch of CountFits
// would take an unknown level as long as four drives came with it.
bool IsKnownLevel(int level) { return !zelo::sim::NameOfLevel(level).empty(); }

// The level an array of count drives gets: two drives of hybrid-RAID protection make RAID 1.
int ArrayLevel(const _space_create_input_& r, int count) {
  // Two drives asked for as RAID 5 become RAID 1, which CountFits accepts; left at RAID 5 they
  // would be refused for want of a third. Three drives stay RAID 5.
  if (r.dev_type == SPACE_DEV_ZQV && r.raid_type == RAID_TYPE_5 && count == 2) return RAID_TYPE_1;
  return r.raid_type;
}

// Expects the level from ArrayLevel, not the one the caller asked for. No branch accepts a count
// of 0, so an empty drive list is refused here.
bool CountFits(const _space_create_input_& r, int level, int count) {
  if (r.dev_type == SPACE_DEV_BASIC) return count == 1;
  // Hybrid RAID 1 stops at two drives, while the plain RAID 1 below has no upper limit.
  if (r.dev_type == SPACE_DEV_ZQV && level == RAID_TYPE_1) return count >= 1 && count <= 2;
  switch (level) {
    case RAID_TYPE_0:
    // A cache may stand on a single drive; other striped or linear spaces need two.
    case RAID_TYPE_LINEAR: return count >= (r.ref_type == SPACE_REF_SSD_CACHE ? 1 : 2);
    case RAID_TYPE_1: return count >= 1;  // a basic space is a RAID 1 of one drive
    case RAID_TYPE_5: return count >= 3;
    // Drives are mirrored in pairs, so 4 and 6 fit and 5 does not.
    case RAID_TYPE_10: return count >= 4 && count % 2 == 0;
    default: return count >= 4;  // RAID 6, K6
  }
}

bool IsMemberOfDataArray(const Json::Value& world, const std::string& name) {
  for (const Json::Value& a : world["arrays"]) {
    for (const Json::Value& m : a["members"]) {
      // Only a member that is a part of the drive counts. A drive that merely belongs to system
      // arrays stays available for a new space.
      const std::string dev = m["dev"].asString();
      if (dev != "/dev/" + name && zelo::sim::DriveNameOf(dev) == name) return true;  // system arrays take whole drives
    }
  }
  return false;
}

bool IsHotSpare(const Json::Value& world, const std::string& name) { return FindIn(world, "hot_spares", "drive", name); }

// 0 when the drive named by text may go into the new space, else the refusal.
int CheckDrive(const Json::Value& world, const std::string& text, bool cache, std::set<std::string>& seen) {
  const std::string name = zelo::sim::WholeDriveName(text);
  // The set is shared by all groups of one request, so a drive named twice is refused at its
  // second mention, whether in the same group or in another.
  if (name.empty() || !seen.insert(name).second) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* drive = FindIn(world, "drives", "name", name);
  if (!drive) return Fail(QLIBC_ERR_NOT_FOUND);
  const bool usable = (*drive)["state"].asString() == "normal" && !zelo::sim::HasPartitionInUse(*drive) &&
                      !IsMemberOfDataArray(world, name) && !IsHotSpare(world, name);
  // A cache adds one demand to the common ones: each of its drives must be an SSD.
  if (!usable || (cache && !(*drive)["ssd"].asBool())) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  return 0;
}

// Works through one group and adds it to the layout only after every drive and the count have
// passed, so a refused group leaves no half entry behind.
int AddGroup(const Json::Value& world, const _space_create_input_& r, const QLIBSZLIST* disks,
             std::set<std::string>& seen, Layout& layout) {
  std::vector<std::string> names;
  for (int i = 0; i < QLIBCSzListCount(disks); ++i) {
    const char* text = QLIBCSzListGet(disks, i);
    if (int refused = CheckDrive(world, text, r.ref_type == SPACE_REF_SSD_CACHE, seen)) return refused;
    names.push_back(zelo::sim::WholeDriveName(text));
  }
  const int level = ArrayLevel(r, static_cast<int>(names.size()));
  if (!CountFits(r, level, static_cast<int>(names.size()))) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  layout.groups.push_back(names);
  layout.levels.push_back(level);
  return 0;
}

// The path is rebuilt from its parsed number and compared, so only the plain spelling passes:
// "/volume2" may, "/volume02" may not. NameSpace relies on this when it cuts the number out of the
// path. Both the spaces and the volumes are searched, as either may hold the path.
bool IsFreeMountPath(const Json::Value& world, const std::string& path) {
  return ZELOVolIDParse(path.c_str()) > 0 && path == "/volume" + std::to_string(ZELOVolIDParse(path.c_str())) &&
         !FindIn(world, "spaces", "ref_path", path) && !FindIn(world, "volumes", "path", path);
}

// Only reads the world and fills the layout. Because all refusals come from here, before
// PlaceSpace runs, a refused request leaves drives and arrays unchanged.
int LayoutOf(const Json::Value& world, const _space_create_input_& r, Layout& layout) {
  const unsigned int type = r.ref_type;
  const bool known = type == SPACE_REF_VOLUME || type == SPACE_REF_ISCSI || type == SPACE_REF_STORAGE_POOL ||
                     type == SPACE_REF_SSD_CACHE || type == SPACE_REF_UNUSED;
  if (!known || !IsKnownLevel(r.raid_type)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (type == SPACE_REF_VOLUME && !IsFreeMountPath(world, r.reference_path)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::set<std::string> seen;
  // A multi-RAID space takes its drives from the linked groups, one array for each group, and
  // r.disks is not read. The other device types make exactly one array from r.disks.
  if (r.dev_type == SPACE_DEV_MULTI_RAID) {
    for (const _space_multi_diskgroup_input_* g = r.disk_groups; g; g = g->next) {
      if (int refused = AddGroup(world, r, g->disks, seen, layout)) return refused;
    }
  } else if (int refused = AddGroup(world, r, r.disks, seen, layout)) {
    return refused;
  }
  // Only a multi-RAID request with no groups gets here empty. It must be refused, since PlaceSpace
  // names the space after its first array.
  return layout.groups.empty() ? Fail(QLIBC_ERR_BAD_PARAMETERS) : 0;
}

// A drive name ending in a digit needs a "p" to keep the partition number apart: "sda" gives
// "/dev/sda5", "nvme0n1" gives "/dev/nvme0n1p5". The name must not be empty, which CheckDrive has
// ensured.
std::string DataPartition(const std::string& drive) {
  const bool digitEnd = std::isdigit(static_cast<unsigned char>(drive.back()));
  return "/dev/" + drive + (digitEnd ? "p5" : "5");
}

Json::Value Partition(int number, const char* use) {
  Json::Value p;
  p["number"] = number;
  p["use"] = use;
  return p;
}

// A new array of the drives' data partitions; its initial sync starts for a redundant level.
std::string MakeArray(Json::Value& w, const std::vector<std::string>& drives, int level) {
  Json::Value a;
  a["name"] = zelo::sim::NewArrayName(w);
  a["uuid"] = zelo::sim::NewSpaceUuid(w);
  a["level"] = level;
  a["designed"] = static_cast<int>(drives.size());
  a["status"] = 1;
  a["members"] = Json::Value(Json::arrayValue);
  a["sync"]["action"] = "idle";
  a["sync"]["steps_left"] = 0;
  for (const std::string& name : drives) {
    // The pointer is used without a test because CheckDrive found each of these names within the
    // same MutateWorld call.
    Json::Value& drive = *FindIn(w, "drives", "name", name);
    // Replaces whatever partition list the drive had. CheckDrive has already refused drives with a
    // partition in use.
    drive["partitions"] = Json::Value(Json::arrayValue);
    drive["partitions"].append(Partition(1, "system"));
    drive["partitions"].append(Partition(2, "swap"));
    // The number has to agree with the suffix DataPartition puts on the member's device name.
    drive["partitions"].append(Partition(5, "free"));
    zelo::sim::AddMember(w, a, DataPartition(name), RAID_DISK_NORMAL);
  }
  // Must follow the loop above, since redundancy depends on the member count. A RAID 1 of one
  // drive stays "idle", and RunSync then has nothing to do for it.
  if (zelo::sim::IsRedundantArray(a)) zelo::sim::StartSync(w, a, "recover");
  // The world gets a copy, so every change to the array has to be made before this line.
  w["arrays"].append(a);
  return a["name"].asString();
}

}  // namespace

// Gaps are not filled: with vg1 and vg3 in the world the next path is "/dev/vg4". Spaces that are
// offline count too, so a new space does not take the path of one that is out of the unit.
std::string zelo::sim::NextGroupPath(const Json::Value& world) {
  int highest = zelo::sim::HighestReserved(world, STG_RESOURCE_VG, "/dev/vg");
  for (const char* list : {"spaces", "offline_spaces"}) {
    for (const Json::Value& s : world[list]) {
      const std::string path = s["path"].asString();
      if (path.rfind("/dev/vg", 0) != 0 || !zelo::sim::HoldsIds(s, STG_RESOURCE_VG)) continue;
      // Takes the digits between "/dev/vg" and the next slash: "/dev/vg3/volume_1" gives 3.
      // Without a slash the length becomes very large and substr simply runs to the end.
      highest = std::max(highest, zelo::sim::SmallNumber(path.substr(7, path.find('/', 7) - 7)));
    }
  }
  return "/dev/vg" + std::to_string(highest + 1);
}

namespace {

// A drive without a "unit" entry counts as unit 0, the unit itself. Drives of unit 0 and unit 1
// together give the crossing container; drives of other units only give the expansion one.
_space_container_type_ ContainerOf(const Json::Value& world, const Layout& layout) {
  bool own = false, ebox = false;
  for (const auto& group : layout.groups) {
    for (const std::string& name : group) {
      (FindIn(world, "drives", "name", name)->get("unit", 0).asInt() == 0 ? own : ebox) = true;
    }
  }
  return own && ebox ? SPACE_CTN_CROSS : ebox ? SPACE_CTN_EBOX : SPACE_CTN_INTERNAL;
}

// The new space is not yet in the list when NameSpace asks, so the caller adds one: with two
// caches present the next is "SSD Cache 3".
int CountOfKind(const Json::Value& world, unsigned int refType) {
  int count = 0;
  for (const Json::Value& s : world["spaces"]) count += s["ref_type"].asUInt() == refType ? 1 : 0;
  return count;
}

// The single logical volume of a volume or LUN made on arrays of its own.
Json::Value OwnGroup(const std::string& lvPath, _lvm_lv_reference_type_ type) {
  Json::Value vg;
  Json::Value lv;
  lv["path"] = lvPath;
  lv["type"] = type;
  vg["lvs"].append(lv);
  return vg;
}

// The space record of what the arrays become, by reference type.
void NameSpace(Json::Value& w, const _space_create_input_& r, const std::string& firstArray, Json::Value& s) {
  const unsigned int type = r.ref_type;
  // These two sit directly on their array and get no volume group, so path and reference path are
  // both the array's device.
  if (type == SPACE_REF_SSD_CACHE || type == SPACE_REF_UNUSED) {
    s["path"] = "/dev/" + firstArray;
    s["ref_path"] = s["path"];
    s["name"] = type == SPACE_REF_SSD_CACHE ? "SSD Cache " + std::to_string(CountOfKind(w, type) + 1)
                                            : "Unused RAID " + firstArray;
    return;
  }
  const std::string group = zelo::sim::NextGroupPath(w);
  s["path"] = group;
  // Cuts off "/dev/", so "/dev/vg3" gives the name "vg3".
  s["vg"]["name"] = group.substr(5);
  s["vg"]["used"] = 0;
  s["vg"]["lvs"] = Json::Value(Json::arrayValue);
  if (type == SPACE_REF_STORAGE_POOL) {
    s["ref_path"] = group;
    s["reuse_id"] = zelo::sim::NextReuseId(w);
    s["name"] = "Storage Pool " + s["reuse_id"].asString();
    return;
  }
  const bool volume = type == SPACE_REF_VOLUME;
  // "/volume" is seven characters long, so "/volume2" leaves "2" and the device below becomes
  // "/dev/vg3/volume_2".
  const std::string number = volume ? std::string(r.reference_path).substr(7) : "";
  s["dev_path"] = group + (volume ? "/volume_" + number : "/iscsi_0");
  s["ref_path"] = volume ? std::string(r.reference_path) : s["dev_path"].asString();
  // Replaces the whole group object set up above, so the name has to be written again afterwards;
  // PlaceSpace fills in the used size.
  s["vg"] = OwnGroup(s["dev_path"].asString(), volume ? LVM_LV_VOLUME : LVM_LV_ISCSI);
  s["vg"]["name"] = group.substr(5);
  s["name"] = volume ? "Volume " + number : "LUN " + group.substr(5);
}

// Lays the new space out in the world: partitions, arrays and the space record, building.
Json::Value PlaceSpace(Json::Value& w, const _space_create_input_& r, const Layout& layout) {
  // Runs inside the same MutateWorld call as LayoutOf. The arrays come first because the size, the
  // container and, for some types, the path of the space depend on them.
  Json::Value arrays(Json::arrayValue);
  unsigned long long size = 0;
  for (size_t i = 0; i < layout.groups.size(); ++i) {
    arrays.append(MakeArray(w, layout.groups[i], layout.levels[i]));
    // MakeArray has just appended its array, so the last entry is the one to measure.
    size += zelo::sim::ArrayCapacity(w, w["arrays"][w["arrays"].size() - 1]);
  }
  Json::Value s;
  NameSpace(w, r, arrays[0].asString(), s);
  // Equal paths mark the space as its own pool, which is what data scrubbing looks for before it
  // starts.
  s["pool_path"] = s["path"];
  if (!s.isMember("dev_path")) s["dev_path"] = "";
  s["uuid"] = zelo::sim::NewSpaceUuid(w);
  s["ref_type"] = r.ref_type;
  s["dev_type"] = r.dev_type;
  s["state"] = 1;
  // Task, pid and builder mark the space as under construction until the last step of Build clears
  // them.
  s["task"] = SPACE_TASK_CREATE;
  s["step"] = SPACE_STEP_RAID_CREATE;
  s["pid"] = static_cast<int>(getpid());
  s["builder"] = zelo::sim::ProcessName(getpid());
  s["size"] = static_cast<Json::UInt64>(size);
  s["container"] = ContainerOf(w, layout);
  s["arrays"] = arrays;
  // A volume or LUN on arrays of its own fills its group at once; a pool keeps the 0 set by
  // NameSpace.
  if (s["vg"].isObject() && r.ref_type != SPACE_REF_STORAGE_POOL) s["vg"]["used"] = static_cast<Json::UInt64>(size);
  if (r.description[0]) s["meta"]["desc"] = r.description;
  if (r.vol_description[0]) s["meta"]["vol_desc"] = r.vol_description;
  w["spaces"].append(s);
  return s;
}

// One step of the build as the world records it; false when the space is gone.
template <typename Change>
bool Step(const std::string& path, int step, Change change) {
  // The space is looked up anew for each step, because the world is open to other processes
  // between two steps and the space may be gone.
  bool found = false;
  MutateWorld([&](Json::Value& w) {
    Json::Value* s = FindIn(w, "spaces", "path", path);
    if (!s) return;
    found = true;
    (*s)["step"] = step;
    // Runs after the step number is written, so a change may overrule it. The last step of Build
    // does this by setting SPACE_STEP_NONE.
    change(w, *s);
  });
  return found;
}

// Callers report after Step has returned, so the callback does not run inside the world change.
// The list belongs to Build, which frees it at the end.
void Report(const _space_create_input_& r, int step, const QLIBSZLIST* devices) {
  if (!r.progress) return;
  _space_create_progress_ report{static_cast<_space_building_step_>(step), const_cast<QLIBSZLIST*>(devices)};
  r.progress(&report);
}

// An array without a recorded action counts as idle.
bool IsSyncing(const Json::Value& array) {
  const std::string action = array["sync"]["action"].asString();
  return !action.empty() && action != "idle";
}

// Runs the initial sync of the space's arrays one step at a time.
bool RunSync(const _space_create_input_& r, const std::string& path, const QLIBSZLIST* devices) {
  // Each pass moves every syncing array on by one step in a single world change, and the pause
  // lies outside it so that other processes get their turn. The loop ends when no array is left
  // syncing, or with false once the space is gone.
  for (bool busy = true; busy;) {
    // Read again in each pass, so a changed setting takes effect during a build.
    const int pause = World()["settings"]["create_step_pause_ms"].asInt();
    if (pause > 0) usleep(static_cast<useconds_t>(pause) * 1000);
    busy = false;
    bool syncing = false;
    const bool found = Step(path, SPACE_STEP_RAID_BUILD, [&](Json::Value& w, Json::Value& s) {
      for (const Json::Value& name : s["arrays"]) {
        Json::Value* array = FindIn(w, "arrays", "name", name.asString());
        if (!array || !IsSyncing(*array)) continue;
        syncing = true;
        zelo::sim::AdvanceSync(w, *array, false);
        // Asked again after the advance, while syncing keeps the state from before it. The pass
        // that finishes the last array is therefore still reported.
        busy = busy || IsSyncing(*array);
      }
    });
    if (!found) return false;
    if (syncing) Report(r, SPACE_STEP_RAID_BUILD, devices);
  }
  return true;
}

Json::Value FileSystemEntry(const _space_create_input_& r, const Json::Value& s, const std::string& fs) {
  Json::Value volume;
  volume["path"] = r.reference_path;
  volume["device"] = s["dev_path"];
  volume["fs"] = fs;
  volume["size"] = s["size"];
  volume["used"] = 0;
  volume["mounted"] = true;
  return volume;
}

void RecordCreation(const Json::Value& s, const Layout& layout) {
  Json::Value event;
  event["kind"] = "space_create";
  event["space"] = s["path"];
  event["ref_type"] = s["ref_type"];
  event["arrays"] = s["arrays"];
  event["drives"] = Json::Value(Json::arrayValue);
  for (const auto& group : layout.groups) {
    for (const std::string& name : group) event["drives"].append(name);
  }
  zelo::sim::RecordEvent(event);
}

int Build(const _space_create_input_& r, char* spacePath, int size) {
  std::string fs;
  // Refused before the world is touched, so a bad file system type leaves no half-built space.
  // Other reference types do not look at fs_type.
  if (r.ref_type == SPACE_REF_VOLUME && !zelo::sim::FileSystemName(r.fs_type, fs)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  Layout layout;
  Json::Value space;
  int refused = 0;
  MutateWorld([&](Json::Value& w) {  // checked under the world lock: no other process takes the drives meanwhile
    if ((refused = LayoutOf(w, r, layout)) == 0) space = PlaceSpace(w, r, layout);
  });
  if (refused) return refused;
  RecordCreation(space, layout);
  const std::string path = space["path"].asString();
  QLIBSZLIST* devices = QLIBCSzListAlloc(8);
  for (const Json::Value& name : space["arrays"]) QLIBCSzListPush(&devices, ("/dev/" + name.asString()).c_str());
  auto noChange = [](Json::Value&, Json::Value&) {};
  bool found = true;
  if (r.disk_check) {
    found = Step(path, SPACE_STEP_DISK_CHECK, noChange);
    Report(r, SPACE_STEP_DISK_CHECK, r.disks);
  }
  // From here on, found carries the outcome: once a step no longer finds the space, the later ones
  // are skipped and control falls through to the freeing of the list.
  if (found && (found = Step(path, SPACE_STEP_RAID_CREATE, noChange))) Report(r, SPACE_STEP_RAID_CREATE, devices);
  found = found && RunSync(r, path, devices);
  if (found && r.ref_type == SPACE_REF_VOLUME) {
    Json::Value volume;
    // The volume entry is added in the same world change as the step, so no process sees the step
    // without its volume.
    found = Step(path, SPACE_STEP_MKFS, [&](Json::Value& w, Json::Value& s) {
      volume = FileSystemEntry(r, s, fs);
      volume["fs_uuid"] = zelo::sim::NewSpaceUuid(w);  // every new file system has its own UUID
      w["volumes"].append(volume);
    });
    // Made after the world change has ended, from the copy of the entry kept in volume.
    if (found) zelo::sim::MakeImageOfVolume(fs, volume["device"].asString(), volume["size"].asUInt64());
    if (found) Report(r, SPACE_STEP_MKFS, devices);
  }
  // The end step and the clearing of the task happen in one change, so the space goes from
  // building straight to no task.
  found = found && Step(path, SPACE_STEP_END, [](Json::Value&, Json::Value& s) {
            s["task"] = SPACE_TASK_NONE;
            s["step"] = SPACE_STEP_NONE;
            s["pid"] = 0;
            s.removeMember("builder");
          });
  if (found) Report(r, SPACE_STEP_END, devices);
  QLIBCSzListFree(devices);
  if (!found) return Fail(QLIBC_ERR_NOT_FOUND);  // another process took the space away meanwhile
  if (spacePath && size > 0) zelo::sim::CopyText(spacePath, size, path);
  return 0;
}

}  // namespace

int ZELOSpaceCreate(const _space_create_input_* record, char* spacePath, int size) {
  SIM_ENTER(-1);
  if (!record || !spacePath || size < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // A pool path means the space is carved out of an existing pool; only without one are drives
  // turned into new arrays.
  if (record->pool_path[0]) return zelo::sim::AllocateInPool(*record, spacePath, size);
  return Build(*record, spacePath, size);
}

int ZELOSpaceCreateForVTMQ(const _space_create_input_* record) {
  SIM_ENTER(-1);
  // This form returns no path and always builds on drives of its own, so a record with a pool path
  // is refused.
  if (!record || record->pool_path[0]) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (!World()["unit"]["virtual"].asBool()) return Fail(QLIBC_ERR_NOT_SUPPORTED);
  // With no buffer given, Build skips copying the path.
  return Build(*record, nullptr, 0);
}
