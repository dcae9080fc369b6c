// Storage core services: drive idleness.
#include "zelo/storage_core.h"

#include <string>

#include <unistd.h>

#include "storage_core/lock_state.h"
#include "world/model.h"
#include "zelo/sim.h"

namespace {

bool UsedBySpace(const std::string& drive, const _space_info_* spaces) {
  for (const _space_info_* s = spaces; s; s = s->next) {
    if (zelo::sim::HasMemberOnDrive(s, drive)) return true;
  }
  return false;
}

// A registered drive is one whose operation-target lock file is held. Only the calling
// process's own registrations count as idle, and only this process's holdings are known here.
bool RegisteredByOther(const std::string& drive, int pid) {
  using zelo::sim::LockHolder;
  LockHolder holder = zelo::sim::HolderOfLock("/run/space/lock/operation_target/disk_" + drive);
  return holder == LockHolder::kOtherProcess || (holder == LockHolder::kThisProcess && pid != getpid());
}

}  // namespace

int ZELOStorageIsDiskIdle(const char* drive, const _space_info_* spaces, int pid) {
  SIM_ENTER(0);
  if (!drive || !drive[0]) return 0;
  const std::string name = zelo::sim::DriveNameOf(drive);
  return UsedBySpace(name, spaces) || RegisteredByOther(name, pid) ? 0 : 1;
}
