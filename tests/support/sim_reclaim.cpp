/*
 * Runs the volume daemon as a real child process and prepares the volume data that a space
 * reclamation test works on. The daemon is watched from outside: its pid file shows when it is
 * ready, and the event log shows which signals it got. The cleaner switch helpers find their path
 * through the volume's entry in the world, so that entry must exist, with its uuid, before a
 * switch is written or read.
 */
#include "support/sim_reclaim.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include "support/run_tool.h"
#include "zelo/sim.h"

namespace zelo::test {

namespace {

// The daemon sits beside zelosimctl in the build tree.
std::string DaemonPath() {
  const std::string simctl = ToolPath("zelosimctl");
  return simctl.substr(0, simctl.rfind('/')) + "/zelostgd-volume";
}

std::string ReadWholeFile(const std::string& path) {
  // A file that does not open yields "", so a caller can poll for one that is not there yet.
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The pointer leads into world: it holds only while that value lives and its volumes stay
// unchanged.
Json::Value* VolumeEntry(Json::Value& world, const std::string& mount) {
  for (Json::Value& volume : world["volumes"]) {
    if (volume["path"].asString() == mount) return &volume;
  }
  return nullptr;
}

}  // namespace

VolumeDaemon::VolumeDaemon(const SimNas& nas) : nas_(nas) {
  const std::string path = DaemonPath();
  pid_ = fork();
  if (pid_ == 0) {
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    execv(path.c_str(), argv);
    // Ends the child without running the exit handlers or flushing the buffers it copied from the
    // test.
    _exit(127);
  }
  const std::string pidFile = nas_.Path("/run/zelostgvolumed.pid");
  // Comparing the whole text, newline included, rejects both a stale file of another process and
  // one written halfway.
  const std::string expected = std::to_string(pid_) + "\n";
  ready_ = pid_ > 0 && WaitUntil([&] { return ReadWholeFile(pidFile) == expected; }, 10);
}

VolumeDaemon::~VolumeDaemon() {
  // After a failed fork pid_ is -1, and kill(-1, ...) would signal every process the user may
  // signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::vector<int> VolumeDaemon::Signals() const {
  std::vector<int> signals;
  for (const Json::Value& event : nas_.Events("daemon_signal")) {
    if (event["pid"].asInt() == pid_) signals.push_back(event["signal"].asInt());
  }
  return signals;
}

std::vector<int> VolumeDaemon::WaitForSignals(size_t count) const {
  WaitUntil([&] { return Signals().size() >= count; }, 5);
  return Signals();
}

std::string CleanerSwitchPath(const SimNas& nas, const std::string& mount) {
  Json::Value world = nas.World();
  const Json::Value* volume = VolumeEntry(world, mount);
  return volume ? "/sys/fs/btrfs/" + (*volume)["fs_uuid"].asString() + "/snapshot_cleaner" : "";
}

void MountCleanerSwitches(const SimNas& nas, const std::string& text) {
  const Json::Value world = nas.World();
  for (const Json::Value& volume : world["volumes"]) {
    if (volume["fs"].asString() == "btrfs") SetCleanerSwitch(nas, volume["path"].asString(), text);
  }
}

void SetCleanerSwitch(const SimNas& nas, const std::string& mount, const std::string& text) {
  nas.WriteFile(CleanerSwitchPath(nas, mount), text);
}

std::string CleanerSwitch(const SimNas& nas, const std::string& mount) {
  return nas.ReadFile(CleanerSwitchPath(nas, mount));
}

void SetDeletedSubvolumes(const SimNas& nas, const std::string& mount, int count) {
  Json::Value deleted(Json::arrayValue);
  // The numbers run from 1: a count of 2 gives deleted-1 and deleted-2, and 0 stores an empty
  // list.
  for (int i = 1; i <= count; ++i) deleted.append("@snapshots/deleted-" + std::to_string(i));
  SetVolumeField(nas, mount, "deleted_subvolumes", deleted);
}

void SetVolumeField(const SimNas& nas, const std::string& mount, const char* key, const Json::Value& value) {
  nas.Mutate([&](Json::Value& w) {
    if (Json::Value* volume = VolumeEntry(w, mount)) (*volume)[key] = value;
  });
}

FixedTimeZone::FixedTimeZone(const char* tz) {
  if (const char* old = getenv("TZ")) {
    // Copied before setenv, which may invalidate the text getenv returned.
    old_ = old;
    had_ = true;
  }
  setenv("TZ", tz, 1);
  tzset();
}

FixedTimeZone::~FixedTimeZone() {
  if (had_) {
    setenv("TZ", old_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace zelo::test
