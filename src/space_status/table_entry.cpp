// The space table's entries, read once per listing.
#include "space_status/table_entry.h"

#include <memory>

#include "space_status/listing_scope.h"
#include "space_table_helper/space_table_helper.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

namespace {
struct ListedTableMemo {
  std::unique_ptr<ListedTable> table;
};
}  // namespace

ListedTable* ListedTable::OfOpenListing() {
  ListedTableMemo* memo = ListingScope::Memo<ListedTableMemo>();
  if (!memo) return nullptr;
  if (!memo->table) memo->table = std::make_unique<ListedTable>();
  return memo->table.get();
}

ListedTable::ListedTable() : entries_(MissingSpace::Enum()) {
  for (const MissingSpace& entry : entries_) byUuid_.emplace(entry.GetUUID(), &entry);
}

const MissingSpace* ListedTable::WithUuid(const std::string& uuid) {
  const auto found = byUuid_.find(uuid);
  return found == byUuid_.end() ? nullptr : found->second;
}

// The serials the entries hold, first entry first: its members' serials, then the faulty
// drives it keeps (an empty serial identifies no drive).
const ListedTable::BySerial& ListedTable::Serials() {
  if (serialsRead_) return bySerial_;
  for (const MissingSpace& entry : entries_) {
    for (const RaidInfoRecord& raid : entry.GetPoolRaidInfo()) {
      for (const auto& [slot, dev] : raid.devs) {
        if (dev.serial.empty()) continue;
        bySerial_.holders.emplace(dev.serial, &entry);
        bySerial_.memberHolders.emplace(dev.serial, &entry);
      }
    }
    for (const std::string& serial : entry.GetFaultyDiskSerials()) {
      if (!serial.empty()) bySerial_.holders.emplace(serial, &entry);
    }
  }
  serialsRead_ = true;
  return bySerial_;
}

const MissingSpace* ListedTable::Find(const std::map<std::string, const MissingSpace*>& bySerial,
                                      const std::string& devPath) {
  std::string serial;
  if (devPath.empty() || bySerial.empty() || !SpaceTableHelper::GetDevSerial(devPath, serial)) return nullptr;
  const auto found = bySerial.find(serial);
  return found == bySerial.end() ? nullptr : found->second;
}

const MissingSpace* ListedTable::HolderOfDrive(const std::string& devPath) {
  return Find(Serials().holders, devPath);
}

const MissingSpace* ListedTable::MemberHolderOfDrive(const std::string& devPath) {
  return Find(Serials().memberHolders, devPath);
}

MissingSpace TableEntryOf(const std::string& uuid) {
  ListedTable* listed = ListedTable::OfOpenListing();
  if (!listed) return MissingSpace(uuid);
  const MissingSpace* entry = listed->WithUuid(uuid);
  return entry ? *entry : MissingSpace();
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus
