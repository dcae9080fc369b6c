// The library writes its state files with plain system calls, which no stand-in call sees. Test
// binaries define the calls of such a write themselves (symbol interposition, as the syslog
// capture does): each one that the library makes passes through the fault table as a call of
// its own, "file:open" (a file created), "file:write", "file:fsync", "file:fsyncdir" and
// "file:rename", so that a test can cut the power before or after any of them. Calls from
// anywhere else go straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zelo/sim.h"

namespace {

bool FromLibrary(const void* caller) {
  Dl_info info{};
  return dladdr(caller, &info) != 0 && info.dli_fname && std::strstr(info.dli_fname, "libzelostoragemgmt.so");
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static const auto real = Real<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (!(flags & O_CREAT) || !FromLibrary(__builtin_return_address(0))) return real(path, flags, mode);
  zelo::sim::CallScope step("file:open");
  if (step.Failed()) {
    errno = EIO;
    return -1;
  }
  return real(path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (!FromLibrary(__builtin_return_address(0))) return real(fd, data, size);
  zelo::sim::CallScope step("file:write");
  if (step.Failed()) {
    errno = EIO;
    return -1;
  }
  return real(fd, data, size);
}

int fsync(int fd) {
  static const auto real = Real<int (*)(int)>("fsync");
  if (!FromLibrary(__builtin_return_address(0))) return real(fd);
  struct stat st {};
  const bool dir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  zelo::sim::CallScope step(dir ? "file:fsyncdir" : "file:fsync");
  if (step.Failed()) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

int rename(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  if (!FromLibrary(__builtin_return_address(0))) return real(from, to);
  zelo::sim::CallScope step("file:rename");
  if (step.Failed()) {
    errno = EIO;
    return -1;
  }
  return real(from, to);
}

}  // extern "C"
