#pragma once
// Runs the build tree's tools (zelowebapi, zelosimctl) as the programs they are, from a test
// binary beside them, and other children whose output a test reads.
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace zelo::test {

// The tool's path in the build tree, found from the test binary's own.
inline std::string ToolPath(const std::string& name) {
  char self[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return std::string();
  std::string dir(self, static_cast<size_t>(n));
  dir = dir.substr(0, dir.rfind('/'));
  // zelowebapi sits above the library in tools/; zelosimctl and zelostatd are the stand-in's own tools.
  const bool platformTool = name == "zelosimctl" || name == "zelostatd";
  return dir + (platformTool ? "/../platform/tools/" : "/../tools/") + name;
}

// Runs child in a forked process, which ends with _exit(0) should child return; its exit status
// and what it printed (with withStderr, on both streams).
inline int RunCaptured(const std::function<void()>& child, std::string& out, bool withStderr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    if (withStderr) dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    child();
    _exit(0);
  }
  close(pipeFds[1]);
  char buffer[4096];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof(buffer))) > 0;) out.append(buffer, static_cast<size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the tool with args (no shell); its exit status and what it printed (with withStderr,
// on both streams).
inline int RunTool(const std::string& tool, const std::vector<std::string>& args, std::string& out,
                   bool withStderr = false) {
  return RunCaptured(
      [&] {
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
      },
      out, withStderr);
}

}  // namespace zelo::test
