// The stored reclamation settings: the persistent file, its run-time copy, their checks,
// defaults and corrections, and the read-merge-write under storage lock 2048.
#include <libgen.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <cerrno>
#include <cstring>
#include <string>

#include "space_reclaim_lib/space_reclaim_lib.h"
#include "util/durable_dir.h"
#include "util/json_read.h"
#include "util/log.h"
#include "zelo/fs.h"
#include "zelo/json_ext.h"
#include "zelo/storage_core.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr const char* kTableKey = "schedule_table";
constexpr const char* kOptionKey = "run_time_option";
constexpr const char* kDelayKey = "delay_end_time";
constexpr const char* kRunAllTime = "run_all_time";
constexpr const char* kRunSettingTime = "run_setting_time";

std::string FullTable() { return std::string(ReclaimSchedule::kTableLength, '1'); }

// Reads a file (a system path) into document; false when it is missing or does not parse.
bool ReadJsonFile(const char* path, Json::Value& document) { return zelo::fromFile(document, zelo::SysPath(path)); }

// Writes document as the run-time copy only while there is none. A copy that appeared after the
// read found none may be a locked write newer than what that read saw: false, errno EEXIST.
bool CreateConfCache(const Json::Value& document) {
  // What writers of the copy killed before their link or rename left beside it.
  const std::string cache = zelo::SysPath(SpaceReclaimConfig::kConfCacheFile);
  RemoveDeadWriterFiles(cache, ".new.");
  RemoveDeadWriterFiles(cache);
  const std::string staged = std::string(SpaceReclaimConfig::kConfCacheFile) + ".new." + std::to_string(getpid());
  if (!SpaceReclaimJsonFile::WriteJsonToFile(document, staged)) return false;
  const std::string stagedPath = zelo::SysPath(staged.c_str());
  const bool created = link(stagedPath.c_str(), zelo::SysPath(SpaceReclaimConfig::kConfCacheFile).c_str()) == 0;
  const int error = errno;
  unlink(stagedPath.c_str());
  errno = error;
  return created;
}

bool IsTextPassing(const Json::Value& document, const char* key, bool (*check)(const std::string&)) {
  const Json::Value* value = JsonMember(document, key);
  return value && value->isString() && check(value->asString());
}

}  // namespace

// ---- SpaceReclaimJsonFile ----

bool SpaceReclaimJsonFile::CheckOrCreateDir(const std::string& dir) {
  if (dir.empty()) {
    ZLOG(LOG_ERR, "Invalid arguments");
    return false;
  }
  std::string created;
  if (ZELOFSMkdirP(dir.c_str(), created, 1, -1, -1, 0755) < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to create dir [%s] ", dir.c_str());
    return false;
  }
  return true;
}

