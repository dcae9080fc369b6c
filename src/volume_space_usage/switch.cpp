// VolumeSpaceUsage: switching the accounting on and off, and the children that follow it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "util/log.h"
#include "volume_space_usage/volume_space_usage.h"
#include "volume_space_usage/detail.h"
#include "zelo/api_socket.h"
#include "zelo/clock.h"
#include "zelo/qlibc.h"
#include "zelo/sysroot.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr char kSubvolumeLister[] = "/sbin/btrfs";
constexpr size_t kMaxListingLine = 8192;
constexpr unsigned kPollSeconds = 3;
// The progress child gives up on a rescan that shows no progress for this long, or that has
// not ended after the second bound: the kernel may never leave "enabling".
constexpr time_t kStallSeconds = 30 * 60;
constexpr time_t kMaxEnablingSeconds = 48 * 60 * 60;

// The checks enable and disable share: a mounted Btrfs volume at a mount path of the unit.
int CheckVolume(const std::string& volumePath) {
  if (volumePath.empty()) {
    ZLOG(LOG_ERR, "Empty volume path.");
    return VSU_ERR_EMPTY_PATH;
  }
  // The path reaches a program's arguments and the children: only a volume's mount path.
  if (!vsu::IsVolumeMountPath(volumePath)) {
    ZLOG(LOG_ERR, "Not a volume mount path. path: %s", volumePath.c_str());
    return EINVAL;
  }
  return vsu::IsBtrfsVolume(volumePath) ? 0 : EINVAL;
}

// The path of one line "ID <n> gen <n> top level <n> path <path>" of the subvolume listing;
// false for any other line.
bool ListedPath(const std::string& line, std::string& path) {
  static const char* const kWords[] = {"ID ", " gen ", " top level ", " path "};
  size_t at = 0;
  for (const char* word : kWords) {
    const size_t length = std::strlen(word);
    if (line.compare(at, length, word) != 0) return false;
    at += length;
    if (word == kWords[3]) break;
    const size_t digits = line.find_first_not_of("0123456789", at);
    if (digits == at || digits == std::string::npos) return false;
    at = digits;
  }
  path = line.substr(at);
  return !path.empty();
}

// Reads one line of the stream (without its newline) into line; false at the end. A line
// longer than kMaxListingLine is read whole but comes back empty.
bool ReadLine(FILE* stream, std::string& line) {
  line.clear();
  char piece[1024];
  bool read = false, tooLong = false;
  while (std::fgets(piece, sizeof(piece), stream)) {
    read = true;
    const size_t length = std::strlen(piece);
    const bool ends = length > 0 && piece[length - 1] == '\n';
    if (!tooLong) line.append(piece, ends ? length - 1 : length);
    if (line.size() > kMaxListingLine) {
      tooLong = true;
      line.clear();
    }
    if (ends) break;
  }
  return read;
}

// Types every subvolume the volume has now, as the category tables of version 1 say.
int TypeExistingSubvolumes(const std::string& volumePath) {
  std::set<std::string> names;
  if (const int result = VolumeSpaceUsage::getShareNameSet(volumePath, names)) {
    ZLOG(LOG_ERR, "Failed to get share names. volume: %s", volumePath.c_str());
    return result;
  }
  const std::string listed = zelo::SysPath(volumePath);
  FILE* listing = QLIBCPopen("r", kSubvolumeLister, "subvolume", "list", listed.c_str(), nullptr);
  if (!listing) {
    ZLOG(LOG_ERR, "Failed to do [%s subvolume list %s], err=%s", kSubvolumeLister, volumePath.c_str(),
         std::strerror(errno));
    return VSU_ERR_LIST;
  }
  for (std::string line, path; ReadLine(listing, line);) {
    if (!ListedPath(line, path)) continue;
    VsuCategory category = VSU_CATEGORY_OTHERS;
    const int type = VolumeSpaceUsage::getTypeNum(1, path, names, category);
    if (type == 0) continue;
    if (const int result = VolumeSpaceUsage::setSubvolType(volumePath + "/" + path, type)) {
      ZLOG(LOG_ERR, "Failed to set subvolume space usage type. path=%s, ret: %d", path.c_str(), result);
    }
  }
  if (const int status = QLIBCPclose(listing)) {
    ZLOG(LOG_ERR, "%s subvolume list %s ended with %d", kSubvolumeLister, volumePath.c_str(), status);
  }
  return 0;
}

