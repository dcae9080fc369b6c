// Sparse ext4 images behind the simulated volumes (see fs/image.h).
#include "fs/image.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "zelo/sysroot.h"

// Creates small ext4 images under the system root by sizing a sparse file and running mkfs.ext4 on
// it. MakeImageOfVolume passes on ext4 volumes only and drops the result. MakeExt4Image checks
// path and size before it touches the disk, then calls MakeSparseFile and RunQuietly in that
// order.
extern char** environ;

namespace zelo::sim {

namespace {

constexpr unsigned long long kMiB = 1ULL << 20;
constexpr unsigned long long kLargestImage = 8 * kMiB;

// Runs argv with its output thrown away; true when it exits 0.
bool RunQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which must outlive the spawn; the null added after
  // them marks the end of the list.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // A signal can interrupt the wait. Giving up on EINTR would leave the child unreaped and its
  // exit status unknown.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MakeSparseFile(const std::string& path, unsigned long long bytes) {
  std::error_code error;
  // The error is not examined here: when the parent directory could not be made, the open below
  // fails and reports it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool sized = ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  // close stands first so that the descriptor is released even when ftruncate failed.
  return close(fd) == 0 && sized;
}

// A path below "/dev/" that cannot climb out of it.
bool IsDevicePath(const std::string& device) {
  if (device.rfind("/dev/", 0) != 0) return false;
  // Whole components are compared, so "/dev/../etc" is refused while "/dev/a..b" passes.
  for (const auto& part : std::filesystem::path(device)) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

bool MakeExt4Image(const std::string& device, unsigned long long bytes) {
  if (!IsDevicePath(device) || bytes < kMiB) return false;
  const std::string image = SysPath(device);
  if (!MakeSparseFile(image, std::min(bytes, kLargestImage))) return false;
  if (RunQuietly({SysPath("/sbin/mkfs.ext4"), "-q", "-F", image})) return true;
  std::error_code error;
  std::filesystem::remove(image, error);
  return false;
}

void MakeImageOfVolume(const std::string& fs, const std::string& device, unsigned long long bytes) {
  if (fs == "ext4" && !device.empty()) MakeExt4Image(device, bytes);
}

}  // namespace zelo::sim
