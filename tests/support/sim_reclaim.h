#pragma once
// Fixture helpers for space reclamation: the volume daemon's stand-in as a live process, the
// Btrfs cleaner switches under the root, deleted subvolumes waiting on a volume, and a fixed
// time zone.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/sim_nas.h"

namespace zelo::test {

// The stand-in daemon "zelostgd-volume" of the build tree, started under the test's root; it
// writes its pid file and records every SIGUSR1 and SIGUSR2 it receives. The destructor ends
// and reaps it.
class VolumeDaemon {
 public:
  explicit VolumeDaemon(const SimNas& nas);
  ~VolumeDaemon();
  VolumeDaemon(const VolumeDaemon&) = delete;
  VolumeDaemon& operator=(const VolumeDaemon&) = delete;
  // Whether it started and wrote its pid file.
  bool Ready() const { return ready_; }
  pid_t Pid() const { return pid_; }
  // The signals it recorded, in order of receipt.
  std::vector<int> Signals() const;
  // Waits until it recorded count signals (real time, a few seconds at most); the signals then.
  std::vector<int> WaitForSignals(size_t count) const;

 private:
  const SimNas& nas_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The system path of the cleaner switch of the Btrfs volume mounted at mount (by its
// "fs_uuid"): "/sys/fs/btrfs/<uuid>/snapshot_cleaner".
std::string CleanerSwitchPath(const SimNas& nas, const std::string& mount);
// Lays out the switch of every mounted Btrfs volume holding text, as the kernel shows it once
// the file system is mounted.
void MountCleanerSwitches(const SimNas& nas, const std::string& text = "0\n");
void SetCleanerSwitch(const SimNas& nas, const std::string& mount, const std::string& text);
std::string CleanerSwitch(const SimNas& nas, const std::string& mount);

// Sets the deleted subvolumes that wait on the volume for its cleaner: count of them.
void SetDeletedSubvolumes(const SimNas& nas, const std::string& mount, int count);
// Sets a field of the world "volumes" entry mounted at mount ("fs", "fs_uuid", ...).
void SetVolumeField(const SimNas& nas, const std::string& mount, const char* key, const Json::Value& value);

// The process's time zone while it lives (a POSIX TZ text such as "UTC0" or "CET-1").
class FixedTimeZone {
 public:
  explicit FixedTimeZone(const char* tz);
  ~FixedTimeZone();
  FixedTimeZone(const FixedTimeZone&) = delete;
  FixedTimeZone& operator=(const FixedTimeZone&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace zelo::test
