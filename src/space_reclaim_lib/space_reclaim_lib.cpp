// Space reclamation: the run state, the cleaner switch of every Btrfs volume, the schedule and
// the delay, and the signals to the volume daemon.
#include "space_reclaim_lib/space_reclaim_lib.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "space_lib/space_lib.h"
#include "util/log.h"
#include "util/request_value.h"
#include "zelo/btrfs.h"
#include "zelo/clock.h"
#include "zelo/fs.h"
#include "zelo/qlibc.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

// Applies the stored settings to the cleaner of each Btrfs volume and reports the resulting state.
// Switch access walks the volumes, derives a sysfs file from each file-system UUID and reads or
// writes 1 or 0 there. GetStatus combines the switches, the clock, the settings and the count of
// deleted subvolumes. SetSchedule and Delay store first and then signal the daemon, while
// CancelDelay stores and then sets the switches itself. Nothing is kept in memory between calls,
// so each call reads the settings and the kernel afresh.
constexpr int kSwitchPathSize = 4096;
// Holds the 36 characters of a UUID and the terminator.
constexpr int kUuidBufferSize = 40;
constexpr int kRemainListCapacity = 512;

struct FileCloser {
  // unique_ptr does not call this for a null pointer. The result of fclose is dropped, so a writer
  // has to flush and check before the stream goes out of scope.
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A Btrfs file-system UUID as the kernel names its sysfs directory: 8-4-4-4-12 hexadecimal
// digits. Nothing else may become a path component under "/sys/fs/btrfs".
bool IsFsUuid(const char* text) {
  static constexpr char kForm[] = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
  // sizeof counts the terminator, so there are 37 rounds: a longer text fails at index 36, and a
  // shorter one fails at its own terminator before anything behind it is read.
  for (size_t i = 0; i < sizeof(kForm); ++i) {
    const char c = text[i];
    if (kForm[i] == '\0') return c == '\0';
    if (kForm[i] == '-' ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return false;
}

const char* OnText(bool on) { return on ? "enable" : "disable"; }

}  // namespace

// ---- volumes ----

bool SpaceReclaim::IsBtrfs(const std::string& volumePath) { return ZELOGetFSType(volumePath.c_str(), 0) == FS_TYPE_BTRFS; }

bool SpaceReclaim::WalkVolumes(const std::function<bool(const std::string&)>& visit) {
  Space space(SPACE_REF_VOLUME);
  // Otherwise a unit whose volumes could not be listed would read as one without any.
  bool walked = !space.IsEnumFailed();
  // The walk goes on after a failed listing: volumes that were found are still visited, and the
  // false result tells the caller that the set may be incomplete.
  if (!walked) ZLOG(LOG_ERR, "Failed to list volumes");
  for (space.GoBegin(SPACE_REF_VOLUME); space.GoCur(); space.GoNext()) {
    std::string path;
    if (!space.GetReferencePath(path)) {
      ZLOG(LOG_ERR, "Failed to get volume path");
      walked = false;
      continue;
    }
    // A stop asked for by visit is not a failure and leaves walked as it is.
    if (!visit(path)) break;
  }
  return walked;
}

bool SpaceReclaim::GetNumSubvolumeRemain(const std::string& volumePath, int& count) {
  if (!IsBtrfs(volumePath)) return false;
  SzListHolder list = HoldSzList(QLIBCSzListAlloc(kRemainListCapacity));
  if (!list) {
    ZLOG_PERR(LOG_ERR, "Failed to allocate list");
    return false;
  }
  // The holder gives up ownership during the call, since it would otherwise keep an address that
  // may no longer be valid. It takes the list back before the result is checked, so the error path
  // frees it too.
  QLIBSZLIST* raw = list.release();
  const int listed = ZELOBtrfsListSubvolEx(volumePath.c_str(), 0, BTRFS_SUBVOL_DELETED | BTRFS_SUBVOL_UNCLEANED, &raw);
  list.reset(raw);  // the call may have moved the list
  if (listed < 0) {
    ZLOG_PERR(LOG_ERR, "Failed to get deleted subvolume list");
    return false;
  }
  count = QLIBCSzListCount(list.get());
  return true;
}

void SpaceReclaim::GetNumSubvolumeRemainAll(int& total) {
  total = 0;
  (void)WalkVolumes([&](const std::string& path) {
    int count = 0;
    // A volume that is not Btrfs or cannot be listed adds nothing, and the caller is not told; the
    // total covers only the volumes that could be counted.
    if (GetNumSubvolumeRemain(path, count)) total += count;
    return true;
  });
}

// ---- cleaner switches ----

bool SpaceReclaim::GetSnapshotCleanerSwitchPath(const char* volumePath, char* buffer, unsigned long size) {
  if (!volumePath || !buffer) {
    ZLOG(LOG_ERR, "Invalid arguments");
    return false;
  }
  char uuid[kUuidBufferSize] = {};
  if (ZELOFSGetBTRFSUuid(volumePath, uuid, kUuidBufferSize) < 0) {
    ZLOG(LOG_ERR, "Failed to get btrfs uuid of volume [%s], [0x%04X %s:%d]", volumePath, ZLOG_PERR_ARGS);
    return false;
  }
  // Ends the text inside the buffer whatever the call wrote, because IsFsUuid and the log read it
  // as a string.
  uuid[kUuidBufferSize - 1] = '\0';
  if (!IsFsUuid(uuid)) {
    ZLOG(LOG_ERR, "Unexpected btrfs uuid [%.40s] of volume [%s]", uuid, volumePath);
    return false;
  }
  const int written = std::snprintf(buffer, size, "/sys/fs/btrfs/%s/snapshot_cleaner", uuid);
  if (written < 0) {
    ZLOG(LOG_ERR, "Failed to get btrfs snapshot_cleaner path of volume [%s], error=(%s)", volumePath, std::strerror(errno));
    return false;
  }
  // snprintf returns the length without the terminator, so a result equal to size is already cut.
  // The path takes 14 + 36 + 17 = 67 characters and needs a buffer of at least 68.
  if (static_cast<unsigned long>(written) >= size) {
    ZLOG(LOG_ERR, "Failed to get btrfs snapshot_cleaner path, path truncated. write size [%d], buffer size [%zu]",
         written, static_cast<size_t>(size));
    return false;
  }
  return true;
}

bool SpaceReclaim::SetBtrfsSnapshotCleanerSwitch(bool on, const std::string& volumePath) {
  char path[kSwitchPathSize] = {};
  if (!GetSnapshotCleanerSwitchPath(volumePath.c_str(), path, sizeof(path))) {
    ZLOG(LOG_ERR, "Failed to get snapshot cleaner switch path");
    return false;
  }
  // A kernel switch is never created: a volume without one has no cleaner to switch.
  const int fd = open(zelo::SysPath(path).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  // Once fdopen succeeds the stream owns the descriptor and closes it. Only if fdopen fails is it
  // closed by hand below, after the message has used errno.
  File file(fd >= 0 ? fdopen(fd, "w") : nullptr);
  if (!file) {
    ZLOG(LOG_ERR, "Failed to open file [%s], error=(%s)", path, std::strerror(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  const char* text = on ? "1" : "0";
  // fputs may only fill the stream's buffer; fflush hands the text to the kernel, so a write the
  // switch refuses is noticed here.
  if (std::fputs(text, file.get()) < 0 || std::fflush(file.get()) != 0) {
    ZLOG(LOG_ERR, "Failed to write [%s] to file [%s], error=(%s)", text, path, std::strerror(errno));
    return false;
  }
  return true;
}

bool SpaceReclaim::GetBtrfsSnapshotCleanerSwitch(const std::string& volumePath, bool& on) {
  char path[kSwitchPathSize] = {};
  if (!GetSnapshotCleanerSwitchPath(volumePath.c_str(), path, sizeof(path))) {
    ZLOG(LOG_ERR, "Failed to get snapshot cleaner switch path");
    return false;
  }
  File file(std::fopen(zelo::SysPath(path).c_str(), "re"));
  if (!file) {
    ZLOG(LOG_ERR, "Failed to open file [%s], error=(%s)", path, std::strerror(errno));
    return false;
  }
  char line[10] = {};
  if (QLIBCFgets(line, sizeof(line), file.get()) < 0) {
    ZLOG(LOG_ERR, "Failed to read file [%s], error=(%s) [0x%04X %s:%d]", path, std::strerror(errno), ZLOG_PERR_ARGS);
    return false;
  }
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  on = text == "1";
  // Any other text is logged and counts as off, and the read still succeeds.
  if (!on && text != "0") ZLOG(LOG_ERR, "Unexpected format of switch file");
  return true;
}

bool SpaceReclaim::GetReclaimSwitch(bool& on) {
  // A unit without Btrfs volumes therefore reads as off.
  on = false;
  bool failed = false;
  const bool walked = WalkVolumes([&](const std::string& path) {
    if (!IsBtrfs(path)) return true;
    if (!GetBtrfsSnapshotCleanerSwitch(path, on)) {
      ZLOG(LOG_ERR, "Failed to get btrfs cleaner status on volume [%s]", path.c_str());
      failed = true;
      return true;
    }
    // One cleaner that is on settles the answer, so the walk ends there. A volume that could not
    // be read does not end it, so on can be true although the result is false.
    return !on;
  });
  return walked && !failed;
}

bool SpaceReclaim::SetReclaimSwitch(bool on, bool force, int& reason) {
  if (!force) {
    const time_t now = zelo::Now();
    if (now == static_cast<time_t>(-1)) {
      ZLOG(LOG_ERR, "Failed to get current time, errno=(%s)", std::strerror(errno));
      return false;
    }
    bool runnable = false;
    int code = RECLAIM_REASON_NONE;
    if (!GetRunnable(static_cast<long>(now), runnable, code)) {
      ZLOG(LOG_ERR, "Failed to check runnable");
      return false;
    }
    // This works both ways: switching on is refused in a closed hour or during a delay, and
    // switching off is refused in an open hour. Only this refusal writes reason; the other
    // failures leave the caller's value.
    if (runnable != on) {
      ZLOG(LOG_ERR, "Can't [%s] btrfs-cleaner, reason [%s]", OnText(on), ReclaimSchedule::GetReasonString(code).c_str());
      reason = RECLAIM_REASON_CONFLICT;
      return false;
    }
  }
  bool failed = false;
  // One volume's failure does not stop the rest, so after a false result from here some cleaners
  // may already have been switched.
  const bool walked = WalkVolumes([&](const std::string& path) {
    if (IsBtrfs(path) && !SetBtrfsSnapshotCleanerSwitch(on, path)) {
      ZLOG(LOG_ERR, "Failed to set [%s] to btrfs cleaner on volume [%s]", OnText(on), path.c_str());
      failed = true;
    }
    return true;
  });
  return walked && !failed;
}

// ---- run state ----

bool SpaceReclaim::GetRunnable(long now, bool& runnable, int& reason) {
  Json::Value document;
  if (!SpaceReclaimConfig().GetConfig(document)) {
    ZLOG(LOG_ERR, "Failed to get config");
    return false;
  }
  if (!ReclaimSchedule(document, now).GetCurrentRunnable(runnable, reason)) {
    ZLOG(LOG_ERR, "Failed to get runnable.");
    return false;
  }
  return true;
}

void SpaceReclaim::DecideRunState(int remaining, long long delayEndTime, long now, bool cleanerOn, std::string& state) {
  // The order matters: with nothing left to remove the state is idle even during a delay. With 5
  // remaining and an end of 1000, moment 900 gives delay, while moment 1000 gives running or pause
  // as the switch says.
  if (remaining <= 0) {
    state = "idle";
  } else if (delayEndTime >= 0 && static_cast<long long>(now) < delayEndTime) {
    state = "delay";
  } else {
    state = cleanerOn ? "running" : "pause";
  }
}

bool SpaceReclaim::GetStatus(Json::Value& status) {
  bool cleanerOn = false;
  // Not fatal: cleanerOn stays false unless some cleaner was read as on, and the state is worked
  // out from that.
  if (!GetReclaimSwitch(cleanerOn)) ZLOG(LOG_ERR, "Failed to get snapshot cleaner status, continued");
  const time_t now = zelo::Now();
  if (now == static_cast<time_t>(-1)) {
    ZLOG(LOG_ERR, "Failed to get current time, error=(%s)", std::strerror(errno));
    return false;
  }
  Json::Value document;
  if (!SpaceReclaimConfig().GetConfig(document)) {
    ZLOG(LOG_ERR, "Failed to get config");
    return false;
  }
  const long long delayEndTime = document["delay_end_time"].asInt64();  // GetConfig checked it
  int remaining = 0;
  GetNumSubvolumeRemainAll(remaining);
  std::string state;
  DecideRunState(remaining, delayEndTime, static_cast<long>(now), cleanerOn, state);
  status["state"] = state;
  status["num_subvolume_remain"] = remaining;
  // The end is reported only in the delay state. A stored delay with nothing remaining gives idle
  // and 0.
  status["delay_end_time"] = static_cast<Json::Int64>(delayEndTime > 0 && state == "delay" ? delayEndTime : 0);
  return true;
}

bool SpaceReclaim::GetState(std::string& state) {
  Json::Value status(Json::objectValue);
  if (!GetStatus(status)) {
    ZLOG(LOG_ERR, "Failed to get status");
    return false;
  }
  state = status["state"].asString();
  return true;
}

// ---- schedule and delay ----

bool SpaceReclaim::SetSchedule(const std::string& table, const std::string& option) {
  if (!SpaceReclaimConfig().SetSchedule(table, option)) {
    ZLOG(LOG_ERR, "Failed to set schedule");
    return false;
  }
  ZLOG(LOG_ERR, "Set schedule table to [%s], option [%s]", table.c_str(), option.c_str());
  // Signalled only after the settings are stored, so the daemon cannot be told of a change that is
  // not there yet. If this fails, the new schedule stays stored.
  if (!SendSignalToDaemon(SIGUSR1)) {
    ZLOG(LOG_ERR, "Failed to send signal to daemon");
    return false;
  }
  return true;
}

bool SpaceReclaim::Delay(int seconds) {
  if (seconds < 0) {
    ZLOG(LOG_ERR, "Invalid arguments");
    return false;
  }
  const time_t now = zelo::Now();
  if (now == static_cast<time_t>(-1)) {
    ZLOG(LOG_ERR, "Failed to get current time, error=(%s)", std::strerror(errno));
    return false;
  }
  // Counted from now and not from the end of an earlier delay: 3600 seconds set at 1000 and again
  // at 2000 end at 5600. Zero seconds gives a delay that is already over.
  const long long end = static_cast<long long>(now) + seconds;
  if (!SpaceReclaimConfig().SetDelayEndTime(end)) {
    ZLOG(LOG_ERR, "Failed to set delay time");
    return false;
  }
  ZLOG(LOG_ERR, "Delay space reclaim [%d] seconds, until [%lld]", seconds, end);
  if (!SendSignalToDaemon(SIGUSR1)) {
    ZLOG(LOG_ERR, "Failed to send signal to daemon");
    return false;
  }
  return true;
}

bool SpaceReclaim::CancelDelay() {
  const time_t now = zelo::Now();
  if (now == static_cast<time_t>(-1)) {
    ZLOG(LOG_ERR, "Failed to get current time, error=(%s)", std::strerror(errno));
    return false;
  }
  // Must come before GetRunnable, which reads the stored settings again and would still find the
  // delay. The clock was read earlier, so a clock failure leaves the delay in place.
  if (!SpaceReclaimConfig().SetDelayEndTime(0)) {
    ZLOG(LOG_ERR, "Failed to set delay time");
    return false;
  }
  bool runnable = false;
  int code = RECLAIM_REASON_NONE;
  if (!GetRunnable(static_cast<long>(now), runnable, code)) {
    ZLOG(LOG_ERR, "Failed to get runnable");
    return false;
  }
  // Without force the schedule is evaluated a second time at a newer moment, so an hour that
  // changes in between can end in a conflict. The delay is already cleared by then.
  if (!SetReclaimSwitch(runnable, false, code)) {
    ZLOG(LOG_ERR, "Failed to enable/disable reclaim task, reason %s", ReclaimSchedule::GetReasonString(code).c_str());
    return false;
  }
  ZLOG(LOG_ERR, "Space Reclaim cancel delay");
  return true;
}

// ---- the volume daemon ----

bool SpaceReclaim::SendSignalToDaemon(int signal) {
  const int pid = QLIBCReadPidFile(kDaemonPidFile);
  // 0 and -1 would signal whole process groups, 1 is init: none of them is ever the daemon.
  if (pid <= 1) {
    ZLOG(LOG_ERR, "Failed to read pid file [%s], return pid [%d], error=(%s)", kDaemonPidFile, pid, std::strerror(errno));
    return false;
  }
  QLIBCPROC* raw = nullptr;
  const int got = QLIBCProcGetByPid(pid, &raw);
  // Takes the record before the result is checked, so every return below frees it.
  std::unique_ptr<QLIBCPROC, decltype(&QLIBCProcFree)> record(raw, &QLIBCProcFree);
  if (got != 0 || !record) {
    ZLOG_PERR(LOG_ERR, "Failed to get proc status of pid [%d]", pid);
    return false;
  }
  // A pid file can outlive its process and the number can be used again, so the name must match
  // before anything is signalled. The comparison is bounded by the size of the name field and does
  // not read past it.
  if (std::strncmp(record->name, kDaemonName, sizeof(record->name)) != 0) {
    ZLOG(LOG_ERR, "Pid [%d] proc name [%.16s] is not daemon name [%s]", pid, record->name, kDaemonName);
    return false;
  }
  if (kill(pid, signal) < 0) {
    ZLOG(LOG_ERR, "Failed to send signal [%s] to pid [%d]", strsignal(signal), pid);
    return false;
  }
  return true;
}

bool SpaceReclaim::CheckNumSubvolumeRemain() {
  // True means only that the signal was sent; no count comes back from here.
  if (!SendSignalToDaemon(SIGUSR2)) {
    ZLOG(LOG_ERR, "Failed to send signal to daemon(%d)", SIGUSR2);
    return false;
  }
  return true;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
