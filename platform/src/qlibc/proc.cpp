// Processes of the unit: stopping them by command line, finding them by program, a detached
// child, and a process's name (see qlibc.h).
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "space/build_world.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

namespace {

// A file that cannot be opened gives empty text, which callers treat as a process that has gone.
std::string ReadProcFile(int pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The NUL-separated entries of a /proc file.
std::vector<std::string> Entries(const std::string& text) {
  // Empty entries between NULs are kept, so "a\0\0b\0" gives "a", "" and "b". Text after the last
  // NUL is added only if there is some, so a closing NUL makes no extra entry.
  std::vector<std::string> entries;
  std::string entry;
  for (char c : text) {
    if (c != '\0') {
      entry += c;
      continue;
    }
    entries.push_back(entry);
    entry.clear();
  }
  if (!entry.empty()) entries.push_back(entry);
  return entries;
}

// The process runs with this NAS's root: the only processes these calls may touch.
bool IsOfThisNas(int pid) {
  // The whole entry must match, so a root that merely begins with this one does not count. An
  // environ that cannot be read has no entries and the process is left alone.
  const std::string mine = "ZELO_ROOT=" + zelo::SysRoot();
  for (const std::string& entry : Entries(ReadProcFile(pid, "environ"))) {
    if (entry == mine) return true;
  }
  return false;
}

// A stat that is missing or cut short also answers true, so a process that vanishes during a scan
// is dropped like a dead one.
bool IsZombie(int pid) {
  const std::string stat = ReadProcFile(pid, "stat");
  const size_t close = stat.rfind(')');  // the name may hold blanks and parentheses
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

// The live processes of this NAS other than the caller, with their arguments.
std::vector<std::pair<int, std::vector<std::string>>> NasProcesses() {
  std::vector<std::pair<int, std::vector<std::string>>> found;
  DIR* dir = opendir("/proc");
  if (!dir) return found;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Names such as "self" stop strtol at a letter and are skipped. Init and the caller are left
    // out, so QLIBCKill cannot signal either of them.
    if (!end || *end != '\0' || pid <= 1 || pid == getpid()) continue;
    const int id = static_cast<int>(pid);
    if (!IsOfThisNas(id) || IsZombie(id)) continue;
    std::vector<std::string> args = Entries(ReadProcFile(id, "cmdline"));
    // Processes with no arguments are dropped, which is why QLIBCIsProcAlive can take args.front()
    // without a test.
    if (!args.empty()) found.emplace_back(id, args);
  }
  closedir(dir);
  return found;
}

// Joins with single blanks, so argument borders are lost: "a", "b c" and "a", "b", "c" both read
// "a b c" when QLIBCKill compares them.
std::string CommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) line += (line.empty() ? "" : " ") + arg;
  return line;
}

int Fail(int code) {
  QLIBCErrSetEx(code, __FILE__, __LINE__);
  return -1;
}

}  // namespace

namespace zelo::sim {

// An empty result stands for a bad pid, a zombie or a process that has gone; the callers turn it
// into a not-found error. The kernel ends comm with a line break, which is stripped.
std::string ProcessName(int pid) {
  if (pid <= 0 || IsZombie(pid)) return "";
  std::string name = ReadProcFile(pid, "comm");
  while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
  return name;
}

}  // namespace zelo::sim

// The command must equal the whole joined command line, not a part of it. Returns how many
// processes took the signal, which is 0 when none matched, and does not wait for them to end.
int QLIBCKill(const char* command, int flags) {
  SIM_ENTER(-1);
  if (!command || !command[0]) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const int signal = flags == 1 ? SIGKILL : SIGTERM;
  Json::Value pids(Json::arrayValue);
  for (const auto& [pid, args] : NasProcesses()) {
    // A process that exits between the scan and the signal makes kill fail and is left out of the
    // count and the event.
    if (CommandLine(args) == command && kill(pid, signal) == 0) pids.append(pid);
  }
  Json::Value event;
  event["kind"] = "kill";
  event["command"] = command;
  event["pids"] = pids;
  zelo::sim::RecordEvent(event);
  return static_cast<int>(pids.size());
}

// Compares the first argument exactly, so a program started as "/bin/x" is not found under "x".
int QLIBCIsProcAlive(const char* program) {
  SIM_ENTER(0);
  if (!program || !program[0]) return 0;
  for (const auto& [pid, args] : NasProcesses()) {
    if (args.front() == program) return 1;
  }
  return 0;
}

// Forks twice and returns in two processes: 0 in the detached child, the child's pid in the
// caller. The middle process sends that pid through the pipe and exits, so the caller has no child
// left to reap.
int QLIBCProcForkChildNoWait() {
  SIM_ENTER(-1);
  int channel[2];
  if (pipe(channel) != 0) return Fail(QLIBC_ERR_IO);
  const pid_t middle = fork();
  if (middle < 0) {
    close(channel[0]);
    close(channel[1]);
    return Fail(QLIBC_ERR_IO);
  }
  if (middle == 0) {
    close(channel[0]);
    const pid_t child = fork();
    if (child == 0) {
      close(channel[1]);
      return 0;  // the detached child, adopted by init once the middle process is gone
    }
    const int reported = static_cast<int>(child);
    ssize_t written = write(channel[1], &reported, sizeof(reported));
    // The middle process must leave here, or it would return into the caller's code as a third
    // copy. A failed second fork sends -1, which the caller rejects.
    _exit(written == static_cast<ssize_t>(sizeof(reported)) && child > 0 ? 0 : 1);
  }
  // While the caller held a write end, a middle process that died before writing would leave the
  // read below waiting forever.
  close(channel[1]);
  int child = -1;
  ssize_t got = 0;
  while ((got = read(channel[0], &child, sizeof(child))) < 0 && errno == EINTR) {
  }
  close(channel[0]);
  int status = 0;
  // Reaps the middle process, which would otherwise stay as a zombie.
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // A short read means that no pid was sent.
  if (got != static_cast<ssize_t>(sizeof(child)) || child <= 0) return Fail(QLIBC_ERR_IO);
  return child;
}

// Returns the full length of the name even when buf is too small: "abcdef" with size 4 stores
// "abc" and returns 6, so a result of size or more shows that it was cut.
int QLIBCProcNameGet(int pid, char* buf, int size) {
  SIM_ENTER(-1);
  if (pid <= 0 || !buf || size < 1) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  const std::string name = zelo::sim::ProcessName(pid);
  if (name.empty()) return Fail(QLIBC_ERR_NOT_FOUND);
  std::snprintf(buf, static_cast<size_t>(size), "%s", name.c_str());
  return static_cast<int>(name.size());
}
