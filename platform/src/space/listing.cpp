// The facts a space listing reads besides the space record, from the world's spaces, arrays,
// drives and volumes.
#include "zelo/space_listing.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "raid/world.h"
#include "space/members.h"
#include "space/status.h"
#include "world/model.h"
#include "zelo/sim.h"

using zelo::sim::Fail;
using zelo::sim::World;

namespace {

// Gives null when no world record has the space's path; the entry points below turn that into
// QLIBC_ERR_NOT_FOUND.
const Json::Value* RecordOf(const _space_info_* space) { return zelo::sim::SpaceRecordOf(World(), space); }

// The world volumes mounted from the logical volumes of a storage pool record.
std::vector<const Json::Value*> ChildVolumes(const Json::Value& world, const Json::Value& pool) {
  std::vector<const Json::Value*> volumes;
  // Without a path there is no key to look children up by, so such a pool counts as having no
  // volumes.
  if (!pool["path"].isString()) return volumes;
  for (const Json::Value* child : zelo::sim::FindAllIn(world, "spaces", "pool_path", pool["path"].asString())) {
    const Json::Value& s = *child;
    // A pool's own record also carries its path as "pool_path", so the lookup returns the pool
    // itself; children that are not volumes drop out here too.
    if (s["path"] == pool["path"] || s["ref_type"].asUInt() != SPACE_REF_VOLUME) continue;
    if (const Json::Value* v = zelo::sim::FindIn(world, "volumes", "path", s["ref_path"].asString())) volumes.push_back(v);
  }
  return volumes;
}

// The volumes that live on the space: a pool's children, or the space's own volume.
std::vector<const Json::Value*> VolumesOn(const Json::Value& world, const Json::Value& space) {
  if (space["ref_type"].asUInt() == SPACE_REF_STORAGE_POOL) return ChildVolumes(world, space);
  std::vector<const Json::Value*> own;
  // Holds one entry at most, and none when "ref_path" matches no world volume.
  if (const Json::Value* v = zelo::sim::FindIn(world, "volumes", "path", space["ref_path"].asString())) own.push_back(v);
  return own;
}

// The scan stops after the digits, so "/volume3" and "/volume3/share" both give 3; a path with no
// number after the prefix gives -1.
int VolumeNumber(const std::string& mountPath) {
  int number = -1;
  return std::sscanf(mountPath.c_str(), "/volume%d", &number) == 1 ? number : -1;
}

// The division rounds down: 809 used of 1000 gives 80. A size of zero or none gives 0 instead of a
// division by zero.
int UsedPercent(const Json::Value& space) {
  const unsigned long long size = space["size"].asUInt64();
  return size == 0 ? 0 : static_cast<int>(space["vg"]["used"].asUInt64() * 100 / size);
}

// The first check that fails decides the code, so their order is the priority of the reasons: a
// crashed volume is reported even when fast repair is also disabled. The volume number is written
// only in the crashed case.
int FastRepairCode(const Json::Value& world, const Json::Value& space, int& volume) {
  const unsigned refType = space["ref_type"].asUInt();
  const bool ownPool = space["path"] == space["pool_path"];
  // A logical volume inside a pool has a "path" different from its "pool_path" and is refused; the
  // question is asked of the pool.
  if (!ownPool || (refType != SPACE_REF_STORAGE_POOL && refType != SPACE_REF_VOLUME)) return FAST_REPAIR_NO_SUPPORTED_SPACE;
  for (const Json::Value* v : VolumesOn(world, space)) {
    if ((*v)["fs_error"].asBool()) {
      volume = VolumeNumber((*v)["path"].asString());
      return FAST_REPAIR_VOLUME_CRASHED;
    }
  }
  if (zelo::sim::ArraysOfSpace(world, space).empty()) return FAST_REPAIR_EMPTY_RAID;
  if (space["dev_type"].asInt() == SPACE_DEV_BASIC) return FAST_REPAIR_UNSUPPORTED;
  if (!space["fast_repair"].asBool()) return FAST_REPAIR_DISABLE;
  // Only storage pools have a usage limit, and reaching it is still allowed: with a limit of 80,
  // 80 passes and 81 does not.
  if (refType == SPACE_REF_STORAGE_POOL && UsedPercent(space) > ZELOFastRepairConfigMaxUsageGet())
    return FAST_REPAIR_HIGH_USAGE;
  return FAST_REPAIR_NORMAL;
}

}  // namespace

