// The automatic-repair switch, and the decision and start of one automatic repair.
#include "auto_repair/auto_repair.h"

#include <memory>

#include "auto_repair/detail.h"
#include "util/durable_dir.h"
#include "util/log.h"
#include "util/space_info_holder.h"
#include "zelo/json_ext.h"
#include "zelo/notify.h"
#include "zelo/qlibc.h"
#include "zelo/storage_core.h"
#include "zelo/storage_core_repair.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

using namespace auto_repair_detail;

constexpr unsigned long kEventEnabled = 0x13000122;
constexpr unsigned long kEventDisabled = 0x13000123;
constexpr const char* kRunDir = "/run/zelostorage";
constexpr int kLockWaitSeconds = 10;
constexpr int kNameBuffer = 64;
constexpr size_t kProcessNameLength = 15;

// The decisions and starts of automatic repairs, one process at a time: storage lock by file.
class DecisionLock {
 public:
  DecisionLock() {
    if (MakeDurableDir(zelo::SysPath(kRunDir))) lock_ = ZELOStorageLockByFile(AutoRepair::kLockFile, kLockWaitSeconds);
  }
  ~DecisionLock() {
    if (lock_ >= 0) (void)ZELOStorageUnLock(lock_);
  }
  DecisionLock(const DecisionLock&) = delete;
  DecisionLock& operator=(const DecisionLock&) = delete;
  [[nodiscard]] bool Held() const { return lock_ >= 0; }

 private:
  int lock_ = -1;
};

// The web-API program is still at a repair it was started for: that process is alive under the
// program's name (a process id taken again by another program does not count).
bool IsRepairProcess(const Json::Value& pid) {
  if (!pid.isInt() || pid.asInt() <= 0) return false;
  char name[kNameBuffer] = {0};
  const std::string program = AutoRepair::kWebApiProgram;
  // The kernel keeps the first 15 characters of a program's name: the process's name must be
  // the program's name cut there, not merely the start of it.
  return QLIBCProcNameGet(pid.asInt(), name, sizeof(name)) > 0 &&
         program.substr(program.rfind('/') + 1).substr(0, kProcessNameLength) == name;
}

// The repairs started whose program still runs.
Json::Value RunningRepairs() {
  Json::Value stored;
  Json::Value running(Json::objectValue);
  if (!zelo::fromFile(stored, zelo::SysPath(AutoRepair::kStartedFile)) || !stored.isObject()) return running;
  for (const std::string& key : stored.getMemberNames()) {
    if (IsRepairProcess(stored[key])) running[key] = stored[key];
  }
  return running;
}

std::string StartedKey(const _space_info_& space, const std::string& raidPath) {
  return std::string(space.uuid) + " " + raidPath;
}

void RecordStarted(const std::string& key, int pid) {
  Json::Value running = RunningRepairs();
  running[key] = pid;
  if (!WriteDurableJson(zelo::SysPath(AutoRepair::kStartedFile), running))
    ZLOG(LOG_ERR, "Failed to record the repair of %s by process %d", key.c_str(), pid);
}

}  // namespace

bool AutoRepair::IsEnabled() { return ZELOStgCoreAutoRepairIsEnabled() != 0; }

bool AutoRepair::Set(bool enable) {
  if (ZELOStgCoreAutoRepairConfigSet(enable) != 0) return false;
  ZELOLogSet1(1, 1, enable ? kEventEnabled : kEventDisabled, nullptr, nullptr, nullptr, nullptr);
  return true;
}

bool AutoRepair::CheckAndRun(const std::string& drivePath, std::string& spacePath) {
  if (drivePath.empty()) {
    ZLOG(LOG_ERR, "Bad parameter");
    return false;
  }
  if (!IsEnabled()) return false;
  // Two drives slid in at once must not both start a repair of one array: the decision and
  // the start are one step, and an array whose repair was started and still runs is left alone.
  DecisionLock lock;
  if (!lock.Held()) {
    ZLOG(LOG_ERR, "Failed to lock the automatic repair decision for %s", drivePath.c_str());
    return false;
  }
  _space_info_* found = nullptr;
  std::string raidPath;
  if (!FindRepairableMissingSpace(drivePath.c_str(), &found, raidPath)) return false;
  SpaceInfoHolder space(found, &ZELOSpaceInfoFree);
  const std::string key = StartedKey(*space, raidPath);
  const Json::Value running = RunningRepairs();
  if (running.isMember(key)) {
    ZLOG(LOG_ERR, "A repair of %s on %s already runs in process %d", space->space_path, raidPath.c_str(),
         running[key].asInt());
    return false;
  }
  int started = -1;
  const bool ok = space->ref_type == SPACE_REF_SSD_CACHE ? RunCacheRepair(space.get(), drivePath.c_str(), started)
                                                         : RunPoolRepair(space.get(), drivePath.c_str(), raidPath, started);
  if (!ok) return false;
  RecordStarted(key, started);
  spacePath = space->space_path;
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