bool SpaceReclaimJsonFile::WriteJsonToFile(const Json::Value& document, const std::string& path) {
  if (path.empty()) {
    ZLOG(LOG_ERR, "Invalid arguments");
    return false;
  }
  std::unique_ptr<char, decltype(&std::free)> copy(strdup(path.c_str()), &std::free);
  if (!copy) {
    ZLOG(LOG_ERR, "Failed to strdup, error=(%s)", std::strerror(errno));
    return false;
  }
  const std::string dir = dirname(copy.get());
  if (!CheckOrCreateDir(dir)) {
    ZLOG(LOG_ERR, "Failed to create dir [%s]", dir.c_str());
    return false;
  }
  // A temporary file renamed over the old one, both synced: a reader, a crash or a power loss
  // leaves the old document or the new one, never a torn file.
  if (!WriteDurableJson(zelo::SysPath(path), document)) {
    ZLOG(LOG_ERR, "Failed to write json value to file [%s], error=(%s)", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

void SpaceReclaimJsonFile::UpdateJsonValues(Json::Value& target, const Json::Value& source) {
  if (!source.isObject()) return;
  if (!target.isObject()) target = Json::Value(Json::objectValue);
  for (const std::string& name : source.getMemberNames()) target[name] = source[name];
}

bool SpaceReclaimJsonFile::WriteValues(const Json::Value& values) {
  const int id = LockConfig();
  if (id < 0) {
    ZLOG(LOG_ERR, "Failed to lock json file");
    return false;
  }
  Json::Value document;
  bool ok = ReadConfig(document);
  if (!ok) {
    ZLOG(LOG_ERR, "Failed to read config file");
  } else {
    UpdateJsonValues(document, values);
    ok = WriteConfig(document);
    if (!ok) ZLOG(LOG_ERR, "Failed to write json file");
  }
  UnlockConfig(id);
  return ok;
}

// ---- checks ----

bool SpaceReclaimConfig::CheckScheduleTableFormat(const std::string& table) {
  if (table.size() != ReclaimSchedule::kTableLength) {
    ZLOG(LOG_ERR, "Failed to check schedule table format, wrong length [%d]", static_cast<int>(table.size()));
    return false;
  }
  if (table.find_first_not_of("01") != std::string::npos) {
    ZLOG(LOG_ERR, "Failed to check shecle table foramt, only allow [%s] in tables", "01");
    return false;
  }
  return true;
}

bool SpaceReclaimConfig::CheckScheduleOption(const std::string& option) {
  if (option == kRunAllTime || option == kRunSettingTime) return true;
  // The option may come from a request: log a bounded copy.
  ZLOG(LOG_ERR, "Failed to check schedule option, unknown option [%.64s]", option.c_str());
  return false;
}

bool SpaceReclaimConfig::CheckScheduleFormat(const Json::Value& document) {
  return IsTextPassing(document, kTableKey, CheckScheduleTableFormat) &&
         IsTextPassing(document, kOptionKey, CheckScheduleOption);
}

bool SpaceReclaimConfig::CheckDelayEndTime(const Json::Value& document) {
  const Json::Value* value = JsonMember(document, kDelayKey);
  // An integer as the writer stores it; a real number (5.0) is no delay end.
  const bool integer = value && (value->type() == Json::intValue || value->type() == Json::uintValue);
  return integer && value->isInt64() && value->asInt64() >= 0;
}

bool SpaceReclaimConfig::CheckConfigFormat(const Json::Value& document) {
  if (!CheckScheduleFormat(document)) {
    ZLOG(LOG_ERR, "Wrong space reclaim schedule table.");
    return false;
  }
  if (!CheckDelayEndTime(document)) {
    ZLOG(LOG_ERR, "Wrong space reclaim delay end time.");
    return false;
  }
  return true;
}

// ---- the two files ----

bool SpaceReclaimConfig::ReadConfCache(Json::Value& document) {
  if (!ReadJsonFile(kConfCacheFile, document)) {
    ZLOG(LOG_ERR, "Failed to read conf cache, error=(%s)", std::strerror(errno));
    return false;
  }
  return true;
}

bool SpaceReclaimConfig::UpdateConfCache(const Json::Value& document) {
  if (!WriteJsonToFile(document, kConfCacheFile)) {
    ZLOG(LOG_ERR, "Failed to update conf cache");
    return false;
  }
  return true;
}

bool SpaceReclaimConfig::GenDefaultConfigFile(Json::Value& document) {
  document = Json::Value(Json::objectValue);
  document[kOptionKey] = kRunAllTime;
  document[kTableKey] = FullTable();
  document[kDelayKey] = static_cast<Json::Int64>(0);
  if (!WriteJsonToFile(document, kConfigFile)) {
    ZLOG(LOG_ERR, "Failed to init conf, error=(%s).", std::strerror(errno));
    return false;
  }
  return true;
}

bool SpaceReclaimConfig::CorrectOnDiskConfigFile(Json::Value& document) {
  if (!document.isObject()) document = Json::Value(Json::objectValue);
  if (!CheckScheduleFormat(document)) {
    ZLOG(LOG_ERR, "Wrong [%s] or [%s] format, corrected.", kTableKey, kOptionKey);
    document[kTableKey] = FullTable();
    document[kOptionKey] = kRunAllTime;
  }
  document[kDelayKey] = static_cast<Json::Int64>(0);
  if (!WriteJsonToFile(document, kConfigFile)) {
    ZLOG(LOG_ERR, "Failed to init conf, error=(%s).", std::strerror(errno));
    return false;
  }
  return true;
}

bool SpaceReclaimConfig::InitConfigFile() {
  Json::Value document;
  if (ReadJsonFile(kConfigFile, document)) {
    if (!CorrectOnDiskConfigFile(document)) {
      ZLOG(LOG_ERR, "Failed to correct on disk config file");
      return false;
    }
  } else if (!GenDefaultConfigFile(document)) {
    ZLOG(LOG_ERR, "Failed to gen default config file");
    return false;
  }
  if (!UpdateConfCache(document)) {
    ZLOG(LOG_ERR, "Failed to update conf cache.");
    return false;
  }
  return true;
}

// ---- the virtual slots ----

bool SpaceReclaimConfig::ReadConfig(Json::Value& document) {
  const bool hadCache = access(zelo::SysPath(kConfCacheFile).c_str(), F_OK) == 0;
  if (ReadConfCache(document)) {
    if (CheckConfigFormat(document)) return true;
    // A run-time copy that parses but is damaged would otherwise fail every read and every
    // write until someone rebuilt it; the persistent file still knows the settings.
    ZLOG(LOG_ERR, "Malformed conf cache, read the config file instead");
  }
  ZLOG(LOG_ERR, "Failed to read config from cache");
  if (!ReadJsonFile(kConfigFile, document)) {
    ZLOG(LOG_ERR, "Failed to read conf, error=(%s). Re-gen the config file.", std::strerror(errno));
    if (!GenDefaultConfigFile(document)) {
      ZLOG(LOG_ERR, "Failed to gen default confg file.");
      return false;
    }
  }
  // Checked before it is copied, so a damaged persistent file never becomes the run-time copy.
  if (!CheckConfigFormat(document)) {
    document = Json::Value(Json::objectValue);
    ZLOG(LOG_ERR, "Failed to check config format");
    return false;
  }
  // This read takes no lock: a copy made meanwhile is kept, and answers.
  if (!hadCache && CreateConfCache(document)) return true;
  if (!hadCache && errno == EEXIST) {
    Json::Value current;
    if (ReadConfCache(current) && CheckConfigFormat(current)) {
      document = current;
      return true;
    }
  }
  if (heldLock_ < 0) return RebuildConfCacheLocked(document);
  if (!UpdateConfCache(document)) {
    ZLOG(LOG_ERR, "Failed to update conf cache");
    return false;
  }
  return true;
}

// A locked write may have replaced both files since this read found the copy damaged: what the
// files hold under the lock answers, and only a copy still damaged is replaced.
bool SpaceReclaimConfig::RebuildConfCacheLocked(Json::Value& document) {
  const int id = LockConfig();
  if (id < 0) return true;  // answered from the persistent file; the next write rebuilds the copy
  Json::Value current;
  bool written = true;
  if (ReadJsonFile(kConfCacheFile, current) && CheckConfigFormat(current)) {
    document = current;
  } else {
    if (ReadJsonFile(kConfigFile, current) && CheckConfigFormat(current)) document = current;
    written = UpdateConfCache(document);
    if (!written) ZLOG(LOG_ERR, "Failed to update conf cache");
  }
  UnlockConfig(id);
  return written;
}

bool SpaceReclaimConfig::WriteConfig(Json::Value& document) {
  if (!UpdateConfCache(document)) {
    ZLOG(LOG_ERR, "Failed to update conf cache");
    return false;
  }
  if (!writePersistent_) return true;
  if (!WriteJsonToFile(document, kConfigFile)) {
    ZLOG(LOG_ERR, "Failed to write conf to file [%s], error=(%s).", kConfigFile, std::strerror(errno));
    return false;
  }
  return true;
}

int SpaceReclaimConfig::LockConfig() {
  const int id = ZELOStorageLock(kConfigLock, kConfigLockWait);
  if (id < 0) ZLOG(LOG_ERR, "Failed to get space reclaim schedule config lock");
  heldLock_ = id;
  return id;
}

void SpaceReclaimConfig::UnlockConfig(int id) {
  (void)ZELOStorageUnLock(id);
  heldLock_ = -1;
}

// ---- getters and setters ----

bool SpaceReclaimConfig::GetConfig(Json::Value& document) {
  if (!ReadConfig(document)) {
    ZLOG(LOG_ERR, "Failed to read config");
    return false;
  }
  return true;
}

bool SpaceReclaimConfig::GetSchedule(std::string& table, std::string& option) {
  Json::Value document;
  if (!GetConfig(document)) {
    ZLOG(LOG_ERR, "Failed to get config");
    return false;
  }
  table = document[kTableKey].asString();  // GetConfig checked both are texts
  option = document[kOptionKey].asString();
  return true;
}

bool SpaceReclaimConfig::GetDelayEndTime(long long& time) {
  Json::Value document;
  if (!GetConfig(document)) {
    ZLOG(LOG_ERR, "Failed to get config");
    return false;
  }
  time = document[kDelayKey].asInt64();  // checked an integer of 0 or more
  return true;
}

bool SpaceReclaimConfig::SetSchedule(const std::string& table, const std::string& option) {
  if (!CheckScheduleTableFormat(table) || !CheckScheduleOption(option)) {
    ZLOG(LOG_ERR, "Invalid argument");
    return false;
  }
  Json::Value values(Json::objectValue);
  values[kOptionKey] = option;
  values[kTableKey] = option == kRunAllTime ? FullTable() : table;
  writePersistent_ = true;
  if (!WriteValues(values)) {
    ZLOG(LOG_ERR, "Failed to set [%s]", kTableKey);
    return false;
  }
  return true;
}

bool SpaceReclaimConfig::SetDelayEndTime(long long time) {
  if (time < 0) {
    ZLOG(LOG_ERR, "Invalid argument");
    return false;
  }
  Json::Value values(Json::objectValue);
  values[kDelayKey] = static_cast<Json::Int64>(time);
  writePersistent_ = false;
  if (!WriteValues(values)) {
    ZLOG(LOG_ERR, "Failed to writeValues");
    ZLOG(LOG_ERR, "Failted to set [%s] to conf", kDelayKey);
    return false;
  }
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
