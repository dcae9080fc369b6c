// A program's output through a pipe: run with an argument vector, resolved through the root.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qlibc/program_args.h"
#include "raid/world.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

namespace {

// Ties a stream to the process QLIBCPclose must wait for, and to the arguments its "exec" event
// reports.
struct Running {
  pid_t pid;
  Json::Value argv;
};

// The programs whose output is open, by stream (the library starts no threads).
std::map<FILE*, Running>& Open() {
  static std::map<FILE*, Running> open;
  return open;
}

// The descriptor made by dup2 does not carry close-on-exec, so the output survives execv while the
// pipe's own ends close. Failures leave through _exit, which does not flush stdio buffers copied
// from the parent; the reader then sees status 127.
[[noreturn]] void RunInChild(const std::vector<std::string>& argv, int output) {
  if (dup2(output, STDOUT_FILENO) < 0) _exit(127);
  std::vector<char*> args = zelo::sim::ExecArguments(argv);
  // The resolved path is used for execv alone; the program still sees argv[0] as the caller gave
  // it.
  const std::string program = zelo::SysPath(argv[0]);
  execv(program.c_str(), args.data());
  _exit(127);
}

}  // namespace

// The texts after program must end with a null pointer, since ArgumentVector reads until it finds
// one.
FILE* QLIBCPopen(const char* mode, const char* program, ...) {
  if (!program) return nullptr;
  va_list list;
  va_start(list, program);
  const std::vector<std::string> argv = zelo::sim::ArgumentVector(program, list);
  va_end(list);
  if (zelo::sim::Enter(__func__, zelo::sim::ArgumentsJson(argv))) return nullptr;
  return zelo::sim::OpenProgramOutput(argv, mode);
}

FILE* zelo::sim::OpenProgramOutput(const std::vector<std::string>& argv, const char* mode) {
  const Json::Value args = zelo::sim::ArgumentsJson(argv);
  if (argv.empty() || !mode || std::strcmp(mode, "r") != 0) {
    zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
    return nullptr;
  }
  int channel[2];
  // Close-on-exec keeps programs started later from inheriting this pipe's read end.
  if (pipe2(channel, O_CLOEXEC) != 0) {
    zelo::sim::Fail(QLIBC_ERR_IO);
    return nullptr;
  }
  const pid_t pid = fork();
  if (pid == 0) RunInChild(argv, channel[1]);
  // The parent must drop its write end, or the stream would never reach end of file after the
  // program exits.
  close(channel[1]);
  FILE* stream = pid > 0 ? fdopen(channel[0], "r") : nullptr;
  if (!stream) {
    // The read end goes first, so a child blocked on a full pipe gets a write failure and can end
    // before the wait.
    close(channel[0]);
    if (pid > 0) {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    zelo::sim::Fail(QLIBC_ERR_IO);
    return nullptr;
  }
  Open()[stream] = Running{pid, args};
  return stream;
}

int QLIBCPclose(FILE* stream) {
  // A failed close still closes the stream and reaps the program, as the real call does.
  zelo::sim::CallScope call(__func__);
  auto it = Open().find(stream);
  if (it == Open().end()) return zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
  const Running running = it->second;
  // The entry goes before fclose because a later stream may get the same FILE address.
  Open().erase(it);
  // Closing before waiting keeps a program that still has output from blocking on a full pipe,
  // which would hang the wait below.
  fclose(stream);
  int status = 0;
  while (waitpid(running.pid, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;
      break;
    }
  }
  // An exit with 3 gives 3; death by a signal or a failed wait gives -1.
  const int result = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  Json::Value event;
  event["kind"] = "exec";
  event["argv"] = running.argv;
  event["status"] = result;
  zelo::sim::RecordEvent(event);
  return call.Failed() ? -1 : result;
}
