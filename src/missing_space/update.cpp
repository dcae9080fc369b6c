// The update cycle: the table follows the live pools and SSD caches.
#include <algorithm>
#include <memory>
#include <utility>

#include "dead_holders.h"
#include "disk_lib/disk_lib.h"
#include "missing_space/detail.h"
#include "space_lib/space_lib.h"
#include "space_table_helper/space_table_helper.h"
#include "util/log.h"
#include "util/space_info_holder.h"
#include "zelo/disk.h"
#include "zelo/json_ext.h"
#include "zelo/space_resource.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kDebounceSlot = 4;
constexpr int kDebounceWindow = 1000;
constexpr int kBooted = 4;
constexpr int kPathBuffer = 4096;
constexpr int kTaskDelete = 3;
constexpr int kTaskDeleteOther = 19;

bool IsListed(const _space_info_* space) {
  if (space->dev_type == SPACE_DEV_BASIC || IsTransientButNotCreated(space)) return false;
  return space->building_task != kTaskDelete && space->building_task != kTaskDeleteOther;
}

// The live space of that UUID is being deleted.
bool IsBeingDeleted(const std::string& uuid) {
  _space_info_* raw = nullptr;
  const int found = ZELOSpaceInfoGetByUUID(uuid.c_str(), &raw);
  SpaceInfoHolder spaces(raw, ZELOSpaceInfoFree);
  return found > 0 && spaces && spaces->building_task == kTaskDelete;
}

// Location to serial of the drives that live pools and caches use now; the first drive found
// at a location defines it.
std::map<std::string, std::string> LiveLocations() {
  std::map<std::string, std::string> locations;
  _space_info_* raw = nullptr;
  const int count = ZELOSpacePoolCacheInfoEnum(&raw);
  SpaceInfoHolder spaces(raw, ZELOSpaceInfoFree);
  if (count < 0) {
    ZLOG(LOG_ERR, "Failed to enum space");
    return locations;
  }
  for (const _space_info_* space = spaces.get(); space; space = space->next) {
    for (const _tag_raid_info_* raid = space->raid_list; raid; raid = raid->next) {
      for (const _tag_raid_disk_* member = raid->members; member; member = member->next) {
        char drive[kPathBuffer] = {0};
        DiskPartitionNumRemove(member->dev_path, drive, sizeof(drive));
        std::string serial;
        if (!SpaceTableHelper::ReadDriveFact(drive, "serial", serial)) {
          ZLOG(LOG_ERR, "Failed to get disk serial by cache");
          continue;
        }
        locations.emplace(Disk::GetDiskLocation(drive), serial);
      }
    }
  }
  return locations;
}

}  // namespace

void MissingSpace::UpdateAll() { (void)TryUpdateAll(); }

bool MissingSpace::TryUpdateAll() {
  if (ZELOSystemGetBootStep() != kBooted) return false;
  int token = -1;
  if (ZELOStgCoreDebounceCheck(kDebounceSlot, kDebounceWindow, &token) == 0) return false;
  DoUpdateAll();
  DropSparesOfGonePools();  // after the table lock: a killed deletion's spares follow its entry out
  ZELOStgCoreDebounceDone(kDebounceSlot, token);
  return true;
}

