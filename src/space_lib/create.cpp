// Creation of spaces from drives and allocation of volumes and LUNs inside storage pools.
#include "space_lib/space_lib.h"
#include "space_lib/detail.h"

#include <unistd.h>

#include <cstdio>

#include "spare_lib/spare_lib.h"
#include "util/drive_targets.h"
#include "util/durable_dir.h"
#include "util/hotspare_config_lock.h"
#include "util/log.h"
#include "util/process_alive.h"
#include "util/request_value.h"
#include "util/space_allocate_lock.h"
#include "zelo/json_ext.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/space_build.h"
#include "zelo/storage_core.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

using space_lib_detail::ProgressPointer;

namespace {

constexpr int kMiBShift = 20;

// A size in MiB that the unit may still allocate. A size whose bytes overflow 64 bits is past
// every limit: multiplied out it would wrap to a small number and pass.
bool IsAllocatableMiB(unsigned long long sizeMiB) {
  if (sizeMiB > (~0ULL >> kMiBShift) || !Space::IsSpaceSizeAllocatable(sizeMiB << kMiBShift)) {
    ZLOG(LOG_ERR, "Reach space size limit, abort creating volume");
    return false;
  }
  return true;
}

_space_create_input_ CreateRecord(const CREATE_SPACE_INPUT& input, _space_reference_type_ refType,
                                  const std::string& referencePath) {
  _space_create_input_ record{};
  record.ref_type = refType;
  record.dev_type = input.devType;
  record.raid_type = input.raidType;
  record.zqv_protection = input.zqvLevel;
  record.disk_check = input.diskCheck ? 1 : 0;
  std::snprintf(record.caller_text, sizeof(record.caller_text), "%s", input.callerText);
  std::snprintf(record.reference_path, sizeof(record.reference_path), "%s", referencePath.c_str());
  std::snprintf(record.description, sizeof(record.description), "%s", input.desc);
  std::snprintf(record.vol_description, sizeof(record.vol_description), "%s", input.volDesc);
  record.caller_value = input.callerValue;
  record.disks = input.disks;
  record.disk_groups = input.diskGroups;
  record.progress = CreateProgressUpdate;
  return record;
}

const char* ChildKind(_space_reference_type_ type) { return type == SPACE_REF_ISCSI ? "LUN" : "volume"; }

// The new space may take the path of a pool whose deletion was cut short: it must not inherit
// that pool's spares.
void DropSparesOfGonePools() {
  HotSpareConfigLock lock;
  if (lock.Held()) Spare::DropProtectionOfGonePools();
}

// Every drive the creation takes, from its drive list and its drive groups; null when out of
// memory.
SzListHolder DrivesOf(const CREATE_SPACE_INPUT& input) {
  SzListHolder drives = HoldSzList(QLIBCSzListAlloc(16));
  auto append = [&](const QLIBSZLIST* list) {
    for (int i = 0; drives && i < QLIBCSzListCount(list); ++i) {
      if (!PushHeld(drives, QLIBCSzListGet(list, i))) drives.reset();
    }
  };
  append(input.disks);
  for (const _space_multi_diskgroup_input_* group = input.diskGroups; group; group = group->next) append(group->disks);
  return drives;
}

// {"pid": P}: the process that holds the arrays' resync speed low, written before it lowers it.
constexpr const char* kResyncHolderMarker = "/run/zelostorage/resync_speed_holder";

// The process that holds the resync speed low, 0 when none does.
int ResyncSpeedHolder() {
  Json::Value marker;
  if (!zelo::fromFile(marker, zelo::SysPath(kResyncHolderMarker)) || !marker.isObject() || !marker["pid"].isInt())
    return 0;
  return marker["pid"].asInt();
}

void MarkResyncSpeedHolder() {
  Json::Value marker;
  marker["pid"] = static_cast<int>(getpid());
  if (!MakeDurableDir(zelo::SysPath("/run/zelostorage")) || !WriteDurableJson(zelo::SysPath(kResyncHolderMarker), marker))
    ZLOG(LOG_ERR, "Failed to write %s", kResyncHolderMarker);
}

// The holder's marker goes with the speed given back, unless it may be another allocation's.
void RestoreResyncSpeed(bool markerIsOurs = true) {
  if (ZELORAIDResyncSpeedUpdate() < 0) {
    ZLOG(LOG_ERR, "Failed to recover md resync speed");
    return;
  }
  if (markerIsOurs) unlink(zelo::SysPath(kResyncHolderMarker).c_str());
}

bool AllocateLocked(const std::string& poolPath, unsigned long long sizeMiB, const std::string& referencePath,
                    _space_reference_type_ type, _tag_FSTYPE fsType, std::string& spacePath) {
  MarkResyncSpeedHolder();
  if (ZELORAIDResyncSpeedMinimize() < 0) ZLOG(LOG_ERR, "Failed to minimize md resync speed");
  if (!IsAllocatableMiB(sizeMiB)) return false;
  _space_create_input_ record{};
  record.ref_type = type;
  record.size_mib = sizeMiB;
  std::snprintf(record.reference_path, sizeof(record.reference_path), "%s", referencePath.c_str());
  std::snprintf(record.pool_path, sizeof(record.pool_path), "%s", poolPath.c_str());
  record.fs_type = fsType;
  char created[128] = "";
  if (ZELOSpaceCreate(&record, created, sizeof(created)) < 0) {
    ZLOG(LOG_ERR, "failed to alloc lv for %s on %s", referencePath.c_str(), poolPath.c_str());
    return false;
  }
  spacePath = created;
  return true;
}

}  // namespace

