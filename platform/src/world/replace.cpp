// Whole-file replacement of the stand-in's own files: the world, the per-drive caches, key files.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "world/model.h"

namespace zelo::sim {

namespace {

// "<pid>" at the start of text names a process that has ended.
bool IsDeadWriter(const std::string& text) {
  const std::string digits = text.substr(0, text.find_first_not_of("0123456789"));
  // At most nine digits, so the value fits both long and pid_t and stol cannot throw.
  if (digits.empty() || digits.size() > 9) return false;
  const pid_t pid = static_cast<pid_t>(std::stol(digits));
  // Signal 0 only probes for the process. EPERM means it exists under another user, so only ESRCH
  // counts as dead.
  return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

// Clears what writers killed before their rename left behind. A live writer's temporary stays,
// since it may still be in use.
void RemoveDeadWritersTemporaries(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  // Without a slash, npos + 1 wraps to 0 and the whole path is the file name.
  const std::string prefix = path.substr(slash + 1) + ".tmp.";
  DIR* entries = opendir(dir.c_str());
  if (!entries) return;
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) == 0 && IsDeadWriter(name.substr(prefix.size()))) unlink((dir + "/" + name).c_str());
  }
  closedir(entries);
}

// write may take only part of the text, so the loop goes on from done; an empty text succeeds
// without a write.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The temporary lies beside the target, so rename stays on one file system and swaps it in
// atomically: a reader sees the old file or the new one, never a part. On false the target is
// unchanged.
bool ReplaceFileWhole(const std::string& path, const std::string& text) {
  RemoveDeadWritersTemporaries(path);
  const std::string tmp = path + ".tmp." + std::to_string(getpid());
  unlink(tmp.c_str());  // this process's own, from a write that failed
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, text);
  // close comes first so that the descriptor is released even after a failed write; rename is
  // reached only when both succeeded.
  if (close(fd) != 0 || !written || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace zelo::sim
