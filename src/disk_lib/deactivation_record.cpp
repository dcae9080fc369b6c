/*
 * Keeps one small JSON file per drive, so that a later process can tell how far a deactivation
 * got. Take stores the process id and the current number of deactivation entries in the drive's
 * log, which makes that number a baseline and requires the call to come before the platform step.
 * Find loads the file into an object, LogEntryOwed counts the log again and compares it with the
 * baseline, and Drop deletes the file. The state lives on disk, not in memory.
 */
#include "disk_lib/deactivation_record.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "util/durable_dir.h"
#include "util/log.h"
#include "zelo/disk_log.h"
#include "zelo/json_ext.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr const char* kDevPrefix = "/dev/";
constexpr const char* kLogEvent = "disk_deactivate";

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The record's file: the drive's name in the record directory (a real path).
std::string FileOf(const std::string& drive) {
  // Cuts five characters without checking them, so the caller must pass a full device path:
  // "/dev/sda" gives the file name "sda".
  return zelo::SysPath(DeactivationRecord::kDir) + "/" + drive.substr(std::strlen(kDevPrefix));
}

// The drive's deactivation entries in its log, -1 when the log cannot be read.
int DeactivationEntries(const std::string& drive) {
  ZELO_DISK_LOG_EVENT* raw = nullptr;
  const int read = ZELODiskLogEventEnum(drive.c_str(), &raw);
  const std::unique_ptr<ZELO_DISK_LOG_EVENT, decltype(&ZELODiskLogEventFree)> events(raw, &ZELODiskLogEventFree);
  if (read < 0) {
    ZLOG_PERR(LOG_WARNING, "Failed to read the log of the disk [%s]", drive.c_str());
    return -1;
  }
  int count = 0;
  for (const ZELO_DISK_LOG_EVENT* e = events.get(); e; e = e->next) count += std::strcmp(e->event, kLogEvent) == 0;
  return count;
}

}  // namespace

bool DeactivationRecord::Take(const std::string& drive) {
  Json::Value record;
  record["pid"] = static_cast<int>(getpid());
  record["log_entries"] = DeactivationEntries(drive);
  const std::string parent = zelo::SysPath(kDir);
  // The outer directory is made before the record directory inside it, and the file comes last;
  // the first step to fail skips the rest.
  if (!MakeDurableDir(parent.substr(0, parent.find_last_of('/'))) || !MakeDurableDir(parent) ||
      !WriteDurableJson(FileOf(drive), record)) {
    ZLOG(LOG_ERR, "Failed to record the deactivation of the disk [%s], errno=%s", drive.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

std::optional<DeactivationRecord> DeactivationRecord::Find(const std::string& drive) {
  const std::string file = FileOf(drive);
  if (access(file.c_str(), F_OK) != 0) return std::nullopt;
  // A damaged record still says the deactivation began: its entry counts as owed.
  Json::Value record;
  const bool valid = zelo::fromFile(record, file) && record.isObject() && record["pid"].isInt() &&
                     record["log_entries"].isInt();
  // An unreadable record yields pid 0 and count -1, and the negative count makes LogEntryOwed
  // answer true without reading the log.
  return DeactivationRecord(drive, valid ? record["pid"].asInt() : 0, valid ? record["log_entries"].asInt() : -1);
}

std::vector<std::string> DeactivationRecord::Drives() {
  std::vector<std::string> drives;
  const std::unique_ptr<DIR, DirCloser> dir(opendir(zelo::SysPath(kDir).c_str()));
  if (!dir) return drives;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    // A write cut short leaves "<name>.tmp.<pid>", which the next write of the record removes.
    if (name != "." && name != ".." && name.find('.') == std::string::npos) drives.push_back(kDevPrefix + name);
  }
  return drives;
}

bool DeactivationRecord::LogEntryOwed() const {
  if (logEntries_ < 0) return true;
  const int now = DeactivationEntries(drive_);
  // With a stored count of 2, a log still at 2 means the entry is owed, while 3 means it was
  // written. An unreadable log counts as owed, so a doubtful case can log twice rather than not at
  // all.
  return now < 0 || now <= logEntries_;
}

void DeactivationRecord::Drop() const {
  const std::string file = FileOf(drive_);
  // A file that is already gone counts as dropped, so calling this twice does no harm.
  if (unlink(file.c_str()) != 0 && errno != ENOENT) {
    ZLOG(LOG_ERR, "Failed to remove the deactivation record of the disk [%s], errno=%s", drive_.c_str(),
         std::strerror(errno));
    return;
  }
  // The removal is a change to the directory, which is synced so that the record does not come
  // back after a power loss.
  SyncDir(zelo::SysPath(kDir));
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