// What enabling does once the kernel has turned the accounting on: types the subvolumes (those
// that exist unless the volume is new, and the volume root), marks the volume's version and
// starts the rescan in args. 0, or the result of the step that failed.
int TypeAndRescan(const std::string& volumePath, int fd, zelo_btrfs_usage_args& args, bool isNewVolume) {
  // A volume just created has no subvolumes to type yet.
  if (!isNewVolume) {
    if (const int result = TypeExistingSubvolumes(volumePath)) return result;
  }
  const int rootType = VolumeSpaceUsage::VsuCategory2TypeNum.at(1).at(VSU_CATEGORY_OTHERS);
  if (const int result = VolumeSpaceUsage::setSubvolType(volumePath, rootType)) {
    ZLOG(LOG_ERR, "Failed to set subvolume space usage type. path=%s, ret: %d", volumePath.c_str(), result);
  }
  if (const int result = VolumeSpaceUsage::setVsuVersion(volumePath, 1)) {
    ZLOG(LOG_ERR, "Failed to set VSU version. path: %s, version: %d", volumePath.c_str(), 1);
    return result;
  }
  if (const int error = vsu::SendCommand(fd, args, ZELO_USAGE_CMD_RESCAN)) {
    ZLOG(LOG_ERR, "Failed to start rescanning volume zelo space. path=%s, ret: %d, err=%s", volumePath.c_str(), error,
         std::strerror(error));
    return error;
  }
  return 0;
}

// Turns the accounting back off after a failed enabling. Otherwise the volume would stay
// "enabling" with no rescan or child to end it, and every later enable would be refused as busy.
// Sent here, not from a child: the failure may have been that no child could be had.
void UndoEnable(const std::string& volumePath, int fd, zelo_btrfs_usage_args& args) {
  if (const int error = vsu::SendCommand(fd, args, ZELO_USAGE_CMD_DISABLE)) {
    ZLOG(LOG_ERR, "Failed to disable zelo space. path=%s, ret: %d, err=%s", volumePath.c_str(), error,
         std::strerror(error));
  }
}

// The exit status of a child that stops with result (nobody reads it; never 0 for a failure).
[[noreturn]] void EndChild(int result) { _exit(result == 0 ? 0 : (result & 0xFF ? result & 0xFF : 1)); }

// In a child just forked: a session of its own, so that no terminal or process group of the
// caller's reaches it, and standard streams of its own, so that it does not hold the caller's
// output open (a web server would wait on it until the rescan ends). "/dev/null" is the
// kernel's device, the same under any system root.
void DetachChild() {
  setsid();
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, stream);
  close(null);
}

}  // namespace

int VolumeSpaceUsage::enableSpaceUsage(bool isNewVolume) {
  if (const int result = CheckVolume(volumePath_)) return result;
  vsu::ReadOnlyFd fd(volumePath_);
  zelo_btrfs_usage_args args;
  if (const int result = vsu::QueryState(volumePath_, fd, args)) return result;
  if (vsu::IsEnabling(args.state)) {
    ZLOG(LOG_ERR, "Volume space usage is already enabling. path=%s, state: %d", volumePath_.c_str(),
         static_cast<int>(args.state));
    return VSU_ERR_BUSY;
  }
  if (args.state == ZELO_USAGE_STATE_ENABLED) return 0;
  if (args.state == ZELO_USAGE_STATE_DISABLING) {
    ZLOG(LOG_ERR, "Volume space usage is disabling. path=%s, state: %d", volumePath_.c_str(),
         static_cast<int>(args.state));
    return VSU_ERR_BUSY;
  }
  if (args.state != ZELO_USAGE_STATE_DISABLED) {
    ZLOG(LOG_ERR, "Unknown space usage status: %llu", static_cast<unsigned long long>(args.state));
    return VSU_ERR_INTERNAL;
  }
  std::memset(&args, 0, sizeof(args));
  if (const int error = vsu::SendCommand(fd.Get(), args, ZELO_USAGE_CMD_ENABLE)) {
    ZLOG(LOG_ERR, "Failed to enable volume zelo space. path=%s, ret: %d, err=%s", volumePath_.c_str(), error,
         std::strerror(error));
    return error;
  }
  int result = TypeAndRescan(volumePath_, fd.Get(), args, isNewVolume);
  // Forked twice by the platform: the child is never the caller's, so never its zombie.
  const int child = result == 0 ? QLIBCProcForkChildNoWait() : -1;
  if (result == 0 && child < 0) {
    ZLOG(LOG_ERR, "Failed to fork child process");
    result = VSU_ERR_FORK;
  }
  if (result != 0) {
    UndoEnable(volumePath_, fd.Get(), args);
    return result;
  }
  if (child > 0) return 0;
  fd.Close();
  DetachChild();
  reportProgress();
}

