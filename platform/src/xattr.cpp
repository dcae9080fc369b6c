// Extended attributes: real user attributes under the root, else world records.
#include "zelo/xattr.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kernel_call.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

namespace {

// The prefix a name must carry; sizeof counts the closing zero byte, hence the - 1 where it is
// compared.
constexpr char kNamespace[] = "zelo.";

// The bare prefix with nothing after it is refused.
bool IsPlatformName(const char* name) {
  return name && std::strncmp(name, kNamespace, sizeof(kNamespace) - 1) == 0 && name[sizeof(kNamespace) - 1] != '\0';
}

// Linux gives both names the same value, but POSIX lets them differ.
bool NoUserAttributes(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The world's copy, for a file system without user attributes.
int GetFromWorld(const std::string& path, const char* name, void* value, size_t size) {
  // The const operator[] yields null for a missing step, so an unknown path or name ends in
  // ENODATA.
  const Json::Value& stored = zelo::sim::World()["xattrs"][path][name];
  if (!stored.isString()) return zelo::sim::FailErrno(ENODATA);
  const std::string bytes = stored.asString();
  // As with getxattr, size 0 asks for the length and value is not touched.
  if (size == 0) return static_cast<int>(bytes.size());
  // A buffer that is too small gets nothing, not a cut value.
  if (bytes.size() > size) return zelo::sim::FailErrno(ERANGE);
  std::memcpy(value, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

// The flags are checked inside MutateWorld, under the world lock, so no other process can add or
// remove the attribute between check and store. The refusal is reported after it returns, since
// its file calls may change errno.
int SetInWorld(const std::string& path, const char* name, const void* value, size_t size, int flags) {
  int refused = 0;
  zelo::sim::MutateWorld([&](Json::Value& w) {
    const bool present = w["xattrs"][path].isMember(name);
    if ((flags & XATTR_CREATE) && present) refused = EEXIST;
    if ((flags & XATTR_REPLACE) && !present) refused = ENODATA;
    // The explicit size keeps zero bytes inside the value.
    if (!refused) w["xattrs"][path][name] = std::string(static_cast<const char*>(value), size);
  });
  return refused ? zelo::sim::FailErrno(refused) : 0;
}

}  // namespace

int ZELOEAXattrGet(const char* path, const char* name, void* value, size_t size) {
  SIM_ENTER_SYSCALL();
  if (!path || !IsPlatformName(name) || (size && !value)) return zelo::sim::FailErrno(path ? EOPNOTSUPP : EFAULT);
  const std::string file = zelo::SysPath(path);
  // Linux keeps ordinary programs' attributes under "user.", so "zelo.x" is stored as
  // "user.zelo.x".
  const std::string userName = std::string("user.") + name;
  const ssize_t got = getxattr(file.c_str(), userName.c_str(), value, size);
  if (got >= 0) return static_cast<int>(got);
  // Only a file system without user attributes leads to the world's copy; other errors, such as
  // ENODATA, keep getxattr's errno.
  return NoUserAttributes(errno) ? GetFromWorld(path, name, value, size) : -1;
}

// Tries the real file first; the world record is keyed by the caller's path, not the one under the
// root, just as the getter looks it up.
int ZELOEAXattrSet(const char* path, const char* name, const void* value, size_t size, int flags) {
  SIM_ENTER_SYSCALL();
  if (!path || !IsPlatformName(name) || (size && !value)) return zelo::sim::FailErrno(path ? EOPNOTSUPP : EFAULT);
  const std::string file = zelo::SysPath(path);
  const std::string userName = std::string("user.") + name;
  if (setxattr(file.c_str(), userName.c_str(), value, size, flags) == 0) return 0;
  if (!NoUserAttributes(errno)) return -1;
  struct stat info;
  // The world would take a record for any path, so one that stat cannot reach fails here with
  // stat's errno.
  if (stat(file.c_str(), &info) != 0) return -1;
  return SetInWorld(path, name, value, size, flags);
}
