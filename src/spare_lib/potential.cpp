// Which drives may serve each pool as a hot spare, and why a pool may have none.
#include <memory>
#include <string>

#include "spare_lib/spare_lib.h"
#include "storage_util/storage_util.h"
#include "util/log.h"
#include "util/request_value.h"
#include "util/space_info_holder.h"
#include "zelo/disk.h"
#include "zelo/hotspare.h"
#include "zelo/space_health.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using DriveList = std::unique_ptr<_tag_disk_info_list_, decltype(&DiskInfoEnumFree)>;

constexpr int kCandidateCapacity = 1024;
// Wider than the pools that are reported, since the whole list is also handed to the check of
// whether a drive can be used.
constexpr unsigned int kSpareCandidateSpaces = SPACE_REF_VOLUME | SPACE_REF_ISCSI | SPACE_REF_STORAGE_POOL | SPACE_REF_UNUSED;
constexpr unsigned int kInternalAndExpansionDrives = DISK_KIND_BAY | DISK_KIND_EBOX;
// RAID 1, 5, 6, 10 and K6: the levels that can take a spare.
constexpr int kSpareRaidLevels = 0x5E;

// The array of each check bit, in the order the pool object shows them.
constexpr struct {
  // Tested with a bitwise and against the result of ZELOHotSpareValidCheck, so one result can
  // select several arrays.
  int bit;
  const char* key;
} kCheckArrays[] = {
    {HOTSPARE_CHECK_VALID, "valid_spares"},
    {HOTSPARE_CHECK_SIZE_TOO_SMALL, "size_too_small"},
    {HOTSPARE_CHECK_DIFF_4KN, "diff_4kn"},
    {HOTSPARE_CHECK_DIFF_DRIVE_TYPE, "diff_drive_type"},
    {HOTSPARE_CHECK_DIFF_CONTAINER, "diff_container"},
    {HOTSPARE_CHECK_DIFF_PROTOCOL_TYPE, "diff_protocol_type"},
};

// Judges by the first array in the list alone. A space without an array counts as the wrong type,
// as does one with a single member or one the platform reports as RAID 5 plus spare.
bool IsWrongRaidType(const _space_info_* space) {
  const _tag_raid_info_* raid = space->raid_list;
  if (!raid || (raid->level & kSpareRaidLevels) == 0) return true;
  int members = 0;
  for (const _tag_raid_disk_* m = raid->members; m; m = m->next) ++members;
  return members == 1 || ZELOSpaceIsRaid5PlusSpare(space) == 1;
}

// The pool's smallest spare as a decimal text; "0" when the platform cannot tell.
std::string MinSpareSize(const _space_info_* space) {
  // The size starts at 0, which is what the text shows if the call fails without setting it.
  _space_min_disk_size_req_ request{space, SPACE_MIN_SIZE_SPARE, 0};
  if (ZELOSpaceMinDiskSizeGet(&request) < 0)
    ZLOG(LOG_ERR, "Failed to get minial spare size of space: [%s]", space->space_path);
  return StorageUtil::UllToStr(request.size);
}

Json::Value PoolJson(const _space_info_* space, const QLIBSZLIST* candidates) {
  Json::Value out(Json::objectValue);
  out["min_hotspare_size"] = MinSpareSize(space);
  // A negative answer counts as unsupported, just like 0.
  const bool supported = ZELOHotSpareIsSpaceSupportHotspare(space) > 0;
  out["support_hotspare"] = supported;
  if (!supported) Spare::ToJsonNotSupportReason(space, out);
  // Creates every array up front, so a pool with no matching drive still shows each key with an
  // empty array.
  for (const auto& check : kCheckArrays) out[check.key] = Json::Value(Json::arrayValue);
  for (int i = 0; i < QLIBCSzListCount(candidates); ++i) {
    const char* path = QLIBCSzListGet(candidates, i);
    // The drive goes into the array of each bit set: a result with both the size and the 4KN bit
    // puts its path in size_too_small and in diff_4kn. This runs for unsupported pools too.
    const int bits = ZELOHotSpareValidCheck(space, path);
    if (bits < 0) {  // a failed check is no answer: the drive goes in no array
      ZLOG_PERR(LOG_ERR, "Failed to check spare [%s] of space [%s]", path, space->space_path);
      continue;
    }
    for (const auto& check : kCheckArrays) {
      if (bits & check.bit) out[check.key].append(path);
    }
  }
  out["space_path"] = space->space_path;
  return out;
}

