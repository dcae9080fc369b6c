// zelostgd-volume: the stand-in of the volume daemon. It writes its pid file
// "/run/zelostgvolumed.pid" under the root, records every SIGUSR1 and SIGUSR2 it receives as
// the event {"kind": "daemon_signal", "daemon": "zelostgd-volume", "pid", "signal", "sender"}
// and ends on SIGTERM or SIGINT, removing its pid file when it still names it. It acts on no
// signal: what the real daemon does then lies outside the library.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

namespace {

constexpr const char* kPidFile = "/run/zelostgvolumed.pid";

bool WritePidFile() {
  const std::string run = zelo::SysPath("/run");
  mkdir(run.c_str(), 0755);
  const std::string path = zelo::SysPath(kPidFile), tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << getpid() << "\n";
    if (!out.flush()) return false;
  }
  return rename(tmp.c_str(), path.c_str()) == 0;
}

void RemovePidFile() {
  if (QLIBCReadPidFile(kPidFile) == getpid()) unlink(zelo::SysPath(kPidFile).c_str());
}

void Record(const siginfo_t& info) {
  Json::Value event;
  event["kind"] = "daemon_signal";
  event["daemon"] = "zelostgd-volume";
  event["pid"] = static_cast<int>(getpid());
  event["signal"] = info.si_signo;
  event["sender"] = static_cast<int>(info.si_pid);
  zelo::sim::RecordEvent(event);
}

}  // namespace

int main() {
  zelo::RequireSysRoot();
  sigset_t waited;
  sigemptyset(&waited);
  for (int signal : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT}) sigaddset(&waited, signal);
  sigprocmask(SIG_BLOCK, &waited, nullptr);  // taken one by one below, never by a handler
  if (!WritePidFile()) {
    std::fprintf(stderr, "zelostgd-volume: cannot write %s\n", kPidFile);
    return 1;
  }
  for (;;) {
    siginfo_t info{};
    if (sigwaitinfo(&waited, &info) < 0) continue;
    if (info.si_signo == SIGTERM || info.si_signo == SIGINT) break;
    Record(info);
  }
  RemovePidFile();
  return 0;
}
