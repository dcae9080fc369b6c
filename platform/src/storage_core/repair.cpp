// The automatic-repair switch and the detached program runs of the storage core
// (storage_core_repair.h).
#include "zelo/storage_core_repair.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>
#include <vector>

#include "raid/world.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

using zelo::sim::Fail;

namespace {

bool ReadAll(int fd, void* buffer, size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

void WriteAll(int fd, const void* buffer, size_t size) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t put = write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes += put;
    size -= static_cast<size_t>(put);
  }
}

// The grandchild: standard streams on /dev/null, nothing else of the caller, then the program.
// Its exec's errno goes back through report, which closes by itself once the exec succeeds.
[[noreturn]] void RunProgram(const std::string& path, std::vector<char*>& argv, int report) {
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  if (null > 2) close(null);
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // report included: it must close at exec
  execv(path.c_str(), argv.data());
  const int error = errno;
  WriteAll(report, &error, sizeof(error));
  _exit(127);
}

// Starts argv detached; the grandchild's pid, or -1.
pid_t StartDetached(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::string path = zelo::SysPath(args[0]);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t middle = fork();
  if (middle == 0) {
    close(report[0]);
    setsid();
    const pid_t program = fork();
    if (program == 0) RunProgram(path, argv, report[1]);
    WriteAll(report[1], &program, sizeof(program));
    _exit(program < 0 ? 1 : 0);
  }
  close(report[1]);
  pid_t program = -1;
  int execError = 0;
  const bool started = middle > 0 && ReadAll(report[0], &program, sizeof(program)) && program > 0 &&
                       !ReadAll(report[0], &execError, sizeof(execError));
  close(report[0]);
  if (middle > 0) {
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return started ? program : -1;
}

}  // namespace

int ZELOStgCoreAutoRepairIsEnabled() {
  SIM_ENTER(0);
  return zelo::sim::World()["settings"].get("auto_repair", true).asBool() ? 1 : 0;
}

int ZELOStgCoreAutoRepairConfigSet(bool enable) {
  SIM_ENTER(-1);
  zelo::sim::MutateWorld([&](Json::Value& w) { w["settings"]["auto_repair"] = enable; });
  Json::Value event;
  event["kind"] = "auto_repair_config";
  event["enabled"] = enable;
  zelo::sim::RecordEvent(event);
  return 0;
}

int ZELOStgCoreSpaceExecl(const char* program, ...) {
  std::vector<std::string> args;
  if (program) args.emplace_back(program);
  va_list list;
  va_start(list, program);
  for (const char* arg = program ? va_arg(list, const char*) : nullptr; arg; arg = va_arg(list, const char*))
    args.emplace_back(arg);
  va_end(list);
  Json::Value argv(Json::arrayValue);
  for (const std::string& arg : args) argv.append(arg);
  Json::Value keys;
  keys["argv"] = argv;  // a fault's "args" {"argv": TEXT} aims at the runs that pass TEXT
  if (zelo::sim::Enter(__func__, keys)) return -1;
  if (!program) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  if (access(zelo::SysPath(program).c_str(), X_OK) != 0) return Fail(QLIBC_ERR_NOT_FOUND);
  const pid_t pid = StartDetached(args);
  if (pid < 0) return Fail(QLIBC_ERR_NOT_FOUND);
  Json::Value event;
  event["kind"] = "spawn";
  event["argv"] = argv;
  event["program_pid"] = pid;  // "pid" is the recording process
  zelo::sim::RecordEvent(event);
  return pid;
}
