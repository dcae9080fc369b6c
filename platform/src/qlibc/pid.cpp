// Pid files, process records and line reads (see qlibc.h).
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "raid/world.h"
#include "space/build_world.h"
#include "zelo/qlibc.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

using zelo::sim::Fail;

namespace {

// Stores errno after Fail has run, so nothing Fail does can disturb the value the caller reads.
// The constant -1 lets callers return this call directly.
int FailWithErrno(int code, int err) {
  Fail(code);
  errno = err;
  return -1;
}

// The parent and the state of a process from /proc/<pid>/stat ("pid (name) S ppid ...").
bool ReadStat(int pid, char& state, int& ppid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');  // the name may hold blanks and parentheses
  // The state letter stands two places past the parenthesis. A stat file that cannot be opened
  // gives empty text and ends here too, so a process that has gone reads as false.
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  std::istringstream rest(stat.substr(close + 2));
  return static_cast<bool>(rest >> state >> ppid);
}

}  // namespace

int QLIBCReadPidFile(const char* path) {
  SIM_ENTER(-1);
  if (!path || !path[0]) return FailWithErrno(QLIBC_ERR_BAD_PARAMETERS, EINVAL);
  std::ifstream in(zelo::SysPath(path));
  if (!in) return FailWithErrno(QLIBC_ERR_NOT_FOUND, ENOENT);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  const long number = std::strtol(text.c_str(), &end, 10);
  // "1234\n" passes, as the one character left is a blank; "12a" fails, and so does empty text,
  // where strtol consumes nothing.
  const bool digits = end != text.c_str() && std::strspn(end, " \t\r\n") == std::strlen(end);
  // Where long is wider than int, a number can fit strtol and still not fit the return type, so
  // both ranges are tested.
  if (!digits || errno == ERANGE || number < INT_MIN || number > INT_MAX)
    return FailWithErrno(QLIBC_ERR_BAD_PARAMETERS, EINVAL);
  return static_cast<int>(number);
}

// On success the caller owns the record and returns it through QLIBCProcFree. Once the arguments
// pass, *record is null on every failure path.
int QLIBCProcGetByPid(int pid, QLIBCPROC** record) {
  SIM_ENTER(-1);
  if (pid <= 0 || !record) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  *record = nullptr;
  const std::string name = zelo::sim::ProcessName(pid);
  char state = 0;
  int ppid = 0;
  // ProcessName is empty for a zombie as well, so one that still has a /proc entry counts as not
  // found.
  if (name.empty() || !ReadStat(pid, state, ppid)) return Fail(QLIBC_ERR_NOT_FOUND);
  auto* proc = static_cast<QLIBCPROC*>(std::calloc(1, sizeof(QLIBCPROC)));
  if (!proc) return Fail(QLIBC_ERR_IO);
  proc->pid = pid;
  proc->ppid = ppid;
  proc->state = state;
  std::snprintf(proc->name, sizeof(proc->name), "%s", name.c_str());
  *record = proc;
  return 0;
}

void QLIBCProcFree(QLIBCPROC* record) { std::free(record); }

// Returns the length of the text read, line end included, 0 at end of file and -1 on a read error.
// A line longer than size - 1 arrives in pieces over several calls.
int QLIBCFgets(char* buf, int size, FILE* file) {
  SIM_ENTER(-1);
  if (!buf || size < 1 || !file) return Fail(QLIBC_ERR_BAD_PARAMETERS);
  buf[0] = '\0';
  if (std::fgets(buf, size, file)) return static_cast<int>(std::strlen(buf));
  if (std::ferror(file)) {
    // errno is copied first because FailWithErrno calls Fail before it sets errno again.
    const int err = errno;
    return FailWithErrno(QLIBC_ERR_IO, err);
  }
  buf[0] = '\0';
  return 0;
}