// Pushes every drive that may serve as a spare onto candidates and lists it in disks.
bool ListCandidates(const _tag_disk_info_list_* drives, const _space_info_* spaces, SzListHolder& candidates,
                    Json::Value& disks) {
  for (const _tag_disk_info_list_* node = drives; node; node = node->next) {
    if (!node->disk) continue;
    const char* path = node->disk->dev_path;
    // Zero and a failed check both leave the drive out. The test is against all spaces at once;
    // the fit to a single pool is checked later in PoolJson.
    if (ZELOHotSpareIsDiskCanUse(path, spaces) <= 0) continue;
    // The same path goes to candidates for the pool checks and to disks for the output, so the two
    // stay in step unless a push fails, which ends the listing.
    if (!PushHeld(candidates, path)) {
      ZLOG_PERR(LOG_ERR, "Push disk path to list error ");
      return false;
    }
    Json::Value disk(Json::objectValue);
    disk["path"] = path;
    disks.append(disk);
  }
  return true;
}

}  // namespace

// The first reason that applies wins, so a crashed pool of an unsuitable RAID type reports
// wrong_raid_type. If none applies, out is left without the key.
void Spare::ToJsonNotSupportReason(const _space_info_* space, Json::Value& out) {
  if (!space) return;
  if (IsWrongRaidType(space)) {
    out["not_support_reason"] = "wrong_raid_type";
  } else if (space->drive_type == -1 || space->drive_type == 2) {
    out["not_support_reason"] = "wrong_drive_type";
  } else if (ZELOSpaceIsNormal(space) == 0 && ZELOSpaceIsDegrade(space) == 0) {
    out["not_support_reason"] = "crashed";
  }
}

// Gathers the usable drives first, then checks each against every pool. On failure out is not
// touched, because both keys are written only after the last step that can fail.
bool Spare::DumpPotentialSpares(Json::Value& out) {
  SzListHolder candidates = HoldSzList(QLIBCSzListAlloc(kCandidateCapacity));
  if (!candidates) {
    ZLOG(LOG_ERR, "QLIBCSzListAlloc(BUFSIZ) failed");
    return false;
  }
  _space_info_* rawSpaces = nullptr;
  const int spaceCount = ZELOSpaceInfoEnum(kSpareCandidateSpaces, &rawSpaces);
  // Takes ownership before the count is checked, so the early returns free the list as well.
  SpaceInfoHolder spaces(rawSpaces, &ZELOSpaceInfoFree);
  // No spaces at all is also a false result, not an empty listing.
  if (spaceCount <= 0) return false;
  _tag_disk_info_list_* rawDrives = nullptr;
  const unsigned int kinds = kInternalAndExpansionDrives;
  const int driveCount = DiskInfoEnum(&kinds, &rawDrives);
  DriveList drives(rawDrives, &DiskInfoEnumFree);
  if (driveCount < 0) {
    ZLOG(LOG_ERR, "Failed to enum disks");
    return false;
  }
  Json::Value disks(Json::arrayValue);
  if (!ListCandidates(drives.get(), spaces.get(), candidates, disks)) return false;
  out["disks"] = disks;
  Json::Value pools(Json::arrayValue);
  for (const _space_info_* space = spaces.get(); space; space = space->next) {
    // A space whose own path is its pool path is the pool itself; the others get no object. The
    // std::string makes this compare the text rather than two addresses.
    if (std::string(space->space_path) == space->pool_path) pools.append(PoolJson(space, candidates.get()));
  }
  out["spaces"] = pools;
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
