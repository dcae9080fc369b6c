// Programs run for real, resolved through the root (see qlibc_exec.h).
#include "zelo/qlibc.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>
#include <vector>

#include "qlibc/program_args.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

namespace {

// A signal may interrupt the wait, so EINTR starts it again instead of abandoning the child. A
// program ended by a signal has no exit code and gives -1.
int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The arguments and path are built before fork, leaving the child just execv and _exit. The
// program sees argv[0] as the caller wrote it, while the file executed is the one SysPath gives.
int Run(const std::vector<std::string>& argv) {
  std::vector<char*> args = zelo::sim::ExecArguments(argv);
  const std::string program = zelo::SysPath(argv[0]);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execv(program.c_str(), args.data());
    // _exit skips the exit handlers and stdio flushing inherited from the parent, which would
    // otherwise run twice. 127 is the shell's usual code for a command that could not be run.
    _exit(127);
  }
  return WaitForExit(pid);
}

}  // namespace

int QLIBCExec(const char* program, ...) {
  if (!program) return -1;
  va_list list;
  va_start(list, program);
  const std::vector<std::string> argv = zelo::sim::ArgumentVector(program, list);
  va_end(list);
  const Json::Value args = zelo::sim::ArgumentsJson(argv);
  // The variable arguments have to be gathered before this point because the entry call takes them
  // too. If it stops the call, nothing is run and no "exec" event is recorded.
  if (zelo::sim::Enter(__func__, args)) return -1;
  int status = Run(argv);
  Json::Value event;
  event["kind"] = "exec";
  event["argv"] = args;
  event["status"] = status;
  zelo::sim::RecordEvent(event);
  return status;
}
