// The storage core's detached program runs.
#include "zelo/storage_core_repair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/sim_autorepair.h"
#include "support/sim_nas.h"
#include "zelo/qlibc.h"

namespace zelo::test {
namespace {

constexpr const char* kProgram = "/usr/zelo/bin/zelowebapi";

// Reads the whole file in binary, so the NUL bytes between the arguments in cmdline are kept. A
// process that is gone gives an empty string.
std::string ProcFile(int pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Field n (from 1) of /proc/<pid>/stat, past the process name.
long StatField(int pid, int n) {
  // The process name may itself hold spaces or parentheses, so the split starts after the last
  // one. The +2 skips ") " and leaves field 3 at the front. The process must still exist: an empty
  // text makes substr throw.
  const std::string stat = ProcFile(pid, "stat");
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  // Counting starts at 3 to match: for n = 4 the loop reads the state, then the parent's pid, and
  // keeps the latter.
  for (int i = 3; i <= n; ++i) rest >> field;
  return std::strtol(field.c_str(), nullptr, 10);
}

TEST(StorageCoreExec, TheProgramRunsDetachedWithItsArgumentVectorAsGiven) {
  SimNas nas;
  InstallWebApi(nas, "/proc/self/exe");  // this binary, which waits until it is stopped
  // A destructor does the stopping, so the program is also ended when an ASSERT leaves the test
  // early. It is declared after nas and therefore runs while nas still exists.
  struct StopAtEnd {
    const SimNas& nas;
    ~StopAtEnd() { StopSpawned(nas); }
  } stop{nas};
  // The started program takes its own copy of the environment, so the variable is needed only
  // around the call and is removed before anything else can inherit it.
  setenv("ZELO_TEST_IDLE", "1", 1);
  const int pid = ZELOStgCoreSpaceExecl(kProgram, "--exec", "a b", "$(touch x);", static_cast<const char*>(nullptr));
  unsetenv("ZELO_TEST_IDLE");
  ASSERT_GT(pid, 0);
  // The pid can be known before /proc shows the new arguments, so the command line is polled
  // before it is compared.
  ASSERT_TRUE(WaitUntil([&] { return ProcFile(pid, "cmdline").find("--exec") != std::string::npos; }, 10));
  // The kernel ends every argument with a NUL, the last one included. The first is the path as the
  // caller gave it, not the place under the simulated root.
  EXPECT_EQ(ProcFile(pid, "cmdline"), std::string(kProgram) + '\0' + "--exec" + '\0' + "a b" + '\0' + "$(touch x);" + '\0');
  EXPECT_NE(StatField(pid, 6), getsid(0));  // a session of its own
  EXPECT_NE(StatField(pid, 4), getpid());  // not a child of the caller, who has none to wait for
  // ECHILD means this process has no child at all, so no finished helper process is left to be
  // reaped either.
  EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
  ASSERT_EQ(SpawnedPids(nas), std::vector<int>{pid});
}

TEST(StorageCoreExec, AProgramThatCannotRunIsAFailure) {
  SimNas nas;
  EXPECT_EQ(ZELOStgCoreSpaceExecl(kProgram, "--exec", static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  nas.WriteFile(kProgram, "not a program\n");
  // The mode bits allow running it, so the failure comes from exec itself, which knows no format
  // for plain text, and still has to reach the caller as -1.
  ASSERT_EQ(chmod(nas.Path(kProgram).c_str(), 0755), 0);
  EXPECT_EQ(ZELOStgCoreSpaceExecl(kProgram, "--exec", static_cast<const char*>(nullptr)), -1);  // exec refuses it
  EXPECT_EQ(ZELOStgCoreSpaceExecl(nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  EXPECT_TRUE(SpawnedPids(nas).empty());
  EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
}

}  // namespace
}  // namespace zelo::test
