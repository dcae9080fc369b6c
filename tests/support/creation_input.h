#pragma once
// Creation inputs for Space::Create as the request validator leaves them, for drives of the
// simulated NAS.
#include <sys/wait.h>

#include <string>
#include <vector>

#include "space_input.h"
#include "support/sim_nas.h"

namespace zelo::test {

// The device paths of drive names ("sdb" -> "/dev/sdb").
inline std::vector<std::string> DrivePaths(const std::vector<std::string>& drives) {
  std::vector<std::string> paths;
  for (const std::string& drive : drives) paths.push_back("/dev/" + drive);
  return paths;
}

// An input of that type and level on the drives of the list, which stays the caller's.
inline ZELO::QMX::STORAGE_MANAGER::CREATE_SPACE_INPUT CreationInput(_space_reference_type_ type, _tag_raid_type_ level,
                                                                    QLIBSZLIST* disks,
                                                                    _space_dev_type_ devType = SPACE_DEV_RAID) {
  ZELO::QMX::STORAGE_MANAGER::CREATE_SPACE_INPUT input{};
  input.refType = type;
  input.devType = devType;
  input.raidType = level;
  input.limitNum = 24;
  input.disks = disks;
  return input;
}

// A child process that builds a space with a long initial sync. Should the test stop before it
// waited for the child, every sync still running ends within a step, and the child is waited
// for: no build runs on past the test.
class BuilderProcess {
 public:
  BuilderProcess(const SimNas& nas, pid_t pid) : nas_(nas), pid_(pid) {}
  ~BuilderProcess() {
    if (pid_ <= 0) return;
    nas_.Mutate([](Json::Value& w) {
      for (Json::Value& a : w["arrays"]) {
        if (a["sync"]["steps_left"].asInt() > 1) a["sync"]["steps_left"] = 1;
      }
    });
    Wait();
  }
  BuilderProcess(const BuilderProcess&) = delete;
  BuilderProcess& operator=(const BuilderProcess&) = delete;
  pid_t Pid() const { return pid_; }
  // Its wait status.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  const SimNas& nas_;
  pid_t pid_;
};

}  // namespace zelo::test
