// Work spread over worker children (see qlibc.h).
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "raid/world.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"

using zelo::sim::Fail;

namespace {

constexpr size_t kMaxWorkers = 8;

// Waits for that one worker, never for another child of the caller. True when its callback
// answered 0; a worker killed by a signal, or one whose end cannot be learnt (a caller that
// ignores SIGCHLD has its children reaped for it), failed.
bool WorkerSucceeded(pid_t worker) {
  int status = 0;
  while (waitpid(worker, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int QLIBCProcParallelProcess(int count, int (*callback)(int index, void* arg), void* arg) {
  SIM_ENTER(-1);
  if (!callback || count < 0) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  std::deque<pid_t> running;  // oldest first
  bool workerFailed = false;
  bool startFailed = false;
  int next = 0;
  while ((next < count && !startFailed) || !running.empty()) {
    if (next < count && !startFailed && running.size() < kMaxWorkers) {
      const pid_t worker = fork();
      if (worker == 0) _exit(callback(next, arg) == 0 ? 0 : 1);
      if (worker < 0) {
        startFailed = true;  // what was started is still waited for
      } else {
        running.push_back(worker);
        ++next;
      }
      continue;
    }
    if (!WorkerSucceeded(running.front())) workerFailed = true;
    running.pop_front();
  }
  if (startFailed) return Fail(QLIBC_ERR_IO);
  if (workerFailed) return Fail(QLIBC_ERR_WORKER_FAILED);
  return 0;
}
