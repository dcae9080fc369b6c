// Online reassembly of a missing pool; also the plug-in hooks and the per-entry lock that the
// reassembly and the removal share.
#include <cctype>
#include <memory>

#include "missing_space/missing_space.h"
#include "util/durable_dir.h"
#include "util/log.h"
#include "util/request_value.h"
#include "zelo/json_ext.h"
#include "zelo/raid_assemble.h"
#include "zelo/space_resource.h"
#include "zelo/storage_core.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Reassembles a missing pool while the system runs. Assemble refuses entries that are invalid,
// caches or marked as not assemblable, takes the entry's lock, collects the devices and array
// UUIDs of the pool and its caches, lets plug-ins veto, and hands both sets to the platform. Once
// the sets are gathered, the table refresh and then CloseHook run whatever the outcome. The lock
// object lives until Assemble returns, so it covers those two steps as well.
constexpr int kListCapacity = 512;
constexpr int kBooted = 4;
constexpr int kHookPreAction = 4;
constexpr int kHookPostAction = 5;
constexpr int kVetoed = 1;
constexpr const char* kAssembleHook = "space/assemble_missing";
constexpr const char* kRunDir = "/run/zelostorage";
constexpr size_t kMaxUuid = 64;

using HashSetHolder = std::unique_ptr<QLIBSZHASHSET, decltype(&QLIBCSzHashSetFree)>;

