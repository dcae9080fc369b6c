// Changes that the storage core asks of the table: a deleted volume or LUN, a deactivated
// drive, an entry's new UUID, members whose error state was cleared.
#include <algorithm>

#include "missing_space/missing_space.h"
#include "space_table_helper/space_table_helper.h"
#include "util/log.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

template <typename Record>
void DropRecord(std::vector<Record>& records, const std::string& uuid, std::set<std::string>& caches) {
  auto found = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.uuid == uuid; });
  if (found == records.end()) return;
  if (found->HasCache()) caches.insert(found->GetCacheUUID());
  (void)found->Release();  // logged within; the record goes either way
  records.erase(found);
}

}  // namespace

void MissingSpace::DropReference(const std::string& uuid, std::set<std::string>& caches) {
  DropRecord(volumes_, uuid, caches);
  DropRecord(blk_luns_, uuid, caches);
}

void MissingSpace::RemoveVolume(const std::string& uuid) {
  SpaceTableWriter writer;
  if (!writer.Locked()) return;
  std::set<MissingSpace> table;
  std::set<std::string> caches;
  for (MissingSpace entry : writer.Load()) {
    entry.DropReference(uuid, caches);
    table.insert(entry);
  }
  for (const std::string& cache : caches) {
    auto entry = std::find_if(table.begin(), table.end(), [&](const MissingSpace& e) { return e.uuid_ == cache; });
    if (entry == table.end()) continue;
    // Another volume or LUN still reads and writes through that cache.
    if (FindPoolSpaceByCacheUUID(table, cache) != table.end()) {
      ZLOG(LOG_WARNING, "cache space [%s] still serves another volume, it stays", entry->space_path_.c_str());
      continue;
    }
    (void)entry->Release();  // logged within; the entry goes either way
    table.erase(entry);
  }
  (void)writer.Write(table);  // a failed write is logged; the next update cycle writes again
}

void MissingSpace::RemoveDisk(const std::string& path) {
  RemoveFaultyDisk(path);
  std::string serial;
  if (!SpaceTableHelper::GetDevSerial(path, serial)) return;  // logged within
  for (RaidInfoRecord& raid : raids_) {
    for (auto& [slot, dev] : raid.devs) {
      if (dev.serial != serial) continue;
      ZLOG(LOG_ERR, "Remove disk [%s] from missing space [%s]", dev.dev_path.c_str(), space_path_.c_str());
      dev = RaidDevRecord();
    }
  }
}

bool MissingSpace::RemoveRaidDev(const std::string& path) {
  SpaceTableWriter writer;
  if (!writer.Locked()) return false;
  std::set<MissingSpace> table;
  for (MissingSpace entry : writer.Load()) {
    entry.RemoveDisk(path);
    entry.CheckOnlineAssemble(false);
    table.insert(entry);
  }
  return writer.Write(table);
}

bool MissingSpace::RenameUUID(const std::string& uuid) {
  if (!IsValid()) {
    ZLOG(LOG_ERR, "Invalid space");
    return false;
  }
  if (uuid.empty()) {
    ZLOG(LOG_ERR, "Bad parameter");
    return false;
  }
  {
    SpaceTableWriter writer;
    if (!writer.Locked()) {
      ZLOG(LOG_ERR, "Failed to get lock");
      return false;
    }
    std::set<MissingSpace> table = writer.Load();
    auto byUuid = [&](const std::string& wanted) {
      return std::find_if(table.begin(), table.end(), [&](const MissingSpace& e) { return e.uuid_ == wanted; });
    };
    auto entry = byUuid(uuid_);
    if (entry == table.end()) {  // removed meanwhile: it must not come back
      ZLOG(LOG_ERR, "space [%s] is not in the space table", space_path_.c_str());
      return false;
    }
    if (uuid != uuid_ && byUuid(uuid) != table.end()) {
      ZLOG(LOG_ERR, "space table already holds [%s], [%s] keeps [%s]", uuid.c_str(), space_path_.c_str(),
           uuid_.c_str());
      return false;
    }
    // The table's entry, not this copy: a cycle may have refreshed it since this copy was read.
    MissingSpace renamed = *entry;
    table.erase(entry);
    renamed.uuid_ = uuid;
    table.insert(renamed);
    if (!writer.Write(table)) return false;  // logged within
    *this = renamed;
  }
  UpdateAll();  // outside the lock: the cycle takes it itself
  return true;
}

void MissingSpace::TransferRaidDevToNormal(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  SpaceTableWriter writer;
  if (!writer.Locked()) return;
  std::set<MissingSpace> table;
  for (MissingSpace entry : writer.Load()) {
    for (RaidInfoRecord& raid : entry.raids_) {
      for (auto& [slot, dev] : raid.devs) {
        if (std::find(paths.begin(), paths.end(), dev.dev_path) == paths.end()) continue;
        if (SpaceTableHelper::IsDiskMatch(dev.GetDiskPath(), dev)) dev.DecideDevStatus(RAID_DISK_NORMAL);
      }
    }
    table.insert(entry);
  }
  (void)writer.Write(table);  // a failed write is logged; the next update cycle writes again
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