int ZELOSpaceFilePathGen(const char* dir, const char* spacePath, char* buf, int size) {
  SIM_ENTER(-1);
  if (!dir || !*dir || !spacePath || !buf || size <= 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::string path = spacePath;
  // With no slash, rfind gives npos and adding 1 wraps to 0, so the whole text is the name.
  // "/dev/vg1/volume_1" gives "volume_1".
  const std::string last = path.substr(path.rfind('/') + 1);
  // A trailing slash leaves an empty name, and the dot names would point at the directory itself
  // or its parent instead of a file in it.
  if (last.empty() || last == "." || last == "..") return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::snprintf(buf, static_cast<size_t>(size), "%s/%s", dir, last.c_str());
  return 0;
}

int ZELOVSpaceLayerNumGet(const _space_info_* space, unsigned int* layers) {
  SIM_ENTER(-1);
  if (!space || !layers) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = RecordOf(space);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  *layers = (*record)["vspace_layers"].isUInt() ? (*record)["vspace_layers"].asUInt() : 0;
  return 0;
}

int ZELOSpaceMaxDiskSizeGet(const _space_info_* space, unsigned long long* size) {
  SIM_ENTER(-1);
  if (!space || !size) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = RecordOf(space);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  // A recorded size wins over the drives; they are measured only when the record has none.
  if ((*record)["max_disk_size"].isUInt64()) {
    *size = (*record)["max_disk_size"].asUInt64();
    return 0;
  }
  const auto drives = zelo::sim::ActiveMemberDrives(World(), *record);
  // With no active member there is nothing to measure, so the call fails and leaves the caller's
  // size untouched instead of reporting 0.
  if (drives.empty()) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  unsigned long long largest = 0;
  for (const Json::Value* drive : drives) largest = std::max<unsigned long long>(largest, (*drive)["size"].asUInt64());
  *size = largest;
  return 0;
}

// Three results: 1 for a background build, 0 for any other state, -1 on failure. A plain truth
// test would take a failure for a yes.
int ZELOSpaceIsBuildingBackground(const _space_info_* space) {
  SIM_ENTER(-1);
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = RecordOf(space);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  return zelo::sim::SpaceStatusOf(World(), *record).build_type == SPACE_BUILD_BACKGROUND ? 1 : 0;
}

// Looks only at child volumes of a pool. A space that carries its own volume has no children and
// gives 0, however full that volume is.
int ZELOSpaceHasFullChildVolume(const _space_info_* space) {
  SIM_ENTER(-1);
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = RecordOf(space);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  for (const Json::Value* v : ChildVolumes(World(), *record)) {
    // A volume of size 0 would otherwise count as full, since 0 used is not less than 0.
    if ((*v)["size"].asUInt64() > 0 && (*v)["used"].asUInt64() >= (*v)["size"].asUInt64()) return 1;
  }
  return 0;
}

// Gives 0 when fast repair is possible, 1 when it is not, with the reason in the result's code,
// and -1 when the check itself fails.
int ZELOFastRepairCheck(const char* spacePath, _fast_repair_result_* result) {
  SIM_ENTER_ARGS(-1, {"space", spacePath});
  if (!result) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  // Set before the remaining checks so that a null path or an unknown space still leaves a defined
  // code in the result.
  result->code = FAST_REPAIR_INTERNAL_ERROR;
  if (!spacePath) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = zelo::sim::FindIn(World(), "spaces", "path", spacePath);
  if (!record) return Fail(QLIBC_ERR_NOT_FOUND);
  result->code = FastRepairCode(World(), *record, result->volume);
  return result->code == FAST_REPAIR_NORMAL ? 0 : 1;
}

int ZELOFastRepairConfigMaxUsageGet() {
  SIM_ENTER(-1);
  const Json::Value& max = World()["settings"]["fast_repair_max_usage"];
  // A missing or non-integer setting falls back to 80 percent.
  return max.isInt() ? max.asInt() : 80;
}
