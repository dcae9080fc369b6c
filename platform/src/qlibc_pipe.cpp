// Programs whose output the caller reads, run with an argument vector (see zelo/volume_health.h).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "raid_world.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"
#include "zelo/volume_health.h"

namespace {

// Keeps what QLIBCPclose needs after the start: the process to reap and the arguments for its
// event.
struct Running {
  pid_t pid;
  Json::Value argv;
};

// The programs behind the open streams of this process.
std::map<FILE*, Running>& Streams() {
  static std::map<FILE*, Running> streams;
  return streams;
}

// In the child: the program on the pipe's write end; never returns.
[[noreturn]] void RunChild(const std::vector<std::string>& argv, int readEnd, int writeEnd) {
  close(readEnd);
  if (writeEnd != STDOUT_FILENO) {
    dup2(writeEnd, STDOUT_FILENO);
    close(writeEnd);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // execv returns only when it fails, so the exit with 127 below is how the caller learns that the
  // program did not start. The path is resolved through the root, but the program gets argv[0]
  // unchanged.
  execv(zelo::SysPath(argv[0]).c_str(), args.data());
  _exit(127);
}

}  // namespace

FILE* QLIBCPopenArgv(const char* const argv[], const char* mode) {
  Json::Value args(Json::arrayValue);
  for (int i = 0; argv && argv[i]; ++i) args.append(argv[i]);
  if (zelo::sim::Enter(__func__, args)) return nullptr;
  if (!argv || !argv[0] || !mode || std::strcmp(mode, "r") != 0) {
    zelo::sim::Fail(QLIBC_ERR_BAD_PARAMETERS);
    return nullptr;
  }
  std::vector<std::string> vector;
  for (const Json::Value& arg : args) vector.push_back(arg.asString());
  int fds[2];
  // Close-on-exec keeps programs started later from holding this pipe open.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    zelo::sim::Fail(QLIBC_ERR_IO);
    return nullptr;
  }
  const pid_t pid = fork();
  if (pid == 0) RunChild(vector, fds[0], fds[1]);
  // With a write end still open in the parent, reading would never reach end of file.
  close(fds[1]);
  FILE* stream = pid > 0 ? fdopen(fds[0], "r") : nullptr;
  // A failed fork gives pid -1 and no stream, so it shares the cleanup below with a failed fdopen;
  // only the latter has a child to reap.
  if (!stream) {
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    zelo::sim::Fail(QLIBC_ERR_IO);
    return nullptr;
  }
  Streams()[stream] = Running{pid, args};
  return stream;
}

// Null stands for end of file, a read error and bad arguments alike. Text that is read keeps its
// line end.
char* QLIBCFgets(char* buf, int size, FILE* stream) {
  if (!buf || size < 1 || !stream) return nullptr;
  return std::fgets(buf, size, stream);
}

int QLIBCPclose(FILE* stream) {
  auto found = Streams().find(stream);
  // A stream that QLIBCPopenArgv did not open, or that was closed already, is refused without
  // touching it.
  if (found == Streams().end()) return -1;
  const Running running = found->second;
  // The entry goes first because a later stream may reuse the address that fclose releases.
  Streams().erase(found);
  // Closing before the wait stops a program with unread output from blocking on a full pipe while
  // this process waits for it.
  std::fclose(stream);
  int status = 0;
  while (waitpid(running.pid, &status, 0) < 0) {
    // An interrupted wait is tried again; any other failure returns without an event, as there is
    // no status to record.
    if (errno != EINTR) return -1;
  }
  // An exit with 2 gives 2, while death by a signal gives -1.
  const int result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  Json::Value event;
  event["kind"] = "exec";
  event["argv"] = running.argv;
  event["status"] = result;
  zelo::sim::RecordEvent(event);
  return result;
}
