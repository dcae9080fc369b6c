#include "zelo/sysroot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace zelo {

std::string SysRoot() {
  const char* root = std::getenv("ZELO_ROOT");
  return root ? std::string(root) : std::string();
}

static bool IsProgramPath(const std::string& path) {
  for (const char* dir : {"/sbin/", "/bin/", "/usr/bin/", "/usr/sbin/", "/usr/zelo/bin/", "/usr/zelo/sbin/"}) {
    if (path.rfind(dir, 0) == 0) return true;
  }
  return false;
}

std::string SysPath(const std::string& path) {
  const std::string root = SysRoot();
  if (root.empty() || path.empty() || path[0] != '/') return path;
  std::string rooted = root + path;
  if (!IsProgramPath(path)) return rooted;
  // A test may place its own program under the root; otherwise the real one runs.
  return access(rooted.c_str(), X_OK) == 0 ? rooted : path;
}

}  // namespace zelo
