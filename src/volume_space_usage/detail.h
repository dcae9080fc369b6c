#pragma once
// What the files of VolumeSpaceUsage share: a descriptor on a volume path and the kernel's
// usage-accounting request. Their log lines spell "%m" out as strerror(errno): the pedantic
// build refuses the GNU conversion.
#include <cstdint>
#include <string>

#include "zelo/btrfs_usage.h"

namespace ZELO::QMX::STORAGE_MANAGER::vsu {

// A descriptor opened read-only on a system path (resolved through the root); closed when the
// holder goes unless Close() closed it first.
class ReadOnlyFd {
 public:
  explicit ReadOnlyFd(const std::string& path);
  ~ReadOnlyFd();
  ReadOnlyFd(const ReadOnlyFd&) = delete;
  ReadOnlyFd& operator=(const ReadOnlyFd&) = delete;
  // False when the path did not open (logged).
  [[nodiscard]] bool Opened() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  // The result of close(2).
  int Close();

 private:
  int fd_ = -1;
};

// Sends command in args, keeping its other fields: 0, or the errno value of the failure.
[[nodiscard]] int SendCommand(int fd, zelo_btrfs_usage_args& args, uint64_t command);

// Opens path and queries the accounting state into a freshly zeroed args: 0, else the
// operation's result (0x900, or the errno value), logged.
[[nodiscard]] int QueryState(const std::string& path, ReadOnlyFd& fd, zelo_btrfs_usage_args& args);

// The status text of an accounting state; null for a state above 6.
const char* StatusText(uint64_t state);
inline bool IsEnabling(uint64_t state) {
  return state >= ZELO_USAGE_STATE_ENABLING_FIRST && state <= ZELO_USAGE_STATE_ENABLING_LAST;
}

// True when the platform reports a Btrfs file system mounted at volumePath; else false, logged.
[[nodiscard]] bool IsBtrfsVolume(const std::string& volumePath);

// True when the platform's file-system record of volumePath shows a read-only file system.
[[nodiscard]] bool IsReadOnly(const std::string& volumePath);

// True for a volume mount path of the unit's form: "/volume" and a number from 1, without
// leading zeros.
[[nodiscard]] bool IsVolumeMountPath(const std::string& path);

}  // namespace ZELO::QMX::STORAGE_MANAGER::vsu
