// Power loss at every platform call of a task, and the next process finishing it.
//
// For each task a child process runs the request while the fault table ends it at its k-th
// platform call, for every k of an uninterrupted run: once before the call does anything,
// once as it returns with its work done. A second process then lists the
// journal, loads and resumes what it finds; when nothing was journaled it either finds the
// task already complete or makes the same request again. The storage world must end as after
// an uninterrupted run, with no journal, build file or held operation target left behind.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>

#include "runner_fixture.h"
#include "task/task_runner.h"
#include "zelo/json_ext.h"
#include "zelo/sim.h"
#include "zelo/storage_core.h"

namespace zelo::test {
namespace {

using namespace ZELO::QMX::STORAGE_MANAGER;

struct Scenario {
  std::function<void(SimNas&)> setUp;
  std::function<bool()> request;  // runs in the child, against the world set up
};

// Exit status of a child running fn: 0 when fn returned true, 1 when false; -1 when it was
// ended some other way (the fault table's power loss ends it with 9).
int InChild(const std::function<bool()>& fn, const std::string& countFile = "") {
  pid_t pid = fork();
  if (pid == 0) {
    zelo::sim::ResetCallCounts();
    bool ok = fn();
    if (!countFile.empty()) std::ofstream(countFile) << zelo::sim::TotalCalls();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void DropNulls(Json::Value& v) {
  if (v.isObject()) {
    for (const std::string& key : v.getMemberNames()) {
      if (v[key].isNull()) v.removeMember(key);
      else DropNulls(v[key]);
    }
  } else if (v.isArray()) {
    for (Json::Value& item : v) DropNulls(item);
  }
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(zelo::SysPath(dir).c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> HeldTargets() {
  std::vector<std::string> held;
  const std::string dir = "/run/space/lock/operation_target";
  for (const std::string& name : FilesIn(dir)) {
    _storage_lock_state_ state{};
    if (ZELOStorageLockGet((dir + "/" + name).c_str(), &state) == 0 && !state.unlocked) held.push_back(name);
  }
  return held;
}

// What a task changes: the storage world, its build files and the targets it holds. Events
// are history and differ by design.
Json::Value Outcome(const SimNas& nas) {
  Json::Value world = nas.World();
  world.removeMember("faults");
  DropNulls(world);
  Json::Value outcome;
  outcome["world"] = world;
  for (const std::string& name : FilesIn("/run/space/build")) {
    // A write cut short leaves its temporary file, which no listing reads and /run loses at
    // the next boot.
    if (name.find(".tmp.") == std::string::npos) outcome["build_files"].append(name);
  }
  for (const std::string& name : HeldTargets()) outcome["held_targets"].append(name);
  return outcome;
}

// The second process: resumes every journaled task. Nothing journaled: the task either
// completed before the power loss, or never reached its first commit and is asked again.
bool Recover(const Scenario& scenario, const SimNas& nas, const Json::Value& expected) {
  std::unordered_set<std::string> names = SpaceTaskCaretaker::EnumCommmitedTasks();
  if (names.empty()) return Outcome(nas)["world"] == expected["world"] || scenario.request();
  bool ok = true;
  for (const std::string& name : names) {
    std::shared_ptr<SpaceTaskRunner> runner = SpaceTaskCaretaker::Load(name);
    ok = runner && runner->Resume() && ok;
  }
  return ok;
}

struct Tally {
  long points = 0;
  long recovered = 0;
  long resumed = 0;   // a journal was left and resumed
  long complete = 0;  // the task had ended before the power loss
  long again = 0;     // nothing was journaled yet: the request was made again
};

enum class PowerLoss { kBeforeTheCall, kAfterItsEffect };

// Every crash point k of an uninterrupted run with k % shards == shard: the walk is split so
// its parts run side by side.
Tally CrashEverywhere(const Scenario& scenario, PowerLoss when, int shard, int shards) {
  Json::Value expected;
  int expectedResult = 0;
  long calls = 0;
  {
    SimNas nas;
    scenario.setUp(nas);
    const std::string countFile = nas.Root() + "/calls";
    expectedResult = InChild(scenario.request, countFile);
    std::ifstream(countFile) >> calls;
    expected = Outcome(nas);
    std::printf("uninterrupted run: %ld platform calls, status %d\n", calls, expectedResult);
    EXPECT_TRUE(SpaceTaskCaretaker::EnumCommmitedTasks().empty());
  }
  EXPECT_GT(calls, 0);
  Tally tally;
  for (long k = 1 + shard; k <= calls; k += shards) {
    SimNas nas;
    scenario.setUp(nas);
    nas.AddFault({.call = "*", .nth = static_cast<int>(k), .after = when == PowerLoss::kAfterItsEffect, .exit = 9});
    const int crashed = InChild(scenario.request);
    nas.ClearFaults();
    ++tally.points;
    if (!SpaceTaskCaretaker::EnumCommmitedTasks().empty()) ++tally.resumed;
    else if (Outcome(nas)["world"] == expected["world"]) ++tally.complete;
    else ++tally.again;
    const int result = InChild([&] { return Recover(scenario, nas, expected); });
    const Json::Value outcome = Outcome(nas);
    const bool journalLeft = !SpaceTaskCaretaker::EnumCommmitedTasks().empty() ||
                             !FilesIn(SpaceTaskCaretaker::kJournalDir).empty();
    const bool same = outcome == expected && !journalLeft && (crashed == -1 ? result == expectedResult : true);
    EXPECT_TRUE(same) << "crash " << (when == PowerLoss::kAfterItsEffect ? "after" : "at") << " platform call " << k
                      << " of " << calls << " (child status " << crashed
                      << ", recovery status " << result << ")\nexpected " << zelo::toString(expected)
                      << "\nbut got " << zelo::toString(outcome);
    if (!same) {
      for (const LogLine& line : nas.Logs()) std::printf("  log: %s\n", line.message.c_str());
      break;  // one explained failure says more than a hundred
    }
    ++tally.recovered;
  }
  std::printf("crash points tried %ld, recovered %ld (%ld resumed from the journal, %ld asked again, %ld already done)\n",
              tally.points, tally.recovered, tally.resumed, tally.again, tally.complete);
  return tally;
}

// The current space of a Space on the given path.
template <typename Input>
bool OnPool(const std::string& path, _space_reference_type_ type, bool (Space::*operation)(Input&), Input& input) {
  Space space(type, path);
  return (space.*operation)(input);
}

const std::string kPool = "/dev/vg1";

void PoolWithNewDrive(SimNas& nas) {
  nas.AddHybridPool(4);
  nas.AddDrives(1);
}

void DegradedPoolWithNewDrive(SimNas& nas) {
  nas.AddHybridPool(4);
  DropMember(nas, "/dev/sdd5");
  nas.AddDrives(1);
}

void SingleVolumeWithNewDrive(SimNas& nas) {
  nas.AddHybridPool(3);
  FoldIntoSingleVolume(nas);
  nas.AddDrives(1);
}

bool Convert() {
  Space space(SPACE_REF_VOLUME, "/volume1");
  CONVERT_ZQV_TO_POOL_INPUT input("/dev/vg1/volume_1", nullptr);
  QLIBCSzListPush(&input.disks, "/dev/sdd");
  return space.ConvertZQVToPoolByTaskQueue(input);
}

bool Expand() {
  auto drives = DriveList({"sde"});
  EXPAND_SPACE_INPUT input;
  input.spacePath = kPool;
  input.disks = drives.get();
  return OnPool(kPool, SPACE_REF_STORAGE_POOL, &Space::ExpandByTaskQueue, input);
}

bool Repair() {
  auto drives = DriveList({"sde"});
  REPAIR_SPACE_INPUT input;
  input.spacePath = kPool;
  input.disks = drives.get();
  return OnPool(kPool, SPACE_REF_STORAGE_POOL, &Space::RepairByTaskQueue, input);
}

bool Replace() {
  REPLACE_SPACE_INPUT input;
  input.spacePath = kPool;
  input.replacements.push_back({"/dev/sdb", "/dev/sde"});
  return OnPool(kPool, SPACE_REF_STORAGE_POOL, &Space::ReplaceByTaskQueue, input);
}

bool MigrateToRaid6() {
  auto drives = DriveList({"sde"});
  MIGRATE_SPACE_INPUT input;
  input.spacePath = kPool;
  input.disks = drives.get();
  input.migration = static_cast<_space_building_task_>(10);
  return OnPool(kPool, SPACE_REF_STORAGE_POOL, &Space::MigrateByTaskQueue, input);
}

constexpr int kShards = 4;

struct Case {
  const char* name;
  Scenario scenario;
  PowerLoss when;
  int shard;
};

std::string NameOf(const Case& c) {
  return std::string(c.name) + (c.when == PowerLoss::kAfterItsEffect ? "_AfterTheCall" : "_AtTheCall") + "_Part" +
         std::to_string(c.shard + 1) + "of" + std::to_string(kShards);
}
void PrintTo(const Case& c, std::ostream* out) { *out << NameOf(c); }

class ResumeAfterPowerLoss : public ::testing::TestWithParam<Case> {};

TEST_P(ResumeAfterPowerLoss, EndsAsAnUninterruptedRun) {
  Tally tally = CrashEverywhere(GetParam().scenario, GetParam().when, GetParam().shard, kShards);
  EXPECT_EQ(tally.recovered, tally.points);
}

std::vector<Case> Cases() {
  const std::pair<const char*, Scenario> scenarios[] = {
      {"Expansion", {PoolWithNewDrive, Expand}},
      {"Repair", {DegradedPoolWithNewDrive, Repair}},
      {"Replacement", {PoolWithNewDrive, Replace}},
      {"Migration", {PoolWithNewDrive, MigrateToRaid6}},
      // The conversion's last step turns the single volume into a pool under a new UUID; the
      // journal is still found and finished under the UUID the task started with.
      {"Conversion", {SingleVolumeWithNewDrive, Convert}},
  };
  std::vector<Case> cases;
  for (const auto& [name, scenario] : scenarios) {
    for (PowerLoss when : {PowerLoss::kBeforeTheCall, PowerLoss::kAfterItsEffect}) {
      for (int shard = 0; shard < kShards; ++shard) cases.push_back({name, scenario, when, shard});
    }
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& param) { return NameOf(param.param); }

INSTANTIATE_TEST_SUITE_P(Tasks, ResumeAfterPowerLoss, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace zelo::test
