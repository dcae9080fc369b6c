// Hot-spare eligibility: which drives may stand by, which spaces may have spares, and how a
// drive differs from the drives of a space.
#include <set>
#include <string>

#include "hotspare/world.h"
#include "raid/world.h"
#include "space/members.h"
#include "world/model.h"
#include "zelo/hotspare.h"
#include "zelo/sim.h"

using zelo::sim::Fail;
using zelo::sim::FindIn;
using zelo::sim::World;

namespace {

// Decides whether a drive may stand by, whether a space may have spares, and what sets the two
// apart. SupportsSpares judges the space alone and CanServe the drive alone, while CheckBits
// compares them and asks SupportsSpares last, so its valid answer covers the space as well. The
// platform calls at the end turn C arguments into world records and hand them to these helpers.
// The functions in zelo::sim offer the same rules to other code, so both routes give the same
// verdict.
constexpr int kSpareLevels = RAID_TYPE_1 | RAID_TYPE_5 | RAID_TYPE_6 | RAID_TYPE_10 | RAID_TYPE_K6;

// Looked up by the drive's name: the count of unused drives asks it for every drive.
bool IsSpare(const Json::Value& world, const std::string& name) {
  return FindIn(world, "hot_spares", "drive", name) != nullptr;
}

// The kinds are tested as bits. A volume whose pool_path names another space is not its own pool
// and fails here.
bool IsSpaceOwnPool(const Json::Value& space) {
  const unsigned int kinds = SPACE_REF_VOLUME | SPACE_REF_ISCSI | SPACE_REF_STORAGE_POOL;
  return (space["ref_type"].asUInt() & kinds) != 0 && space["path"].asString() == space["pool_path"].asString();
}

bool SupportsSpares(const Json::Value& world, const Json::Value& space) {
  // A recorded boolean settles the answer before the rules below are tried, even for a space
  // without arrays.
  if (space["support_hotspare"].isBool()) return space["support_hotspare"].asBool();
  if (!IsSpaceOwnPool(space)) return false;
  const auto arrays = zelo::sim::ArraysOfSpace(world, space);
  if (arrays.empty()) return false;
  const Json::Value& first = *arrays.front();
  // Only the first array is judged. Its level must share a bit with kSpareLevels, and a RAID 1
  // with a single member is refused by the size test.
  if ((first["level"].asInt() & kSpareLevels) == 0 || first["members"].size() <= 1) return false;
  if (first["level"].asInt() == RAID_TYPE_5) {
    for (const Json::Value& m : first["members"]) {
      // One member in the spare state is enough to refuse a RAID 5 array; the other levels skip
      // this test.
      if (m["state"].asInt() == RAID_DISK_SPARE) return false;
    }
  }
  const int driveType = space["drive_type"].asInt();
  if (driveType == -1 || driveType == 2) return false;
  return zelo::sim::HealthOf(world, space) != zelo::sim::SPACE_HEALTH_CRASHED;
}

std::string Protocol(const Json::Value& drive) { return drive.get("protocol", "sata").asString(); }

// A unit above 0 counts as ebox, so unit 1 is outside an internal space and unit 0 is outside an
// ebox space. Any other container value matches both.
bool OutsideContainer(const Json::Value& space, const Json::Value& drive) {
  const bool ebox = drive["unit"].asInt() > 0;
  const int container = space["container"].asInt();
  return (container == SPACE_CTN_INTERNAL && ebox) || (container == SPACE_CTN_EBOX && !ebox);
}

// Differences add up: a drive that is too small and in the wrong container gets both bits. With no
// difference in a space that cannot have spares, the result stays 0.
int CheckBits(const Json::Value& world, const Json::Value& space, const Json::Value& drive) {
  int bits = 0;
  unsigned long long minimum = 0;
  // The size rule is skipped when no minimum can be found, and a drive of exactly the minimum size
  // passes.
  if (zelo::sim::MinDiskSizeOf(world, space, minimum) && drive["size"].asUInt64() < minimum)
    bits |= HOTSPARE_CHECK_SIZE_TOO_SMALL;
  const auto members = zelo::sim::ActiveMemberDrives(world, space);
  if (!members.empty()) {
    // The first active member stands for the whole space. Without one, the sector, drive type and
    // protocol rules are skipped.
    const Json::Value& member = *members.front();
    if (drive.get("sector", 512).asInt() != member.get("sector", 512).asInt()) bits |= HOTSPARE_CHECK_DIFF_4KN;
    if (drive["ssd"].asBool() != member["ssd"].asBool()) bits |= HOTSPARE_CHECK_DIFF_DRIVE_TYPE;
    if (Protocol(drive) != Protocol(member)) bits |= HOTSPARE_CHECK_DIFF_PROTOCOL_TYPE;
  }
  if (OutsideContainer(space, drive)) bits |= HOTSPARE_CHECK_DIFF_CONTAINER;
  if (bits == 0 && SupportsSpares(world, space)) bits = HOTSPARE_CHECK_VALID;
  return bits;
}

// A healthy drive with no partition in use that is no spare yet.
bool CanServe(const Json::Value& world, const Json::Value& drive) {
  const bool healthy = drive.get("state", "normal").asString() == "normal";
  return healthy && !zelo::sim::HasPartitionInUse(drive) && !IsSpare(world, drive["name"].asString());
}

const Json::Value* DriveOf(const Json::Value& world, const char* text) {
  const std::string name = text ? zelo::sim::WholeDriveName(text) : "";
  return name.empty() ? nullptr : FindIn(world, "drives", "name", name);
}

}  // namespace