void MissingSpace::DoUpdateAll() {
  Disk::FinishDeadDeactivations();  // before the writer: it writes the table itself
  FinishWhatDeadHoldersLeft();  // before the table lock: it takes the allocation and mount-path locks
  SpaceTableWriter writer;
  if (!writer.Locked()) return;
  // The cycle changes no drive, partition or serial: every record refreshes from one reading.
  SpaceTableHelper::SerialMapScope drives;
  const std::set<MissingSpace> stored = writer.Load();
  // Both copies unreadable: the table may hold missing pools that no live listing shows, so
  // nothing is marked, announced, released or written until a copy reads again.
  if (writer.Unreadable()) {
    ZLOG(LOG_ERR, "space table is unreadable, not updated");
    return;
  }
  std::set<MissingSpace> live;
  // A failed listing says nothing about the spaces: read as none, it would mark every pool
  // missing, announce each and release caches in use.
  if (!EnumCurrent(live)) return;
  // A creation killed after the platform made its pool never showed the pool tab.
  const auto isPool = [](const MissingSpace& entry) { return !entry.IsCacheSpace(); };
  if (std::any_of(live.begin(), live.end(), isPool)) Space::ShowPoolTab();
  std::set<MissingSpace> current;
  for (MissingSpace entry : live) {
    auto known = stored.find(entry);
    if (known != stored.end()) {
      entry.Merge(*known);
    } else {
      entry.CheckOnlineAssemble(false, stored);
    }
    current.insert(std::move(entry));
  }
  for (const MissingSpace& known : stored) {
    if (live.count(known) || IsBeingDeleted(known.uuid_) || known.IsGoneForGood(live)) continue;
    MissingSpace entry = known;
    entry.SetMissing();
    current.insert(std::move(entry));
  }
  const auto locations = LiveLocations();
  const std::set<std::string> bound = BoundCacheUuids(current);
  std::set<MissingSpace> kept;
  for (MissingSpace entry : current) {
    entry.ClearRepeatedLocation(locations);
    if (entry.IsCacheSpace() && !bound.count(entry.uuid_)) {
      // Only a cache whose space is gone gives its resources back: a present one still uses them.
      if (entry.missing_) (void)entry.Release();  // logged within; the entry leaves the table either way
      ZLOG(LOG_WARNING, "non-used cache space [%s] is removed from space table", entry.space_path_.c_str());
      continue;
    }
    kept.insert(std::move(entry));
  }
  // One write of both copies, with the online-assembly state the check finds; the check looks
  // up the caches in the table being written, as a reader of it would find them.
  (void)writer.Write(OnlineAssembleChecked(kept));  // a failed write is logged; the next cycle writes again
}

bool MissingSpace::EnumCurrent(std::set<MissingSpace>& live) {
  _space_info_* raw = nullptr;
  const int count = ZELOSpacePoolCacheInfoEnum(&raw);
  SpaceInfoHolder spaces(raw, ZELOSpaceInfoFree);
  if (count < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to enum space info");
    return false;
  }
  for (const _space_info_* space = spaces.get(); space; space = space->next) {
    if (!IsListed(space)) continue;
    MissingSpace entry(space);
    if (entry.IsValid()) {
      live.insert(entry);  // the first of a UUID wins
    } else {
      ZLOG(LOG_ERR, "space [%s] is invalid [%s] ", space->space_path, zelo::toString(entry.ToJson()).c_str());
    }
  }
  return true;
}

void MissingSpace::DoOnlineAssembleCheck(const std::set<MissingSpace>& table) {
  (void)WriteSpaceTable(OnlineAssembleChecked(table));  // a failed write is logged; the next cycle writes again
}

std::set<MissingSpace> MissingSpace::OnlineAssembleChecked(const std::set<MissingSpace>& table) {
  std::set<MissingSpace> checked;
  for (MissingSpace entry : table) {
    entry.CheckOnlineAssemble(true, table);
    checked.insert(std::move(entry));
  }
  return checked;
}

std::set<std::string> MissingSpace::BoundCacheUuids(const std::set<MissingSpace>& table) {
  std::set<std::string> bound;
  for (const MissingSpace& entry : table) {
    for (const ReferenceRecord* record : entry.CachedReferences()) bound.insert(record->GetCacheUUID());
  }
  return bound;
}

std::set<MissingSpace>::const_iterator MissingSpace::FindPoolSpaceByCacheUUID(const std::set<MissingSpace>& table,
                                                                              const std::string& cacheUuid) {
  for (auto it = table.begin(); it != table.end(); ++it) {
    for (const ReferenceRecord* record : it->CachedReferences()) {
      if (record->GetCacheUUID() == cacheUuid) return it;
    }
  }
  return table.end();
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
