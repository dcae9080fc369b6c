// The task tests end processes abruptly (the fault table's power loss, the stop points, kills):
// a simulated root still goes away with the last process that could use it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/sim_nas.h"

namespace zelo::test {
namespace {

// The root of a SimNas made in a child that then dies by signal, or by an _exit that skips
// every destructor (signal 0). With a release pipe the child first forks a process of its
// own that uses the root until the pipe's write end is closed.
std::string RootOfAChildThatDies(int signal, const int* release = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return std::string();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (release) close(release[1]);
    SimNas nas;
    nas.AddHybridPool(3);
    if (release && fork() == 0) {
      close(fds[1]);
      char byte = 0;
      (void)!read(release[0], &byte, 1);
      nas.AddDrive();  // still at work on the root
      _exit(0);
    }
    (void)!write(fds[1], nas.Root().c_str(), nas.Root().size());
    close(fds[1]);
    if (signal != 0) raise(signal);
    _exit(9);
  }
  close(fds[1]);
  std::string root;
  char buffer[256];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof(buffer))) > 0;) root.append(buffer, static_cast<size_t>(got));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return root;
}

// The root's removal runs in a process of its own: waits for it, boundedly.
bool GoneSoon(const std::string& root) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::filesystem::exists(root)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(SimRootCleanup, RootOfAProcessThatDiesWithoutItsDestructorsIsRemoved) {
  SimNas parent;  // the test's own root outlives its children
  for (int signal : {SIGKILL, SIGABRT, 0}) {
    const std::string root = RootOfAChildThatDies(signal);
    ASSERT_FALSE(root.empty()) << signal;
    EXPECT_TRUE(GoneSoon(root)) << "signal " << signal << " left " << root;
  }
  EXPECT_TRUE(std::filesystem::exists(parent.Path("/.platform/world.json")));
}

TEST(SimRootCleanup, RootStaysUntilTheLastProcessThatMayUseItIsGone) {
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  const std::string root = RootOfAChildThatDies(SIGKILL, release);
  close(release[0]);
  ASSERT_FALSE(root.empty());
  EXPECT_TRUE(std::filesystem::exists(root + "/.platform/world.json")) << "removed under a running process";
  close(release[1]);
  EXPECT_TRUE(GoneSoon(root)) << root;
}

}  // namespace
}  // namespace zelo::test
