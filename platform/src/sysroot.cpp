#include "zelo/sysroot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zelo {

namespace {

const char* RootVariable() {
  const char* root = std::getenv("ZELO_ROOT");
  return root && *root ? root : nullptr;
}

// write(2) and _exit: this may run in a forked child or on an exit path, where buffered stdio
// and the atexit handlers (which call the stand-in again) must not run.
[[noreturn]] void RefuseWithoutRoot() {
  const std::string message = std::string(program_invocation_short_name) +
                              ": ZELO_ROOT is not set; the simulated NAS refuses to run under the real \"/\"."
                              " Set ZELO_ROOT to the directory of its system root.\n";
  ssize_t written = write(STDERR_FILENO, message.data(), message.size());
  (void)written;
  _exit(kNoSysRootExit);
}

bool IsProgramPath(const std::string& path) {
  for (const char* dir : {"/sbin/", "/bin/", "/usr/bin/", "/usr/sbin/", "/usr/zelo/bin/", "/usr/zelo/sbin/"}) {
    if (path.rfind(dir, 0) == 0) return true;
  }
  return false;
}

}  // namespace

void RequireSysRoot() {
  if (!RootVariable()) RefuseWithoutRoot();
}

std::string SysRoot() {
  RequireSysRoot();
  return RootVariable();
}

std::string SysPath(const std::string& path) {
  const std::string root = SysRoot();
  if (path.empty() || path[0] != '/') return path;
  std::string rooted = root + path;
  if (!IsProgramPath(path)) return rooted;
  // A test may place its own program under the root; otherwise the real one runs.
  return access(rooted.c_str(), X_OK) == 0 ? rooted : path;
}

}  // namespace zelo
