// The space table's entries, read once per listing, and outside one once per state of its file.
#include "space_status/table_entry.h"

#include <sys/stat.h>

#include <mutex>
#include <optional>

#include "space_status/listing_scope.h"
#include "space_table_helper/space_table_helper.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

namespace {

// Which file the run-time copy is: every writer replaces it by a rename, so a new table is a new
// file, and a change in place moves its size or change times.
struct FileIdentity {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modified = 0;
  long long changed = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> RunCopyIdentity() {
  FileIdentity identity;
  identity.path = zelo::SysPath(MissingSpace::kRunTableFile);
  struct stat st {};
  if (stat(identity.path.c_str(), &st) != 0) return std::nullopt;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = st.st_size;
  identity.modified = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  identity.changed = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  return identity;
}

// The table as this process last read it from the run-time copy, while that copy is still the
// same file: a caller outside a listing scope asks once per space, and reading the whole table
// at each question made a listing of n spaces read n tables. Read anew when the copy changed;
// nothing is kept while there is no copy to tell a change by, or when it changed during the read.
std::shared_ptr<const TableReading> CurrentReading() {
  struct Kept {
    FileIdentity identity;
    std::shared_ptr<const TableReading> reading;
  };
  static auto* kept = new std::optional<Kept>();  // never destroyed: used from atexit paths
  static auto* guard = new std::mutex();            // the caller's threads may share it
  const std::lock_guard<std::mutex> held(*guard);
  const std::optional<FileIdentity> before = RunCopyIdentity();
  if (before && *kept && (*kept)->identity == *before) return (*kept)->reading;
  auto reading = std::make_shared<const TableReading>();
  const std::optional<FileIdentity> after = RunCopyIdentity();
  if (before && after && *before == *after) {
    *kept = Kept{*after, reading};
  } else {
    kept->reset();
  }
  return reading;
}

// The table a listing scope holds: the one the listing read first, for all its objects.
struct ListedTableMemo {
  std::unique_ptr<ListedTable> table;
};

}  // namespace

TableReading::TableReading() : entries(MissingSpace::Enum()) {
  for (const MissingSpace& entry : entries) byUuid.emplace(entry.GetUUID(), &entry);
}

ListedTable* ListedTable::OfOpenListing() {
  ListedTableMemo* memo = ListingScope::Memo<ListedTableMemo>();
  if (!memo) return nullptr;
  if (!memo->table) memo->table = std::make_unique<ListedTable>(CurrentReading());
  return memo->table.get();
}

ListedTable::ListedTable(std::shared_ptr<const TableReading> reading) : reading_(std::move(reading)) {}

const MissingSpace* ListedTable::WithUuid(const std::string& uuid) const {
  const auto found = reading_->byUuid.find(uuid);
  return found == reading_->byUuid.end() ? nullptr : found->second;
}

// The serials the entries hold, first entry first: its members' serials, then the faulty
// drives it keeps (an empty serial identifies no drive).
const ListedTable::BySerial& ListedTable::Serials() {
  if (serialsRead_) return bySerial_;
  for (const MissingSpace& entry : reading_->entries) {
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
  if (const ListedTable* listed = ListedTable::OfOpenListing()) {
    const MissingSpace* entry = listed->WithUuid(uuid);
    return entry ? *entry : MissingSpace();
  }
  const std::shared_ptr<const TableReading> reading = CurrentReading();
  const auto found = reading->byUuid.find(uuid);
  return found == reading->byUuid.end() ? MissingSpace() : *found->second;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus
