// md superblocks of partitions: reading, the md cache's array UUIDs, clearing.
#include "raid/superblock.h"

#include <cstdio>
#include <cstring>

#include "world/model.h"
#include "zelo/qlibc.h"
#include "zelo/raid_assemble.h"
#include "zelo/sim.h"

namespace zelo::sim {

namespace {

// A missing or non-text value reads as an empty string, so callers need no type checks of their
// own.
std::string TextOf(const Json::Value& v, const char* key) { return v[key].isString() ? v[key].asString() : ""; }

// Takes the number after the drive's name: "/dev/sda3" on "sda" gives 3, and "/dev/nvme0n1p5" on
// "nvme0n1" gives 5 once the "p" is dropped. Anything else, such as a whole drive, gives -1.
int PartitionNumber(const std::string& device, const std::string& drive) {
  // The 5 is the length of "/dev/"; at least one character has to follow the drive's name.
  if (device.size() <= drive.size() + 5 || device.rfind("/dev/" + drive, 0) != 0) return -1;
  std::string suffix = device.substr(5 + drive.size());
  if (!suffix.empty() && suffix[0] == 'p') suffix = suffix.substr(1);
  // Digits only, and at most four of them, so std::stoi can neither throw nor overflow.
  if (suffix.empty() || suffix.size() > 4 || suffix.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(suffix);
}

// Builds the superblock of a member from its array's record. The role is set only if the array
// lists the device; otherwise it keeps the 0 that SuperblockOf put there.
bool FillFromArray(const std::string& device, const std::string& arrayName, _tag_raid_sb_& sb) {
  const Json::Value& world = World();
  const Json::Value* array = FindIn(world, "arrays", "name", arrayName);
  if (!array) return false;
  CopyField(sb.uuid, TextOf(*array, "uuid"));
  const Json::Value& hostname = world["unit"]["hostname"];
  CopyField(sb.hostname, hostname.isString() ? hostname.asString() : "NAS");
  for (const Json::Value& m : (*array)["members"]) {
    if (TextOf(m, "dev") == device && m["slot"].isInt()) sb.role = m["slot"].asInt();
  }
  return true;
}

}  // namespace

int PartitionNumberOf(const std::string& device) { return PartitionNumber(device, DriveNameOf(device)); }

// Null when the path has no partition number, the drive is unknown or the drive has no such
// partition. The result points into the loaded world and isn't the caller's to free.
const Json::Value* PartitionOf(const std::string& device) {
  const std::string drive = DriveNameOf(device);
  const int number = PartitionNumber(device, drive);
  if (number < 0) return nullptr;
  const Json::Value* record = FindIn(World(), "drives", "name", drive);
  if (!record) return nullptr;
  for (const Json::Value& p : (*record)["partitions"]) {
    if (p["number"].isInt() && p["number"].asInt() == number) return &p;
  }
  return nullptr;
}

// A superblock recorded on the partition itself wins; only without one is it derived from the
// array that the partition names. On false the record is all zeros.
bool SuperblockOf(const std::string& device, _tag_raid_sb_& sb) {
  std::memset(&sb, 0, sizeof(sb));
  const Json::Value* record = PartitionOf(device);
  if (!record) return false;
  const Json::Value& left = (*record)["sb"];
  if (left.isObject()) {
    CopyField(sb.uuid, TextOf(left, "uuid"));
    CopyField(sb.hostname, TextOf(left, "hostname"));
    sb.role = left["role"].isInt() ? left["role"].asInt() : 0;
    return true;
  }
  return FillFromArray(device, TextOf(*record, "array"), sb);
}

// Describes the array that a partition was left from. It gives false for a partition that is
// running or has no UUID, since the UUID is what SpaceCtrlRAIDObjEnum groups by, and then leaves
// the output as it was.
bool LeftArrayOf(const std::string& device, LeftArray& left) {
  const Json::Value* record = PartitionOf(device);
  if (!record || RunningArrayOf(device)) return false;
  const Json::Value& sb = (*record)["sb"];
  if (!sb.isObject() || TextOf(sb, "uuid").empty()) return false;
  left = LeftArray();
  left.uuid = TextOf(sb, "uuid");
  left.role = sb["role"].isInt() ? sb["role"].asInt() : 0;
  const Json::Value* stopped = FindIn(World(), "stopped_arrays", "uuid", left.uuid);
  // Level and designed count come from the same source: the superblock if it has a level or no
  // stopped array shares its UUID, else the stopped array. The md name is chosen separately below,
  // so a superblock with a level but no "md" can still take the stopped array's name.
  const Json::Value& facts = sb.isMember("level") || !stopped ? sb : *stopped;
  left.level = facts["level"].isInt() ? facts["level"].asInt() : 0;
  left.designed = facts["designed"].isInt() ? facts["designed"].asInt() : 0;
  left.md = sb.isMember("md") ? TextOf(sb, "md") : (stopped ? TextOf(*stopped, "name") : "");
  return true;
}

// The array name on a partition isn't enough: the array must also list the device among its
// members. A partition whose name outlived its membership therefore counts as not running.
const Json::Value* RunningArrayOf(const std::string& device) {
  const Json::Value* record = PartitionOf(device);
  const Json::Value* array = record ? FindIn(World(), "arrays", "name", TextOf(*record, "array")) : nullptr;
  if (!array) return nullptr;
  for (const Json::Value& m : (*array)["members"]) {
    if (TextOf(m, "dev") == device) return array;
  }
  return nullptr;
}

}  // namespace zelo::sim

namespace {

// A partition without its superblock is no member of a stopped array any more; an array left
// with no member at all is gone.
void ForgetStoppedMember(Json::Value& world, const std::string& device) {
  if (!world.isMember("stopped_arrays")) return;
  Json::Value kept(Json::arrayValue);
  for (Json::Value& array : world["stopped_arrays"]) {
    Json::Value members(Json::arrayValue);
    for (const Json::Value& m : array["members"]) {
      if (m["dev"].asString() != device) members.append(m);
    }
    array["members"] = members;
    // An array whose last listed member goes is still kept while it has pulled members recorded.
    if (!members.empty() || (array.isMember("pulled_members") && !array["pulled_members"].empty())) kept.append(array);
  }
  world["stopped_arrays"] = kept;
}

}  // namespace

// Returns 1 with the UUID, cut to fit the buffer if need be, and 0 when the path names no running
// array or the array has no UUID. The buffer is written only on 1.
int RAIDUUIDGetByCache(const char* mdPath, char* buf, int size, int /*flags*/) {
  SIM_ENTER(-1);
  if (!mdPath || !buf || size <= 0) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  const std::string path = mdPath;
  const Json::Value* array =
      path.rfind("/dev/", 0) == 0 ? zelo::sim::FindIn(zelo::sim::World(), "arrays", "name", path.substr(5)) : nullptr;
  if (!array || !(*array)["uuid"].isString()) return 0;
  std::snprintf(buf, static_cast<size_t>(size), "%s", (*array)["uuid"].asCString());
  return 1;
}

// Removes a partition's superblock record, and frees the partition if no running array claims it.
// An unknown partition and a member of a running array are refused before anything changes.
int RAIDSBClean(const char* partition) {
  SIM_ENTER_ARGS(-1, {"partition", partition});
  if (!partition) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);
    return -1;
  }
  const std::string device = partition;
  if (!zelo::sim::PartitionOf(device)) {
    QLIBCErrSetEx(QLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
    return -1;
  }
  if (zelo::sim::RunningArrayOf(device)) {
    QLIBCErrSetEx(QLIBC_ERR_BAD_PARAMETERS, __FILE__, __LINE__);  // the member is busy
    return -1;
  }
  const std::string drive = zelo::sim::DriveNameOf(device);
  const int number = zelo::sim::PartitionNumberOf(device);
  zelo::sim::MutateWorld([&](Json::Value& w) {
    // The drive is looked up again in the world being changed, since the checks above only had
    // read-only records.
    Json::Value* d = zelo::sim::FindIn(w, "drives", "name", drive);
    if (!d) return;
    for (Json::Value& p : (*d)["partitions"]) {
      if (!p["number"].isInt() || p["number"].asInt() != number) continue;
      p.removeMember("sb");
      // A partition of no array (one left by another unit) is free once its superblock is gone.
      const bool foreign = !p.isMember("array") && p["use"].asString() == "md";
      // Also frees a partition whose named array no longer runs. If an array of that name does
      // run, the partition keeps its name and use, and only its superblock goes.
      if (foreign || (p.isMember("array") && !zelo::sim::FindIn(w, "arrays", "name", p["array"].asString()))) {
        p.removeMember("array");
        p["use"] = "free";
      }
    }
    // Done in the same change as the partition, so the stopped arrays never list a member whose
    // superblock this call has already removed.
    ForgetStoppedMember(w, device);
  });
  return zelo::sim::AfterEffect(0, -1);
}
