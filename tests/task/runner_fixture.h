#pragma once
// A simulated NAS with a four-drive hybrid-RAID pool and two new drives, and helpers that
// build the inputs of the task-queue hand-off and read what a task left behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

#include "space_input.h"
#include "space_lib.h"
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
