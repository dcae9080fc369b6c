// The space table's entries, read once per listing.
#include "space_status/table_entry.h"

#include <map>

#include "space_status/listing_scope.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

namespace {
struct ListedTable {
  bool read = false;
  std::map<std::string, MissingSpace> byUuid;
};
}  // namespace

MissingSpace TableEntryOf(const std::string& uuid) {
  ListedTable* memo = ListingScope::Memo<ListedTable>();
  if (!memo) return MissingSpace(uuid);
  if (!memo->read) {
    for (const MissingSpace& entry : MissingSpace::Enum()) memo->byUuid.emplace(entry.GetUUID(), entry);
    memo->read = true;
  }
  const auto found = memo->byUuid.find(uuid);
  return found == memo->byUuid.end() ? MissingSpace() : found->second;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus
