// The file-system type of a mount path, and directories made with their parents.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "raid/world.h"
#include "world/model.h"
#include "zelo/fs.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

using zelo::sim::Fail;

int ZELOGetFSType(const char* path, int flags) {
  SIM_ENTER(-1);
  if (!path || !path[0] || flags != 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Json::Value* volume = zelo::sim::FindIn(zelo::sim::World(), "volumes", "path", path);
  if (!volume || (*volume)["mounted"] == Json::Value(false)) return Fail(QLIBC_ERR_NOT_FOUND);
  const Json::Value& fs = (*volume)["fs"];
  return ZELOFSGetFSIdByName(fs.isString() ? fs.asCString() : "");
}

namespace {

// Makes one directory (a real path); true when it exists as a directory afterwards.
bool MakeOne(const std::string& dir, unsigned int mode, int uid, int gid, bool& made) {
  made = mkdir(dir.c_str(), static_cast<mode_t>(mode)) == 0;
  if (made) {
    chmod(dir.c_str(), static_cast<mode_t>(mode));  // the caller's mode, whatever the umask
    if ((uid != -1 || gid != -1) && chown(dir.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0)
      return false;
    return true;
  }
  struct stat st{};
  return errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int ZELOFSMkdirP(const char* path, std::string& created, int parents, int uid, int gid, unsigned int mode) {
  SIM_ENTER(-1);
  created.clear();
  if (!path || path[0] != '/') return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::string root = zelo::SysRoot();
  const std::string system = path;
  // Without parents only the last component is made; its parent must exist.
  size_t end = parents ? system.find('/', 1) : system.size();
  for (;; end = system.find('/', end + 1)) {
    if (end == std::string::npos) end = system.size();
    bool made = false;
    if (!MakeOne(root + system.substr(0, end), mode, uid, gid, made)) return Fail(QLIBC_ERR_IO);
    if (made && created.empty()) created = system.substr(0, end);
    if (end >= system.size()) break;
  }
  return 0;
}
