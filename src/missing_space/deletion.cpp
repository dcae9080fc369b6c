// The table's part in the deletion of a space: the deleting process's record in the entry, the
// entry's end once the platform took the space, and what the update cycle finishes after a
// deletion that was killed half-way.
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "missing_space/missing_space.h"
#include "spare_lib/spare_lib.h"
#include "util/hotspare_config_lock.h"
#include "util/log.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Changes the table's entry of uuid under the table lock; change answers whether it changed.
// Nothing is written when the table has no such entry or nothing changed.
void ChangeEntry(const std::string& uuid, const std::function<bool(MissingSpace&)>& change) {
  SpaceTableWriter writer;
  if (!writer.Locked()) return;
  std::set<MissingSpace> table = writer.Load();
  auto found = std::find_if(table.begin(), table.end(), [&](const MissingSpace& e) { return e.GetUUID() == uuid; });
  if (found == table.end()) return;
  MissingSpace entry = *found;
  if (!change(entry)) return;
  table.erase(found);
  if (entry.IsValid()) table.insert(entry);
  (void)writer.Write(table);  // a failed write is logged
}

}  // namespace

void MissingSpace::ForgetDeletedSpace(const std::string& uuid) {
  ChangeEntry(uuid, [](MissingSpace& entry) {
    entry = MissingSpace();
    return true;
  });
}

void MissingSpace::MarkBeingDeleted(const std::string& uuid) {
  ChangeEntry(uuid, [](MissingSpace& entry) {
    entry.deleting_pid_ = static_cast<int>(getpid());
    return true;
  });
}

void MissingSpace::UnmarkBeingDeleted(const std::string& uuid) {
  ChangeEntry(uuid, [](MissingSpace& entry) {
    if (entry.deleting_pid_ != static_cast<int>(getpid())) return false;
    entry.deleting_pid_ = 0;
    return true;
  });
}

bool MissingSpace::IsGoneForGood(const std::set<MissingSpace>& live) const {
  if (deleting_pid_ > 0) {
    ZLOG(LOG_WARNING, "space [%s] was deleted by process %d, it leaves the space table", space_path_.c_str(),
         deleting_pid_);
    return true;
  }
  // The platform gives an id back only with its space: a live space that holds it is that id's
  // only owner, and one id never stands for two spaces in the table.
  for (const MissingSpace& entry : live) {
    if (entry.IsCacheSpace() != IsCacheSpace() || entry.id_ != id_) continue;
    ZLOG(LOG_WARNING, "space [%s] (%s) is gone and its id [%s] belongs to [%s], it leaves the space table",
         space_path_.c_str(), uuid_.c_str(), id_.c_str(), entry.uuid_.c_str());
    return true;
  }
  return false;
}

void MissingSpace::DropSparesOfGonePools() {
  HotSpareConfigLock lock;
  if (lock.Held()) Spare::DropProtectionOfGonePools();
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
