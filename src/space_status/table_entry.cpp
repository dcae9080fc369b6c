// The space table's entries, read once per listing, and outside one once per state of its file.
#include "space_status/table_entry.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "space_status/listing_scope.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

namespace {

using EntriesByUuid = std::map<std::string, MissingSpace>;

EntriesByUuid ReadTable() {
  EntriesByUuid byUuid;
  for (const MissingSpace& entry : MissingSpace::Enum()) byUuid.emplace(entry.GetUUID(), entry);
  return byUuid;
}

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
std::shared_ptr<const EntriesByUuid> CurrentTable() {
  struct Kept {
    FileIdentity identity;
    std::shared_ptr<const EntriesByUuid> table;
  };
  static auto* kept = new std::optional<Kept>();  // never destroyed: used from atexit paths
  static auto* guard = new std::mutex();            // the caller's threads may share it
  const std::lock_guard<std::mutex> held(*guard);
  const std::optional<FileIdentity> before = RunCopyIdentity();
  if (before && *kept && (*kept)->identity == *before) return (*kept)->table;
  auto table = std::make_shared<const EntriesByUuid>(ReadTable());
  const std::optional<FileIdentity> after = RunCopyIdentity();
  if (before && after && *before == *after) {
    *kept = Kept{*after, table};
  } else {
    kept->reset();
  }
  return table;
}

// The table a listing scope holds: the one the listing read first, for all its objects.
struct ListedTable {
  std::shared_ptr<const EntriesByUuid> table;
};

}  // namespace

MissingSpace TableEntryOf(const std::string& uuid) {
  ListedTable* memo = ListingScope::Memo<ListedTable>();
  if (memo && !memo->table) memo->table = CurrentTable();
  const std::shared_ptr<const EntriesByUuid> table = memo ? memo->table : CurrentTable();
  const auto found = table->find(uuid);
  return found == table->end() ? MissingSpace() : found->second;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus
