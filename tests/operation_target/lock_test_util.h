#pragma once
// Helpers of the lock tests: registering a list of paths, the held test of a drive, and real
// child processes that report readiness through a pipe.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "operation_target/operation_target.h"
#include "operation_target/sem_lock.h"
#include "zelo/qlibc.h"

namespace locktest {

inline int RegisterList(TargetInfoWrapper** handle, const std::vector<std::string>& paths) {
  QLIBSZLIST* list = QLIBCSzListAlloc(8);
  for (const std::string& p : paths) QLIBCSzListPush(&list, p.c_str());
  int result = ZELOStgOperationTargetRegisterDiskList(handle, list);
  QLIBCSzListFree(list);
  return result;
}

inline bool Held(const std::string& drive) {
  return ZELO::QMX::STORAGE_MANAGER::OperationTarget::SemLock::IsLocked("disk_" + drive);
}

class Child {
 public:
  // Forks; the child runs body(ready) and ends with its result; ready() tells the parent.
  explicit Child(const std::function<int(const std::function<void()>&)>& body) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int out = fds[1];
      _exit(body([out] {
        char byte = 1;
        if (write(out, &byte, 1) != 1) _exit(90);
      }));
    }
    close(fds[1]);
    readFd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (readFd_ >= 0) close(readFd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // True once the child called ready(); false when it ended first.
  bool WaitReady() {
    char byte = 0;
    return read(readFd_, &byte, 1) == 1;
  }
  // The child's exit status, or -1 when a signal ended it.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() { kill(pid_, SIGKILL); }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int readFd_ = -1;
  bool reaped_ = false;
};

}  // namespace locktest
