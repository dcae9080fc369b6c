#pragma once
// A simulated NAS with a four-drive hybrid-RAID pool and two new drives, and helpers that
// build the inputs of the task-queue hand-off and read what a task left behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "space_input.h"
#include "operation_target/operation_target.h"
#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "task/task_caretaker.h"
#include "zelo/qlibc.h"
#include "zelo/storage_core.h"
#include "zelo/sysroot.h"

namespace zelo::test {

using SzListHolder = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;

inline SzListHolder DriveList(const std::vector<std::string>& names) {
  QLIBSZLIST* list = QLIBCSzListAlloc(8);
  for (const std::string& name : names) QLIBCSzListPush(&list, ("/dev/" + name).c_str());
  return SzListHolder(list, QLIBCSzListFree);
}

inline std::string JournalOf(const std::string& uuid) {
  return std::string(SpaceTaskCaretaker::kJournalDir) + "/" + uuid;
}

// The world's pool folded into its one volume: a hybrid-RAID volume that is its own pool.
inline void FoldIntoSingleVolume(const SimNas& nas) {
  nas.Mutate([](Json::Value& w) {
    Json::Value spaces(Json::arrayValue);
    for (Json::Value s : w["spaces"]) {
      if (s["ref_type"].asInt() != SPACE_REF_VOLUME) continue;
      s["pool_path"] = s["path"];
      spaces.append(s);
    }
    w["spaces"] = spaces;
  });
}

// A degraded array: the member on partition is gone.
inline void DropMember(const SimNas& nas, const std::string& partition) {
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& array : w["arrays"]) {
      Json::Value kept(Json::arrayValue);
      for (const Json::Value& m : array["members"]) {
        if (m["dev"].asString() != partition) kept.append(m);
      }
      array["members"] = kept;
    }
  });
}

// Another process that holds a drive as an operation target until this object goes away.
class TargetHolder {
 public:
  explicit TargetHolder(const char* drive) {
    if (pipe(ready_) != 0 || pipe(done_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      TargetInfoWrapper* targets = nullptr;
      char byte = ZELOStgOperationTargetRegisterDisk(&targets, drive) == 0 ? 1 : 0;
      (void)!write(ready_[1], &byte, 1);
      (void)!read(done_[0], &byte, 1);
      _exit(0);
    }
    char byte = 0;
    held_ = read(ready_[0], &byte, 1) == 1 && byte == 1;
  }
  ~TargetHolder() {
    char byte = 0;
    (void)!write(done_[1], &byte, 1);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    for (int fd : {ready_[0], ready_[1], done_[0], done_[1]}) close(fd);
  }
  TargetHolder(const TargetHolder&) = delete;
  TargetHolder& operator=(const TargetHolder&) = delete;

  bool Held() const { return held_; }

 private:
  int ready_[2] = {-1, -1};
  int done_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

class RunnerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = nas_.AddHybridPool(4);
    newDrives_ = nas_.AddDrives(2);
  }

  // The Space positioned on the pool.
  std::unique_ptr<ZELO::QMX::STORAGE_MANAGER::Space> PoolSpace() const {
    return std::make_unique<ZELO::QMX::STORAGE_MANAGER::Space>(SPACE_REF_STORAGE_POOL, pool_.path);
  }

  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const Json::Value& e : nas_.Events()) kinds.push_back(e["kind"].asString());
    return kinds;
  }

  std::vector<std::string> Files(const std::string& dir) const {
    std::vector<std::string> names;
    if (DIR* d = opendir(nas_.Path(dir).c_str())) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      }
      closedir(d);
    }
    return names;
  }

  int HeldTargets() const {
    int held = 0;
    const std::string dir = "/run/space/lock/operation_target";
    for (const std::string& name : Files(dir)) {
      _storage_lock_state_ state{};
      held += ZELOStorageLockGet((dir + "/" + name).c_str(), &state) == 0 && !state.unlocked ? 1 : 0;
    }
    return held;
  }

  SimNas nas_;
  BuiltSpace pool_;
  std::vector<std::string> newDrives_;
};

}  // namespace zelo::test
