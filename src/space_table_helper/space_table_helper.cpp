/*
 * Ties device paths to drive serials and builds the serial-to-path map of the present drives. Both
 * the single lookups and the map read serials through ReadDriveFact, which goes to the platform
 * cache. While a SerialMapScope is open on the thread, facts and map are kept in a thread-local
 * store and reused; without one, each call reads afresh. A change to a drive made inside a scope
 * therefore stays unseen until the outermost scope ends.
 */
#include "space_table_helper/space_table_helper.h"

#include <map>
#include <optional>
#include <utility>

#include "missing_space_util/missing_space_util.h"
#include "util/log.h"
#include "util/request_value.h"
#include "zelo/disk.h"
#include "zelo/partition.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kPathBuffer = 4096;
constexpr int kFactBuffer = 32;
constexpr int kPartitionListCapacity = 128;

using SerialMap = std::unordered_map<std::string, std::string>;

// What the SerialMapScopes of a thread share: the serial map, and each drive fact as its one
// call answered it (empty when the call failed).
struct SharedReadings {
  // Nesting depth of the open scopes; at 0 nothing is stored or reused.
  int scopes = 0;
  // Null until the first request inside a scope, which is how an unbuilt map differs from an empty
  // one.
  std::shared_ptr<const SerialMap> drives;
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> facts;
};
thread_local SharedReadings gShared;

std::optional<std::string> AskDriveFact(const std::string& drivePath, const char* key) {
  char text[kFactBuffer] = {0};
  if (ZELODiskCacheGet(drivePath.c_str(), key, text, sizeof(text)) != 0) return std::nullopt;
  return std::string(text);
}

}  // namespace

bool SpaceTableHelper::ReadDriveFact(const std::string& drivePath, const char* key, std::string& out) {
  std::optional<std::string> fact;
  if (gShared.scopes == 0) {
    fact = AskDriveFact(drivePath, key);
  } else {
    // try_emplace inserts an empty fact only for a new path and key, so the platform is asked just
    // then. A failure leaves the entry empty, and later calls find it and return false without
    // asking again.
    auto known = gShared.facts.try_emplace({drivePath, key});
    if (known.second) known.first->second = AskDriveFact(drivePath, key);
    fact = known.first->second;
  }
  if (!fact) return false;
  out = *fact;
  return true;
}

bool SpaceTableHelper::GetDevSerial(const std::string& devPath, std::string& serial) {
  char drive[kPathBuffer] = {0};
  std::string found;
  // A placeholder member has an empty serial: an empty one must never identify a drive.
  if (DiskPartitionNumRemove(devPath.c_str(), drive, sizeof(drive)) < 0 || !ReadDriveFact(drive, "serial", found) ||
      found.empty()) {
    ZLOG(LOG_ERR, "Failed to get disk serial [%s]", drive);
    return false;
  }
  serial = found;
  return true;
}

// The member's serial is tested first, so a placeholder member costs no drive read and cannot
// match.
bool SpaceTableHelper::IsDiskMatch(const std::string& devPath, const RaidDevRecord& member) {
  std::string serial;
  return !member.serial.empty() && GetDevSerial(devPath, serial) && serial == member.serial;
}

namespace {

SerialMap BuildDiskSerialMap() {
  SerialMap drives;
  SzListHolder partitions = HoldSzList(QLIBCSzListAlloc(kPartitionListCapacity));
  if (!partitions) {
    ZLOG(LOG_ERR, "Failed to allocate list, errno=0x%X.\n", QLIBCErrGet());
    return drives;
  }
  // The enumeration may replace the pointer, so the holder gives it up first and takes back
  // whatever results, before the error check, so that a failed call's list is freed too.
  QLIBSZLIST* list = partitions.release();
  const int listed = PartitionPathEnum(0, &list);  // may move the list as it grows
  partitions.reset(list);
  if (listed < 0) {
    ZLOG(LOG_ERR, "Failed to enum partitions");
    return drives;
  }
  for (int i = 0; i < QLIBCSzListCount(partitions.get()); ++i) {
    const char* partition = QLIBCSzListGet(partitions.get(), i);
    char drive[kPathBuffer] = {0};
    if (DiskPartitionNumRemove(partition, drive, sizeof(drive)) < 0) {
      ZLOG(LOG_ERR, "Fail to remove partition number of [%s]", partition ? partition : "");
      continue;
    }
    std::string serial;
    // Partitions of one drive write the same pair again. If two drives report one serial, the last
    // listed wins.
    if (SpaceTableHelper::ReadDriveFact(drive, "serial", serial) && !serial.empty()) drives[serial] = drive;
  }
  return drives;
}

}  // namespace

SpaceTableHelper::SerialMapScope::SerialMapScope() { ++gShared.scopes; }

SpaceTableHelper::SerialMapScope::~SerialMapScope() {
  // Only the outermost scope clears the store: with two nested, the inner end takes the count from
  // 2 to 1 and returns, the outer takes it to 0.
  if (--gShared.scopes > 0) return;
  // Drops only this thread's reference; a caller still holding the shared map keeps it alive.
  gShared.drives.reset();
  gShared.facts.clear();
}

std::unordered_map<std::string, std::string> SpaceTableHelper::GetDiskSerialMap() { return *SharedDiskSerialMap(); }

std::shared_ptr<const std::unordered_map<std::string, std::string>> SpaceTableHelper::SharedDiskSerialMap() {
  if (gShared.scopes == 0) return std::make_shared<const SerialMap>(BuildDiskSerialMap());
  // An empty map is stored as well, so a failed enumeration is not repeated within the scope.
  if (!gShared.drives) gShared.drives = std::make_shared<const SerialMap>(BuildDiskSerialMap());
  return gShared.drives;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