void VolumeSpaceUsage::reportProgress() {
  const time_t started = zelo::Now();
  time_t lastMove = started;
  unsigned long long lastDone = 0;
  std::string lastStatus;
  for (;;) {
    if (const int result = getSpaceUsage()) {
      ZLOG(LOG_ERR, "Failed to get space usage. volume: %s", volumePath_.c_str());
      EndChild(result);
    }
    ZELO::APISocket::Emit("ZELO.Storage.CGI.Volume", 1, "get_space_usage", "_@client", toJson());
    zelo::Sleep(kPollSeconds);
    if (status_ != "enabling" || errorCode_ != 0) break;
    const time_t now = zelo::Now();
    if (progressDone_ != lastDone || status_ != lastStatus) {
      lastDone = progressDone_;
      lastStatus = status_;
      lastMove = now;
    }
    if (now - lastMove >= kStallSeconds || now - started >= kMaxEnablingSeconds) {
      ZLOG(LOG_ERR,
           "Volume space usage is still enabling after %lld seconds, %lld without progress; stop following it. path=%s",
           static_cast<long long>(now - started), static_cast<long long>(now - lastMove), volumePath_.c_str());
      errorCode_ = ETIMEDOUT;
      break;
    }
  }
  if (errorCode_ != 0) {
    const char* tag = errorCode_ == ENOSPC ? "usage_detail_notify_out_of_space" : "usage_detail_notify_internal_error";
    if (sendNotification(tag, volumePath_) != 0) {
      ZLOG(LOG_ERR, "Failed to send a nitification. volume: %s, err: %d (%s)", volumePath_.c_str(), errorCode_,
           std::strerror(errorCode_));
    }
  }
  EndChild(0);
}

int VolumeSpaceUsage::disableSpaceUsage() {
  if (const int result = CheckVolume(volumePath_)) return result;
  zelo_btrfs_usage_args args;
  {
    vsu::ReadOnlyFd fd(volumePath_);
    if (const int result = vsu::QueryState(volumePath_, fd, args)) return result;
    if (fd.Close() != 0) {
      ZLOG(LOG_ERR, "Failed to close file. path=%s, err=%s", volumePath_.c_str(), std::strerror(errno));
      return VSU_ERR_CLOSE;
    }
  }
  if (args.state == ZELO_USAGE_STATE_DISABLED) return 0;
  if (args.state == ZELO_USAGE_STATE_DISABLING) {
    ZLOG(LOG_ERR, "Volume space usage is already disabling. path=%s, state: %llu", volumePath_.c_str(),
         static_cast<unsigned long long>(args.state));
    return VSU_ERR_BUSY;
  }
  if (args.state > ZELO_USAGE_STATE_DISABLING) {
    ZLOG(LOG_ERR, "Unknown space usage status: %llu", static_cast<unsigned long long>(args.state));
    return VSU_ERR_INTERNAL;
  }
  // The child's command would be refused, and nobody would learn of it: the caller would be
  // told that the accounting goes off when it stays on.
  if (vsu::IsReadOnly(volumePath_)) {
    ZLOG(LOG_ERR, "Failed to disable zelo space of a read-only volume. path=%s", volumePath_.c_str());
    return EROFS;
  }
  const int child = QLIBCProcForkChildNoWait();
  if (child < 0) {
    ZLOG(LOG_ERR, "Failed to fork child process");
    return VSU_ERR_FORK;
  }
  if (child > 0) return 0;
  DetachChild();
  vsu::ReadOnlyFd fd(volumePath_);
  if (!fd.Opened()) EndChild(VSU_ERR_OPEN);
  if (const int error = vsu::SendCommand(fd.Get(), args, ZELO_USAGE_CMD_DISABLE)) {
    ZLOG(LOG_ERR, "Failed to disable zelo space. path=%s, ret: %d, err=%s", volumePath_.c_str(), error,
         std::strerror(error));
    EndChild(error);
  }
  fd.Close();
  EndChild(0);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