// A UUID read from the table names a lock file: letters, digits and "-" only.
[[nodiscard]] bool IsLockName(const std::string& uuid) {
  // With "/" and "." refused, the UUID cannot lead the lock path out of kRunDir.
  if (uuid.empty() || uuid.size() > kMaxUuid) return false;
  for (char c : uuid) {
    // The cast is needed because isalnum is undefined for negative values, which a byte above 127
    // gives where char is signed.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

// Hands both sets to the platform's online reassembly. False when a set could not be copied or
// the platform failed; only the latter is the reassembly's own failure (platformFailed).
[[nodiscard]] bool Reassemble(const std::set<std::string>& devs, const std::set<std::string>& uuids, SzListHolder& list,
                              QLIBSZHASHSET* set, bool& platformFailed) {
  for (const std::string& dev : devs) {
    if (!PushHeld(list, dev.c_str())) {
      ZLOG(LOG_ERR, "Failed to push %s", dev.c_str());
      return false;
    }
  }
  for (const std::string& uuid : uuids) {
    if (QLIBCSzHashSetAdd(set, uuid.c_str()) < 0) {
      ZLOG(LOG_ERR, "Failed to push %s", uuid.c_str());
      return false;
    }
  }
  // Anything below 1 is a failure, 0 included. The early returns above leave platformFailed as the
  // caller set it, which is why Assemble starts it at false.
  platformFailed = SpaceCtrlSpaceOnlineReassemble(list.get(), set) < 1;
  return !platformFailed;
}

}  // namespace

MissingSpace::OperationLock::OperationLock(const std::string& uuid) {
  if (!IsLockName(uuid)) {
    ZLOG(LOG_ERR, "uuid [%s] of the space table cannot name a lock", RequestText(uuid).c_str());
    return;
  }
  if (!MakeDurableDir(zelo::SysPath(kRunDir))) return;
  // One lock file per UUID, so work on different entries does not collide. For example, "ab-1"
  // gives /run/zelostorage/.missing_pool_ab-1.lock.
  lock_ = ZELOStorageLockByFile((std::string(kRunDir) + "/.missing_pool_" + uuid + ".lock").c_str(), 0);
}

MissingSpace::OperationLock::~OperationLock() {
  if (lock_ >= 0) ZELOStorageUnLock(lock_);
}

// *out is written only when the handle has both of its arguments. After a failure the caller's
// null stays in place, and CloseHook then skips the post-action.
bool MissingSpace::OpenHook(const char* point, const MissingSpace& entry, QLIBPLUGIN_IMP** out) {
  if (!out) return false;
  QLIBPLUGIN_IMP* handle = nullptr;
  if (QLIBPluginSDKInit("space", point, &handle) < 0) {
    ZLOG(LOG_ERR, "QLIBPluginSDKInit[%s] failed", point);
    return false;
  }
  if (QLIBPluginSetArg(handle, "SPACE_PATH", entry.space_path_.c_str()) < 0 ||
      QLIBPluginSetArg(handle, "UUID", entry.uuid_.c_str()) < 0) {
    QLIBPluginExit(handle);
    return false;
  }
  *out = handle;
  return true;
}

// Only the exact answer kVetoed stops the work; any other result, an error code included, lets it
// go ahead.
bool MissingSpace::HookVetoes(QLIBPLUGIN_IMP* handle) { return QLIBPluginActionEx(kHookPreAction, handle) == kVetoed; }

// RESULT is 0 for success and -1 for failure. After a veto the post-action also runs, with -1,
// because Assemble passes its flag while it is still false.
void MissingSpace::CloseHook(QLIBPLUGIN_IMP* handle, bool result) {
  if (handle && QLIBPluginHasInit(handle) != 0) {
    // Without its result the post-action still runs: the plug-ins undo what their pre-action did.
    if (QLIBPluginSetArgByInt(handle, "RESULT", result ? 0 : -1) < 0) ZLOG(LOG_ERR, "Failed to set hook result");
    if (QLIBPluginAction(kHookPostAction, handle) < 0) ZLOG(LOG_ERR, "Failed to trigger post hook");
  }
  QLIBPluginExit(handle);
}

bool MissingSpace::InitAssemblePlugin(QLIBPLUGIN_IMP** out) { return OpenHook(kAssembleHook, *this, out); }

void MissingSpace::GetSpaceRaidDevForAssemble(std::set<std::string>& devs) const {
  for (const RaidInfoRecord& raid : raids_) {
    // A lone assembled array that has not crashed from lost disks adds nothing, which can leave
    // the set empty and end Assemble early. With two or more arrays the healthy ones are included
    // too, and a cache's array is not skipped on this ground.
    if (raids_.size() == 1 && !IsCacheSpace() && raid.assembled && !raid.IsDiskLostCrashed()) {
      ZLOG(LOG_ERR, "raid [%s] is fine. no need to reassemble", raid.md_path.c_str());
      continue;
    }
    for (const auto& [slot, dev] : raid.devs) {
      if (dev.missing) continue;
      // Only a device path read from the table may reach the platform.
      if (!IsTablePath(dev.dev_path, "/dev/", 1)) {
        ZLOG(LOG_ERR, "member [%s] of the space table is no device path, left out", RequestText(dev.dev_path).c_str());
        continue;
      }
      devs.insert(dev.dev_path);
    }
  }
}

std::set<std::string> MissingSpace::GetAllRaidDevForAssemble() const {
  std::set<std::string> devs;
  GetSpaceRaidDevForAssemble(devs);
  for (const auto& record : GetReferenceRecordPtrs()) {
    if (!record->HasCache()) continue;
    // The cache has an entry of its own, looked up by UUID. Two volumes on one cache visit it
    // twice, but the set keeps each path once.
    MissingSpace cache(record->GetCacheUUID());
    if (cache.IsValid()) {
      cache.GetSpaceRaidDevForAssemble(devs);
    } else {
      // An invalid cache entry does not stop the reassembly; the pool goes on without that cache's
      // devices.
      ZLOG(LOG_ERR, "cache space [%s] is invalid. skip get raid dev", zelo::toString(cache.ToJson()).c_str());
    }
  }
  return devs;
}

std::set<std::string> MissingSpace::GetAllRaidUUIDForAssemble() const {
  std::set<std::string> uuids;
  // No array is filtered out here, so the UUID of a lone healthy array is included although its
  // members are left out of the device set.
  for (const RaidInfoRecord& raid : raids_) uuids.insert(raid.uuid);
  for (const RaidInfoRecord& raid : GetCacheRaidInfo()) uuids.insert(raid.uuid);
  return uuids;
}

bool MissingSpace::Assemble() {
  const char* path = space_path_.c_str();
  if (!IsValid()) {
    ZLOG(LOG_ERR, "Invalid missing space (%s)", path);
    return false;
  }
  if (IsCacheSpace()) {
    ZLOG(LOG_ERR, "ssd cache space can not perform online assemble alone (%s)", path);
    return false;
  }
  if (!can_assemble_) {
    ZLOG(LOG_ERR, "Missing space can not assemble (%s)", path);
    return false;
  }
  const OperationLock lock(uuid_);
  if (!lock.Held()) {
    ZLOG(LOG_ERR, "missing space (%s) is being assembled or removed by another process", path);
    return false;
  }
  ZLOG(LOG_ERR, "Start to to assemble mising space(%s)", path);
  const std::set<std::string> devs = GetAllRaidDevForAssemble();
  // No hook is open and the platform has not been called yet, so this return needs neither the
  // refresh nor the post-action.
  if (devs.empty()) {
    ZLOG(LOG_ERR, "Empty disk set for mising space(%s)", path);
    return false;
  }
  const std::set<std::string> uuids = GetAllRaidUUIDForAssemble();
  SzListHolder list = HoldSzList(QLIBCSzListAlloc(kListCapacity));
  HashSetHolder set(QLIBCSzHashSetAlloc(kListCapacity), QLIBCSzHashSetFree);
  QLIBPLUGIN_IMP* hook = nullptr;
  bool assembled = false;
  if (!list || !set) {
    ZLOG(LOG_ERR, "Failed to alloc list");
  } else if (InitAssemblePlugin(&hook) && HookVetoes(hook)) {
    ZLOG(LOG_ERR, "some pre hook failed, skip assemble missing space [%s]", path);
  } else {
    bool platformFailed = false;
    assembled = Reassemble(devs, uuids, list, set.get(), platformFailed);
    // Only a failure of the platform itself is recorded for the entry. When a set could not be
    // filled, neither branch is taken and the pool is not marked as failed.
    if (platformFailed) {
      ZLOG_PERR(LOG_ERR, "Failed to assemble missing space (%s)", path);
      SetAssembledFail();
    } else if (assembled) {
      ZLOG(LOG_ERR, "Success to to assemble mising space (%s)", path);
    }
  }
  // The refresh comes before the post-action, so plug-ins run after the table's update has been
  // attempted.
  RefreshAfterAssembly(assembled);
  CloseHook(hook, assembled);
  return assembled;
}

void MissingSpace::RefreshAfterAssembly(bool assembled) const {
  UpdateAll();
  // The entry is looked up anew by UUID, because this object still holds the state from before the
  // reassembly. A failed reassembly, or a boot step other than kBooted, ends here with the
  // ordinary cycle only.
  if (!assembled || ZELOSystemGetBootStep() != kBooted || !MissingSpace(uuid_).IsMissing()) return;
  // The debounced cycle was refused (another one ran, perhaps from before the reassembly): the
  // pool runs again and must not be listed as missing.
  ZLOG(LOG_WARNING, "space table still lists (%s) as missing after its assembly, refreshing it", space_path_.c_str());
  DoUpdateAll();
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
