// Detected pools: the pool file, the action file with each pool's assembly status, and the
// failed pools whose drives are still free.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "detected_pool/detected_pool.h"
#include "missing_space/detail.h"
#include "space_lib/space_lib.h"
#include "util/durable_dir.h"
#include "util/json_read.h"
#include "util/log.h"
#include "zelo/ha.h"
#include "zelo/json_ext.h"
#include "zelo/storage_core.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kActionLock = 32;
constexpr int kActionLockWait = 10;

bool ProcessAlive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// The action file's entry of the pool number, null when there is none.
const Json::Value* ActionEntry(const Json::Value& actions, int number) {
  const Json::Value* entry = JsonMember(actions, std::to_string(number).c_str());
  return entry && entry->isObject() ? entry : nullptr;
}

// The entry marks an assembly that a live process other than this one runs.
bool AssembledElsewhere(const Json::Value& entry) {
  std::string status;
  int pid = 0;
  JsonRead(entry, "status", status);
  JsonRead(entry, "pid", pid);
  return status == "assembling" && pid != getpid() && ProcessAlive(pid);
}

}  // namespace

Json::Value DetectedPool::ToJsonAllDetectedPool(const std::vector<DetectedPool>& pools) {
  Json::Value json(Json::arrayValue);
  for (const DetectedPool& pool : pools) json.append(pool.ToJson());
  return json;
}

void DetectedPool::ToFileAllDetectedPool(const std::vector<DetectedPool>& pools) {
  if (!WriteDurableJson(zelo::SysPath(kPoolFile), ToJsonAllDetectedPool(pools)))
    ZLOG(LOG_ERR, "Failed to write [%s]", kPoolFile);
}

std::vector<DetectedPool> DetectedPool::DumpDetectedPools() {
  std::vector<DetectedPool> pools;
  if (ZELOHAIsRunning() == 1) return pools;
  Json::Value file;
  if (ReadStateFile(kPoolFile, Json::arrayValue, file) != FileState::kRead) return pools;
  Json::Value actions;
  const bool actionsRead = ReadStateFile(kActionFile, Json::objectValue, actions) == FileState::kRead;
  for (const Json::Value& element : file) {
    if (!element.isObject()) continue;
    DetectedPool pool;
    pool.FromJson(element);
    if (!pool.IsValid()) {
      ZLOG(LOG_WARNING, "invalid detected pool (%s)", pool.pool_data_.reuse_id.c_str());
      continue;
    }
    if (actionsRead) pool.DecideAssembleInfo(actions);
    pools.push_back(pool);
  }
  return pools;
}

// A pool that already runs as a space of this unit is not offered for assembly.
Json::Value DetectedPool::DumpAll() {
  std::vector<DetectedPool> pools = DumpDetectedPools();
  if (pools.empty()) return ToJsonAllDetectedPool(pools);
  Space space(static_cast<unsigned int>(SPACE_REF_ALL));
  const std::set<std::string> used = Space::GetAllSpaceDiskSet(space);
  pools.erase(std::remove_if(pools.begin(), pools.end(), [&](const DetectedPool& pool) { return pool.RunsAsSpace(used); }),
              pools.end());
  return ToJsonAllDetectedPool(pools);
}

bool DetectedPool::SetAssembling(bool assembling, bool failed) {
  if (num_id_ < 1) {
    ZLOG(LOG_ERR, "detected pool without a number has no status");
    return false;
  }
  const int lock = ZELOStorageLock(kActionLock, kActionLockWait);
  if (lock < 0) {
    ZLOG(LOG_ERR, "Failed to lock LOCK_POOL_ASSEMBLE_CONF_ACTION");
    return false;
  }
  Json::Value actions(Json::objectValue);
  ReadStateFile(kActionFile, Json::objectValue, actions);
  KeepUnreadableAside(kActionFile, Json::objectValue);
  const std::string key = std::to_string(num_id_);
  const Json::Value* entry = ActionEntry(actions, num_id_);
  // Another process's running assembly owns the entry until it ends.
  if (entry && AssembledElsewhere(*entry)) {
    ZELOStorageUnLock(lock);
    return false;
  }
  if (!entry) actions[key] = Json::Value(Json::objectValue);
  Json::Value& target = actions[key];
  target["status"] = assembling ? "assembling" : failed ? "assemble_fail" : "none";
  if (assembling) {
    target["pid"] = static_cast<int>(getpid());
  } else {
    target.removeMember("pid");
  }
  if (!WriteDurableJson(zelo::SysPath(kActionFile), actions)) ZLOG(LOG_ERR, "Failed to write [%s]", kActionFile);
  assembling_ = assembling;
  assemble_failed_ = failed;
  ZELOStorageUnLock(lock);
  return true;
}

int DetectedPool::HighestNumberTaken() {
  int highest = 0;
  Json::Value actions;
  if (ReadStateFile(kActionFile, Json::objectValue, actions) != FileState::kRead) return highest;
  // Every number handed out has its entry: while the pool file lives none is given again, so a
  // stale or retried request for a pool that went never reaches a pool found after it.
  Json::Value ignored;
  const bool poolFileLives = ReadStateFile(kPoolFile, Json::arrayValue, ignored) != FileState::kAbsent;
  for (const std::string& key : actions.getMemberNames()) {
    const int number = std::atoi(key.c_str());
    const Json::Value* entry = ActionEntry(actions, number);
    if (entry && (poolFileLives || AssembledElsewhere(*entry))) highest = std::max(highest, number);
  }
  return highest;
}

void DetectedPool::DecideAssembleInfo() {
  if (num_id_ == -1) return;
  Json::Value actions;
  if (ReadStateFile(kActionFile, Json::objectValue, actions) == FileState::kRead) DecideAssembleInfo(actions);
}

void DetectedPool::DecideAssembleInfo(const Json::Value& actions) {
  if (num_id_ == -1) return;
  const Json::Value* entry = ActionEntry(actions, num_id_);
  if (!entry) return;
  std::string status;
  int pid = 0;
  JsonRead(*entry, "status", status);
  JsonRead(*entry, "pid", pid);
  // A mark whose process is gone belongs to an assembly that died: nothing runs any more.
  assembling_ = status == "assembling" && ProcessAlive(pid);
  assemble_failed_ = status == "assemble_fail";
}

bool DetectedPool::HasInUsedDriveInSpaces(const std::set<std::string>& used) const {
  for (const std::string& dev : GetAllDiskSet()) {
    if (used.count(dev)) return true;
  }
  return false;
}

bool DetectedPool::RunsAsSpace(const std::set<std::string>& used) const {
  const std::set<std::string> own = GetAllDiskSet();
  return !own.empty() && std::all_of(own.begin(), own.end(), [&](const std::string& dev) { return used.count(dev) > 0; });
}

std::set<std::string> DetectedPool::GetAllAssembleFailedPoolID() {
  std::set<std::string> ids;
  const std::vector<DetectedPool> pools = DumpDetectedPools();
  if (pools.empty()) return ids;
  Space space(static_cast<unsigned int>(SPACE_REF_ALL));
  const std::set<std::string> used = Space::GetAllSpaceDiskSet(space);
  for (const DetectedPool& pool : pools) {
    if (pool.assemble_failed_ && !pool.HasInUsedDriveInSpaces(used)) ids.insert(pool.GetDetectedPoolIDStr());
  }
  return ids;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