// The management UI shows the pool tab once a storage pool exists; nothing hides it again.
void Space::ShowPoolTab() {
  if (QLIBCFileCheckKeyValue("/etc/zeloinfo.conf", "showpooltab", "yes", 0) == 1) return;
  if (QLIBCINFOSetKeyValue("showpooltab", "yes") < 0)
    ZLOG_PERR(LOG_ERR, "failed to set key value: showpooltab  in /etc/zeloinfo.conf ");
}

bool Space::Create(CREATE_SPACE_INPUT& input, const std::string& referencePath, _tag_FSTYPE fsType,
                   std::string& spacePath) {
  if (input.disks && !StorageUtil::IsDiskUnused(input.disks, getpid())) {
    ZLOG(LOG_ERR, "Create space failed. Disk is already used.");
    return false;
  }
  const _space_reference_type_ refType = input.poolChild ? SPACE_REF_STORAGE_POOL : input.refType;
  char created[128] = "";
  {
    SpaceAllocateLock lock;  // covers the creation of this space only, never the child's allocation
    if (!lock.Held()) return false;
    // The drives are this creation's operation targets until the platform made them members:
    // a hot-spare writer, which registers the drives it takes, cannot make one a spare meanwhile.
    SzListHolder drives = DrivesOf(input);
    if (!drives) {
      ZLOG(LOG_ERR, "Create space failed. Out of memory.");
      return false;
    }
    const HeldDriveTargets targets(drives.get());
    if (QLIBCSzListCount(drives.get()) > 0 && !targets.Held()) {
      ZLOG(LOG_ERR, "Create space failed. Disk is already used.");
      return false;
    }
    DropSparesOfGonePools();
    if (input.allocateSize != 0 && !IsAllocatableMiB(input.allocateSize)) return false;
    _space_create_input_ record = CreateRecord(input, refType, referencePath);
    record.raid_group_limit = input.limitNum;
    record.fs_type = fsType;
    ProgressPointer progress(input.progress);
    if (ZELOSpaceCreate(&record, created, sizeof(created)) < 0) {
      ZLOG(LOG_ERR, "failed to create space: %s", referencePath.c_str());
      return false;
    }
  }
  spacePath = created;
  if (refType == SPACE_REF_STORAGE_POOL) ShowPoolTab();
  if (!input.poolChild || input.allocateSize == 0) return true;
  if (Allocate(spacePath, input.allocateSize, referencePath, input.refType, fsType, spacePath)) return true;
  // The pool stays: say what exists, so that nobody takes it for a failure that left nothing.
  ZLOG(LOG_ERR, "storage pool %s was created, but its %s %s could not be allocated in it", spacePath.c_str(),
       ChildKind(input.refType), referencePath.c_str());
  return false;
}

bool Space::CreateForVTMQ(CREATE_SPACE_INPUT& input, const std::string& referencePath) {
  if (QLIBCIsVTMQ() == 0) return false;
  _space_create_input_ record = CreateRecord(input, input.refType, referencePath);
  ProgressPointer progress(input.progress);
  if (ZELOSpaceCreateForVTMQ(&record) < 0) {
    ZLOG(LOG_ERR, "Failed to create space for vTMQ: [%s].", referencePath.c_str());
    return false;
  }
  return true;
}

bool Space::Allocate(const std::string& poolPath, unsigned long long sizeMiB, const std::string& referencePath,
                     _space_reference_type_ type, _tag_FSTYPE fsType, std::string& spacePath) {
  SpaceAllocateLock lock;
  const bool allocated = lock.Held() && AllocateLocked(poolPath, sizeMiB, referencePath, type, fsType, spacePath);
  // Without the lock, the marker may name a live allocation, which gives the speed back itself.
  RestoreResyncSpeed(lock.Held());
  return allocated;  // the lock goes after the resync speed is back
}

void Space::RestoreResyncSpeedOfDeadHolder(int lockWait) {
  const int marked = ResyncSpeedHolder();
  if (marked == 0 || IsProcessAlive(marked)) return;
  // A live holder holds the lock: under it, the marker names a dead one or none.
  ScopedStorageLock lock(SpaceAllocateLock::kSpaceAllocateLock, lockWait);
  const int holder = ResyncSpeedHolder();
  if (!lock.Held() || holder == 0 || IsProcessAlive(holder)) return;
  ZLOG(LOG_WARNING, "process %d held the md resync speed low and is gone: restoring it", holder);
  RestoreResyncSpeed();
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
