#pragma once
// What the stand-in's system calls (the kernel's requests, extended attributes) share: they
// fail as the kernel does, with errno.
#include <cerrno>

#include "zelo/qlibc.h"

namespace zelo::sim {

// -1 with errno = error.
inline int FailErrno(int error) {
  errno = error;
  return -1;
}

// A call the fault table failed: the fault's error as errno (EIO for one of 4096 or more).
inline int FailByFault() {
  const int code = QLIBCErrGet();
  return FailErrno(code > 0 && code < 4096 ? code : EIO);
}

}  // namespace zelo::sim

// The opening of a stand-in system call: `SIM_ENTER_SYSCALL();`, or with key arguments
// `SIM_ENTER_SYSCALL({"command", 3});`.
#define SIM_ENTER_SYSCALL(...)                                                                     \
  ::zelo::sim::CallScope zeloSimCall_(__func__, [&] { return ::zelo::sim::Args({__VA_ARGS__}); }); \
  if (zeloSimCall_.Failed()) return ::zelo::sim::FailByFault()
