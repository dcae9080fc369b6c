#pragma once
// A simulated NAS with a three-drive hybrid-RAID pool (md2, RAID 5 on sda5..sdc5) and three
// new drives (sdd..sdf) already partitioned, plus a small runner that drives sub-tasks
// through the engine's own executor and journal.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/sim_nas.h"
#include "task/entity/partition_entity.h"
#include "task/entity/raid_info_entity.h"
#include "task/entity/space_info_entity.h"
#include "task/subtask/subtask_factory.h"
#include "task/task_caretaker.h"
#include "task/task_runner.h"
#include "zelo/buildfile.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/sysroot.h"

namespace zelo::test {

// Runs sub-tasks with ExecSubTasks under a task UUID, so the journal is written as in a task.
class StepRunner : public SpaceTaskRunner {
 public:
  explicit StepRunner(std::string uuid) : uuid_(std::move(uuid)) {}
  bool IsValid() const override { return true; }
  std::string GetTaskUUID() const override { return uuid_; }
  _tag_SPACE_TASK_RUNNER_TYPE GetTaskType() const override { return SPACE_TASK_RUNNER_EXPAND; }
  std::shared_ptr<TaskPlanner> GetTaskPlanner() const override { return nullptr; }

  bool RunSteps(const SubTaskQueue& steps, _space_build_obj_* record = nullptr) {
    waiting_ = steps;
    for (const auto& step : waiting_) step->SetProgressRecord(record);
    return ExecSubTasks();
  }

 private:
  std::string uuid_;
};

// The sub-tasks of one queue ("waiting" or "finished") of the last journal commit, rebuilt
// through the factory from the file.
inline SubTaskQueue ReloadJournal(const std::string& uuid, const char* queue = "waiting") {
  Json::Value journal;
  SubTaskQueue steps;
  if (!zelo::fromFile(journal, zelo::SysPath(std::string(SpaceTaskCaretaker::kJournalDir) + "/" + uuid))) return steps;
  for (const Json::Value& item : journal[queue]) {
    auto type = static_cast<_tag_SPACE_SUBTASK_TYPE>(TypeIdOf(subTaskTypeNameMap, item["type"].asString()));
    steps.push_back(SpaceSubTaskFactory(type, item["data"]).ConstructSpaceSubTask());
  }
  return steps;
}

// The sub-task rebuilt from its own journal data, as after a restart.
inline std::shared_ptr<SpaceSubTask> Rebuilt(const SpaceSubTask& step) {
  return SpaceSubTaskFactory(step.GetSubTaskType(), step.ToJson()).ConstructSpaceSubTask();
}

using ProgressHolder = std::unique_ptr<_space_build_obj_, decltype(&ZELOSpaceBuildFileObjFree)>;

class SubTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = nas.AddHybridPool(3);
    newDrives = nas.AddDrives(3);
    nas.Mutate([&](Json::Value& w) {
      for (Json::Value& d : w["drives"]) {
        if (d["name"].asString() < "sdd") continue;
        d["partitions"] = Json::Value(Json::arrayValue);
        for (auto [number, use] : {std::pair{1, "system"}, std::pair{2, "swap"}, std::pair{5, "free"}}) {
          Json::Value p;
          p["number"] = number;
          p["use"] = use;
          d["partitions"].append(p);
        }
      }
    });
  }

  std::shared_ptr<SpaceInfoEntity> Space() const { return std::make_shared<SpaceInfoEntity>(pool.uuid); }
  static std::shared_ptr<RaidInfoEntity> Raid(const std::string& md = "/dev/md2") {
    return std::make_shared<RaidInfoEntity>(md);
  }
  static PartitionEntityArray Parts(const std::vector<std::string>& paths) {
    QLIBSZLIST* list = QLIBCSzListAlloc(8);
    for (const auto& p : paths) QLIBCSzListPush(&list, p.c_str());
    PartitionEntityArray parts(list);
    QLIBCSzListFree(list);
    return parts;
  }

  Json::Value Array(const std::string& name = "md2") const {
    const Json::Value world = nas.World();
    for (const Json::Value& a : world["arrays"]) {
      if (a["name"].asString() == name) return a;
    }
    return Json::Value();
  }
  // The member state of dev in the array, 0 when it is no member.
  int MemberState(const std::string& dev, const std::string& name = "md2") const {
    const Json::Value array = Array(name);
    for (const Json::Value& m : array["members"]) {
      if (m["dev"].asString() == dev) return m["state"].asInt();
    }
    return 0;
  }
  void SetMemberState(const std::string& dev, int state, const std::string& name = "md2") const {
    nas.Mutate([&](Json::Value& w) {
      for (Json::Value& a : w["arrays"]) {
        if (a["name"].asString() != name) continue;
        for (Json::Value& m : a["members"]) {
          if (m["dev"].asString() == dev) m["state"] = state;
        }
      }
    });
  }
  // The array is busy with action for many polls, as a long rebuild is.
  void HoldBusy(const std::string& action, const std::string& name = "md2") const {
    nas.Mutate([&](Json::Value& w) {
      for (Json::Value& a : w["arrays"]) {
        if (a["name"].asString() != name) continue;
        a["sync"]["action"] = action;
        a["sync"]["steps_left"] = 1000;
      }
    });
  }
  void SetArrayField(const std::string& key, const Json::Value& value, const std::string& name = "md2") const {
    nas.Mutate([&](Json::Value& w) {
      for (Json::Value& a : w["arrays"]) {
        if (a["name"].asString() == name) a[key] = value;
      }
    });
  }
  // A RAID 1 array of normal members that the pool does not list.
  void AddRaid1(const std::string& name, const std::vector<std::string>& members) const {
    nas.Mutate([&](Json::Value& w) {
      Json::Value a;
      a["name"] = name;
      a["uuid"] = name + "-uuid";
      a["level"] = RAID_TYPE_1;
      a["designed"] = static_cast<int>(members.size());
      a["members"] = Json::Value(Json::arrayValue);
      for (const auto& dev : members) {
        Json::Value m;
        m["dev"] = dev;
        m["slot"] = static_cast<int>(a["members"].size());
        m["state"] = RAID_DISK_NORMAL;
        a["members"].append(m);
      }
      a["sync"]["action"] = "idle";
      w["arrays"].append(a);
    });
  }
  // The next wait on the array finds it crashed.
  void CrashOnWait(const std::string& name = "md2") const {
    nas.Mutate([&](Json::Value& w) {
      for (Json::Value& a : w["arrays"]) {
        if (a["name"].asString() == name) a["sync"]["crash"] = true;
      }
    });
  }
  static ProgressHolder NewProgress() {
    ProgressHolder record(ZELOSpaceBuildFileObjAlloc(), &ZELOSpaceBuildFileObjFree);
    std::snprintf(record->path, sizeof(record->path), "%s", "/dev/vg1");
    return record;
  }
  // The build file as the platform reads it back.
  static Json::Value BuildFile() {
    _space_build_obj_* records = nullptr;
    Json::Value out;
    if (ZELOSpaceBuildFileGet(&records) > 0) {
      out["step"] = records->building_step;
      out["finished"] = records->finished_steps;
      out["devices"] = Json::Value(Json::arrayValue);
      for (int i = 0; i < QLIBCSzListCount(records->devices); ++i) out["devices"].append(QLIBCSzListGet(records->devices, i));
    }
    ZELOSpaceBuildFileObjFree(records);
    return out;
  }
  long Calls(const std::string& name) const { return zelo::sim::CallCount(name); }

  SimNas nas;
  BuiltSpace pool;
  std::vector<std::string> newDrives;
};

}  // namespace zelo::test
