// The missing-pool action file: per space UUID, a failed online reassembly and the wish that
// its arrays be left alone at assembly time.
#include <cerrno>
#include <cstring>

#include "missing_space/detail.h"
#include "util/durable_dir.h"
#include "util/json_read.h"
#include "util/log.h"
#include "zelo/json_ext.h"
#include "zelo/storage_core.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr int kActionLock = 32;
constexpr int kActionLockWait = 10;

// Sets one key of the entry of uuid, keeping every other key, under lock 32.
void WriteAction(const std::string& uuid, const char* key, const Json::Value& value) {
  if (uuid.empty()) return;
  const int lock = ZELOStorageLock(kActionLock, kActionLockWait);
  if (lock < 0) {
    ZLOG(LOG_ERR, "Failed to lock LOCK_POOL_ASSEMBLE_CONF_ACTION");
    return;
  }
  Json::Value actions(Json::objectValue);
  ReadStateFile(MissingSpace::kActionFile, Json::objectValue, actions);
  KeepUnreadableAside(MissingSpace::kActionFile, Json::objectValue);
  if (!actions[uuid].isObject()) actions[uuid] = Json::Value(Json::objectValue);
  actions[uuid][key] = value;
  if (!WriteDurableJson(zelo::SysPath(MissingSpace::kActionFile), actions))
    ZLOG(LOG_ERR, "Failed to write [%s]: %s", MissingSpace::kActionFile, std::strerror(errno));
  ZELOStorageUnLock(lock);
}

// The entry of uuid's key, null when the file, the entry or the key is not there.
Json::Value ReadAction(const std::string& uuid, const char* key) {
  Json::Value actions;
  if (ReadStateFile(MissingSpace::kActionFile, Json::objectValue, actions) != FileState::kRead) return Json::Value();
  const Json::Value* entry = JsonMember(actions, uuid.c_str());
  const Json::Value* found = entry ? JsonMember(*entry, key) : nullptr;
  return found ? *found : Json::Value();
}

}  // namespace

void MissingSpace::SetSkipOnAssemble(bool skip) { WriteAction(uuid_, "skip_assemble", skip); }

bool MissingSpace::IsSkipOnAssemble() const {
  const Json::Value skip = ReadAction(uuid_, "skip_assemble");
  return skip.isBool() && skip.asBool();
}

void MissingSpace::SetAssembledFail() const { WriteAction(uuid_, "status", "assemble_fail"); }

bool MissingSpace::IsAssembledFail() const {
  const Json::Value status = ReadAction(uuid_, "status");
  return status.isString() && status.asString() == "assemble_fail";
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
