#pragma once
// The space table as the listings read it: inside a listing scope the table is read once for
// all the listing's objects, outside one once for every state of its run-time copy.
#include <map>
#include <memory>
#include <set>
#include <string>

#include "missing_space/missing_space.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

// The entry with this UUID; an invalid one when the table has none or cannot be read.
MissingSpace TableEntryOf(const std::string& uuid);

// One reading of the table, its entries in table order and found by UUID; never changed once
// made, so that the listings of a process may share it.
struct TableReading {
  TableReading();
  std::set<MissingSpace> entries;
  std::map<std::string, const MissingSpace*> byUuid;
};

// The table as the listing open on this thread read it, with the entries found by UUID and by
// the drives they hold, so that a listing asks about each of its objects at the cost of that
// object alone.
class ListedTable {
 public:
  // The open listing's table, read at its first use; null outside a listing.
  static ListedTable* OfOpenListing();

  // The entry with this UUID; null when none.
  const MissingSpace* WithUuid(const std::string& uuid) const;
  // The first entry in table order that holds the drive behind the device path
  // (MissingSpace::HasDisk); null when none, or when the drive's serial cannot be read.
  const MissingSpace* HolderOfDrive(const std::string& devPath);
  // The first entry in table order whose own arrays hold a member on that drive; null when none.
  const MissingSpace* MemberHolderOfDrive(const std::string& devPath);

  explicit ListedTable(std::shared_ptr<const TableReading> reading);

 private:
  struct BySerial {
    std::map<std::string, const MissingSpace*> holders;
    std::map<std::string, const MissingSpace*> memberHolders;
  };
  const BySerial& Serials();
  static const MissingSpace* Find(const std::map<std::string, const MissingSpace*>& bySerial,
                                  const std::string& devPath);

  std::shared_ptr<const TableReading> reading_;
  bool serialsRead_ = false;
  BySerial bySerial_;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus
