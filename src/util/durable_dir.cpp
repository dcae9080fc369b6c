/*
 * Replaces files so that a crash leaves either the old content or the new. WriteDurableJson()
 * turns a document into text and hands it to WriteDurableFile(), which clears leftovers of dead
 * writers, fills a temporary file, renames it over the target and syncs the directory. The process
 * ID in the temporary's name ties each leftover to its writer.
 */
#include "util/durable_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string DirOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".".
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The writer named by the digits at the start of text has ended.
bool IsDeadWriter(const std::string& text) {
  const size_t digits = text.find_first_not_of("0123456789");
  const std::string pidText = text.substr(0, digits);
  // Nine digits reach at most 999999999, which fits a 32-bit pid_t and keeps std::stol from
  // throwing.
  if (pidText.empty() || pidText.size() > 9) return false;
  const pid_t pid = static_cast<pid_t>(std::stol(pidText));
  // Signal 0 only tests for existence. A process that may not be signalled fails with EPERM and so
  // counts as alive.
  return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, otherwise the loop might never end.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A failed step: the temporary goes, errno stays the step's.
bool Abandon(const std::string& temporary, int fd) {
  const int error = errno;
  if (fd >= 0) close(fd);
  unlink(temporary.c_str());
  errno = error;
  return false;
}

}  // namespace

void SyncDir(const std::string& dir) {
  int fd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool MakeDurableDir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) == 0) {
    // For "/a" the parent comes out empty, which SyncDir() reads as "/".
    SyncDir(dir.substr(0, dir.find_last_of('/')));
    return true;
  }
  return errno == EEXIST;
}

void RemoveDeadWriterFiles(const std::string& path, const char* infix) {
  const std::string dir = DirOf(path);
  const std::string prefix = path.substr(path.find_last_of('/') + 1) + infix;
  DIR* entries = opendir(dir.c_str());
  if (!entries) return;
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) == 0 && IsDeadWriter(name.substr(prefix.size()))) unlink((dir + "/" + name).c_str());
  }
  closedir(entries);
}

bool WriteDurableFile(const std::string& path, const std::string& text) {
  RemoveDeadWriterFiles(path);
  const std::string temporary = path + ".tmp." + std::to_string(getpid());
  unlink(temporary.c_str());  // this process's own, from a write that failed before its rename
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The data must reach the disk before the rename, or a power loss could leave the final name on
  // incomplete content.
  if (!WriteAll(fd, text) || fsync(fd) != 0) return Abandon(temporary, fd);
  // The descriptor is not closed a second time after a failed close, hence -1.
  if (close(fd) != 0) return Abandon(temporary, -1);
  if (rename(temporary.c_str(), path.c_str()) != 0) return Abandon(temporary, -1);
  SyncDir(DirOf(path));
  return true;
}

bool WriteDurableJson(const std::string& path, const Json::Value& document) {
  std::string text;
  try {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    text = Json::writeString(builder, document) + "\n";
  } catch (const std::exception&) {
    // An exception sets no errno, so one is supplied for callers that read it after a false
    // result.
    errno = EINVAL;
    return false;
  }
  return WriteDurableFile(path, text);
}
