// The health of a space record's member drives, as the status engine reads it.
#include <syslog.h>

#include <memory>

#include "space_lib/space_lib.h"
#include "util/log.h"
#include "zelo/disk.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/space_build.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// A mask of both states, so one count covers members that failed and members that crashed.
constexpr int kFailedMember = RAID_DISK_FAILED | RAID_DISK_CRASHED;
constexpr int kSpaceDiskListSize = 128;

using TextListHolder = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;

}  // namespace

// Adds up the matching members of every array. An array with one failed member and another with
// one crashed member give 2.
unsigned int Space::GetSpaceFailedDiskCount(const _space_info_* space) {
  if (!space) {
    ZLOG(LOG_ERR, "Bad parameter");
    return 0;
  }
  unsigned int failed = 0;
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next)
    failed += static_cast<unsigned int>(RAIDDiskCount(raid->members, kFailedMember));
  return failed;
}

bool Space::IsSpaceContainFailedDisk(const _space_info_* space) {
  if (!space) {
    ZLOG(LOG_ERR, "Bad parameter");
    return false;
  }
  return GetSpaceFailedDiskCount(space) != 0;
}

unsigned int Space::SpaceStatusWarningInfectedByDisks(const _space_info_* space) {
  if (!space) {
    ZLOG(LOG_ERR, "Bad parameter");
    return 0;
  }
  // On such a unit the drives are not looked at and the count is 0.
  if (QLIBCIsVTMQ() == 1) return 0;
  QLIBSZLIST* list = QLIBCSzListAlloc(kSpaceDiskListSize);
  if (!list) {
    ZLOG_PERR(LOG_ERR, "Failed to alloc space disks, errno=");
    return 0;
  }
  const int count = ZELOSpaceDiskEnum(space, &list);
  // The enumeration gets the address of the list and may change the pointer, so the holder is made
  // after the call. It also stands before the error test, so a failed enumeration frees the list
  // too.
  const TextListHolder drives(list, &QLIBCSzListFree);
  if (count < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to enum space [%s] disks, errno=", space->space_path);
    return 0;
  }
  unsigned int unhealthy = 0;
  for (int i = 0; i < QLIBCSzListCount(list); ++i) {
    int status = 0;
    // A drive whose cached status cannot be read counts as unhealthy, just like one whose status
    // is not good. With two good drives, one bad and one absent from the cache, the result is 2.
    if (SmartOverviewStatusCacheGet(QLIBCSzListGet(list, i), &status) != 0 || status != SMART_OVERVIEW_GOOD) ++unhealthy;
  }
  return unhealthy;
}

// One array that needs the check is enough, and the arrays after it are not examined.
bool Space::SpaceStatusIsNotOptimized(const _space_info_* space) {
  if (!space) {
    ZLOG(LOG_ERR, "Bad parameter");
    return false;
  }
  for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
    if (RAIDNeedRMWCheck(raid) != 0) return true;
  }
  return false;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
