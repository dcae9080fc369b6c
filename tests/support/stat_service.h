#pragma once
// StatService: the unit's statistics service, zelostatd, run for real under the test's system
// root for as long as the object lives, so the library's history requests cross a socket to
// another process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/run_tool.h"
#include "support/sim_nas.h"
#include "zelo/transmitor.h"

namespace zelo::test {

class StatService {
 public:
  // Starts the service for nas and waits until it listens.
  explicit StatService(const SimNas& nas) : socket_(nas.Path(zelo::kStatServiceSocket)) {
    const std::string program = ToolPath("zelostatd");
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    listening_ = pid_ > 0 && WaitUntil([&] { return access(socket_.c_str(), F_OK) == 0; }, 10);
  }
  ~StatService() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  StatService(const StatService&) = delete;
  StatService& operator=(const StatService&) = delete;

  bool Listening() const { return listening_; }
  // The service stops answering (it is still there and its socket still takes connections),
  // and answers again.
  void Hang() const { kill(pid_, SIGSTOP); }
  void Wake() const { kill(pid_, SIGCONT); }

 private:
  std::string socket_;
  pid_t pid_ = -1;
  bool listening_ = false;
};

}  // namespace zelo::test
