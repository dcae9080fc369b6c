#pragma once
// Directories for files that must survive power loss.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// fsync of a directory (a real path), so the names in it survive power loss.
inline void SyncDir(const std::string& dir) {
  int fd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Creates the directory (a real path) with mode 0755 when it is missing; a new one is made
// durable by syncing its parent. False, errno set, when it is missing and cannot be made.
[[nodiscard]] inline bool MakeDurableDir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) == 0) {
    SyncDir(dir.substr(0, dir.find_last_of('/')));
    return true;
  }
  return errno == EEXIST;
}
