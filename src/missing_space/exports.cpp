// Exported questions about missing spaces and drives' idleness, and the update cycle.
#include "missing_space/exports.h"

#include <algorithm>
#include <memory>
#include <set>

#include "missing_space/missing_space.h"
#include "util/log.h"
#include "util/request_value.h"
#include "zelo/disk.h"

using ZELO::QMX::STORAGE_MANAGER::HoldSzList;
using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::PushHeld;
using ZELO::QMX::STORAGE_MANAGER::SzListHolder;

namespace {

// Answers other programs' questions about the space table through plain functions, most of which
// walk its entries. Where a wrong "nothing missing" would do harm, the table is read with
// EnumReadable and a failed read gives the cautious answer: drive not idle, spaces missing, or -1.
// The walks that use Enum get no word of a failed read. Lists are built in a holder and handed to
// the caller only at the end, so an early return frees them.
constexpr int kListCapacity = 1024;
constexpr int kPathBuffer = 4096;
constexpr int kSerialBuffer = 32;

}  // namespace

bool ZELOSpaceTableIsReady(void) { return MissingSpace::IsSpaceTableReady(); }

bool ZELOSpaceTableCheckDiskIdle(const char* drivePath) {
  if (!drivePath) return false;
  char drive[kPathBuffer] = {0};
  char serial[kSerialBuffer] = {0};
  // The serial is looked up for the whole drive, so a partition's path is cut back to its drive
  // first.
  DiskPartitionNumRemove(drivePath, drive, sizeof(drive));
  // Without a serial there is nothing to compare with the table, so the drive is reported as not
  // idle.
  if (ZELODiskCacheGet(drive, "serial", serial, sizeof(serial)) != 0 || serial[0] == '\0') {
    ZLOG(LOG_ERR, "Failed to get disk serial by cache of [%s]", drive);
    return false;
  }
  std::set<MissingSpace> table;
  // A table that cannot be read may hold the drive: a drive of a missing pool must never look
  // free to reuse.
  if (!MissingSpace::EnumReadable(table)) return false;
  for (const MissingSpace& entry : table) {
    for (const auto& dev : entry.GetAllRaidDev()) {
      // One match is enough, whether or not that entry is missing: a member of a running pool is
      // not idle either.
      if (dev.serial == serial) return false;
    }
  }
  return true;
}

namespace {

// The table, or false (logged) when it cannot be read: then it may hold missing spaces.
bool ReadableTable(std::set<MissingSpace>& table) {
  if (MissingSpace::EnumReadable(table)) return true;
  ZLOG(LOG_ERR, "the space table cannot be read: it may hold missing spaces");
  return false;
}

}  // namespace

bool ZELOSpaceTableHasMissingSpace(void) {
  std::set<MissingSpace> table;
  if (!ReadableTable(table)) return true;
  return std::any_of(table.begin(), table.end(), [](const MissingSpace& entry) { return entry.IsMissing(); });
}

bool ZELOSpaceTableHasMissingPool(void) {
  std::set<MissingSpace> table;
  if (!ReadableTable(table)) return true;
  return std::any_of(table.begin(), table.end(),
                     [](const MissingSpace& entry) { return !entry.IsCacheSpace() && entry.IsMissing(); });
}

// Returns the number of missing caches. With none, the answer is 0 and the caller still receives
// an empty list; on -1 *uuids is not written.
int ZELOSpaceMissingCacheSSDUUIDEnum(QLIBSZLIST** uuids) {
  if (!uuids) {
    ZLOG(LOG_ERR, "bad parameters");
    return -1;
  }
  std::set<MissingSpace> table;
  if (!ReadableTable(table)) return -1;
  SzListHolder list = HoldSzList(QLIBCSzListAlloc(kListCapacity));
  if (!list) {
    ZLOG(LOG_ERR, "Failed to alloc list");
    return -1;
  }
  int count = 0;
  for (const MissingSpace& entry : table) {
    if (!entry.IsCacheSpace() || !entry.IsMissing()) continue;
    if (!PushHeld(list, entry.GetUUID().c_str())) {
      ZLOG(LOG_ERR, "Failed to push %s", entry.GetUUID().c_str());
      return -1;
    }
    ++count;
  }
  *uuids = list.release();
  return count;
}

bool ZELOSpaceTableRaidShouldSkipAssemble(const char* raidUuid) {
  if (!raidUuid) return false;
  for (const MissingSpace& entry : MissingSpace::Enum()) {
    for (const auto& raid : entry.GetPoolRaidInfo()) {
      // The wish is kept per space, so the first entry that holds the array decides for it. A null
      // or unknown UUID gives false, and the array is not skipped.
      if (raid.uuid == raidUuid) return entry.IsSkipOnAssemble();
    }
  }
  return false;
}

bool ZELOSpaceTableAbnormalDiskLocationEnum(QLIBSZLIST** locations) {
  // The caller's pointer must be null on entry; a list already there is refused rather than
  // overwritten.
  if (!locations || *locations) return false;
  SzListHolder list = HoldSzList(QLIBCSzListAlloc(kListCapacity));
  if (!list) {
    ZLOG(LOG_ERR, "Failed to alloc list");
    return false;
  }
  for (const MissingSpace& entry : MissingSpace::Enum()) {
    std::vector<std::string> found;
    entry.GetAbnormalDiskLocations(found);
    for (const std::string& location : found) {
      // A location that cannot be added is logged and left out, and the call still answers true
      // with the rest.
      if (!PushHeld(list, location.c_str())) ZLOG(LOG_ERR, "Failed to push %s", location.c_str());
    }
  }
  *locations = list.release();
  return true;
}

bool ZELOSpaceTableSpaceAbnormalNotify(const char* uuid) { return uuid && MissingSpace::NotifySpaceAbnormal(uuid); }

void ZELOSpaceTableUpdateAll(void) { MissingSpace::UpdateAll(); }