namespace zelo::sim {

bool IsUnusedDrive(const Json::Value& world, const Json::Value& drive) { return CanServe(world, drive); }

bool IsSuitableSpare(const Json::Value& world, const Json::Value& space, const Json::Value& drive) {
  return CheckBits(world, space, drive) == HOTSPARE_CHECK_VALID;
}

int CheckCanServe(const Json::Value& world, const std::string& name) {
  const Json::Value* drive = FindIn(world, "drives", "name", name);
  if (!drive) return Fail(QLIBC_ERR_NOT_FOUND);
  return CanServe(world, *drive) ? 0 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

// The first refusal ends the check and decides the error, so the order of the two lists can change
// which error the caller sees.
int CheckSparesForPools(const Json::Value& world, const std::vector<std::string>& names,
                        const std::vector<std::string>& poolPaths) {
  if (poolPaths.empty()) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::set<std::string> seen;
  for (const std::string& path : poolPaths) {
    if (!seen.insert(path).second) return Fail(QLIBC_ERR_BAD_PARAMETERS);
    const Json::Value* pool = FindIn(world, "spaces", "path", path);
    if (!pool) return Fail(QLIBC_ERR_NOT_FOUND);
    // CheckBits would refuse this pool too, but it runs only when names has an entry; this test
    // also covers an empty list.
    if (!SupportsSpares(world, *pool)) return Fail(QLIBC_ERR_BAD_PARAMETERS);
    for (const std::string& name : names) {
      const Json::Value* drive = FindIn(world, "drives", "name", name);
      if (!drive) return Fail(QLIBC_ERR_NOT_FOUND);
      if (CheckBits(world, *pool, *drive) != HOTSPARE_CHECK_VALID) return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
  }
  return 0;
}

}  // namespace zelo::sim

int ZELOHotSpareIsDiskCanUse(const char* drive, const _space_info_* spaces) {
  SIM_ENTER(-1);
  if (!drive || zelo::sim::WholeDriveName(drive).empty()) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* disk = DriveOf(World(), drive);
  // A well-formed name that is not in the world answers 0 and is no error.
  if (!disk || !CanServe(World(), *disk)) return 0;
  for (const _space_info_* s = spaces; s; s = s->next) {
    if (zelo::sim::HasMemberOnDrive(s, drive)) return 0;
  }
  return 1;
}

int ZELOHotSpareIsSpaceSupportHotspare(const _space_info_* space) {
  SIM_ENTER(-1);
  if (!space) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = zelo::sim::SpaceRecordOf(World(), space);
  // A space without a record answers 0 here, whereas ZELOHotSpareValidCheck fails with not found.
  return record && SupportsSpares(World(), *record) ? 1 : 0;
}

int ZELOHotSpareValidCheck(const _space_info_* space, const char* drive) {
  SIM_ENTER(-1);
  if (!space || !drive) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* record = zelo::sim::SpaceRecordOf(World(), space);
  const Json::Value* disk = DriveOf(World(), drive);
  if (!record || !disk) return Fail(QLIBC_ERR_NOT_FOUND);
  return CheckBits(World(), *record, *disk);
}
