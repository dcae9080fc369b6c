// Space: taking over an interrupted RAID build after a restart, against the simulated NAS.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "zelo/buildfile.h"
#include "zelo/sim.h"
#include "zelo/space_build.h"

using ZELO::QMX::STORAGE_MANAGER::gpProgress;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;
using zelo::test::BuiltSpace;
using zelo::test::SimNas;

namespace {

using Records = std::unique_ptr<_space_build_obj_, decltype(&ZELOSpaceBuildFileObjFree)>;

// A forked child plays the process that died during a build, and the test process plays the
// restarted unit that finds the build file and takes it over. Simulated arrays advance by steps of
// work, so a takeover that waits correctly ends with the array idle.
class RestoreTest : public ::testing::Test {
 protected:
  // The array rebuilds: a member in state 8 and steps of work left.
  void Rebuilding(const std::string& md) {
    // Leaves two marks that a finished rebuild has to clear: member 0 in the rebuild state and a
    // recover action with five steps to go.
    nas.Mutate([&](Json::Value& w) {
      Json::Value* array = zelo::test::FindEntry(w, "arrays", "name", md);
      (*array)["members"][0]["state"] = RAID_DISK_REBUILD;
      (*array)["sync"]["action"] = "recover";
      (*array)["sync"]["steps_left"] = 5;
    });
  }
  // Reads the world anew on each call and returns a copy, since the entry points into a local. The
  // name must be that of an existing array, because the result is dereferenced at once.
  Json::Value Array(const std::string& md) const {
    Json::Value world = nas.World();
    return *zelo::test::FindEntry(world, "arrays", "name", md);
  }
  // A build file as a process that died while the arrays rebuilt left it.
  void LeaveBuildFile(_space_building_task_ task, int step, _space_reference_type_ refType, const std::string& path,
                      const std::vector<std::string>& devices, const std::string& secondPath = "") {
    // The progress is begun in a child so that the record comes from another process and this
    // process's gpProgress stays untouched.
    const pid_t child = fork();
    if (child == 0) {
      StorageUtil util;
      auto list = zelo::test::MakeTextList(devices);
      // An empty device list is passed as null, which produces the record without building
      // devices. The text reuse_7 is what the takeover's log line later names.
      util.ProgressBegin(task, static_cast<_space_building_step_>(step), refType, path, nullptr, 0, "reuse_7",
                         secondPath, devices.empty() ? nullptr : list.get(), nullptr);
      // Committed explicitly, because _exit runs no destructors and nothing after this line could
      // still write the file or tidy it away.
      ZELOSpaceBuildFileCommit(util.GetProgressRecord());
      _exit(9);  // power loss
    }
    // Waits for the child so that the file is complete and the dead builder is reaped; as a zombie
    // its pid would still look alive to a signal check.
    waitpid(child, nullptr, 0);
  }
  // The build files as the restarted unit finds them.
  Records BuildFiles(int& count) const {
    // The platform allocates the records and returns their number; the returned pointer owns them
    // and frees them with the platform's own function.
    _space_build_obj_* records = nullptr;
    count = ZELOSpaceBuildFileGet(&records);
    return Records(records, &ZELOSpaceBuildFileObjFree);
  }
  int BuildFileCount() const {
    int count = 0;
    // The returned records are dropped, and so freed, at once; only the count is wanted.
    BuildFiles(count);
    return count;
  }

  // Must stay declared before pool, whose initializer already uses it.
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 0);
};

TEST_F(RestoreTest, InterruptedRepairIsTakenOverAfterARestart) {
  Rebuilding(pool.arrays[0]);
  const std::string md = "/dev/" + pool.arrays[0];
  LeaveBuildFile(SPACE_TASK_REPAIR, SPACE_STEP_RAID_BUILD, SPACE_REF_STORAGE_POOL, pool.path, {md});
  int count = 0;
  Records records = BuildFiles(count);
  ASSERT_EQ(count, 1);
  // The call returns only after the rebuild is over, so the checks below need no polling.
  ASSERT_TRUE(Space().RestoreBuildingTask(records.get()));
  // Read from the record in memory, since the build file itself is gone by now.
  EXPECT_EQ(records->pid, getpid()) << "the build file names this process now";
  const Json::Value array = Array(pool.arrays[0]);
  EXPECT_EQ(array["sync"]["action"].asString(), "idle");
  EXPECT_EQ(array["members"][0]["state"].asInt(), RAID_DISK_NORMAL);
  EXPECT_EQ(BuildFileCount(), 0);
  EXPECT_EQ(gpProgress, nullptr);
  EXPECT_TRUE(nas.LogContains("[Info] Restored space building file on [reuse_7] (" + md + ")"));
}

TEST_F(RestoreTest, SeveralArraysAreWaitedForTogether) {
  const BuiltSpace other = nas.AddRaidPool(2, RAID_TYPE_1, 0);
  Rebuilding(pool.arrays[0]);
  Rebuilding(other.arrays[0]);
  LeaveBuildFile(SPACE_TASK_EXPAND_BY_DISK, SPACE_STEP_RAID_SYNC, SPACE_REF_STORAGE_POOL, pool.path,
                 {"/dev/" + pool.arrays[0], "/dev/" + other.arrays[0]});
  int count = 0;
  Records records = BuildFiles(count);
  // Reset after the setup, so the count below covers the takeover alone.
  zelo::sim::ResetCallCounts();
  ASSERT_TRUE(Space().RestoreBuildingTask(records.get()));
  // One wait covers both arrays. A separate wait per array would use RAIDRebuildingWait, as the
  // single-array cache repair below does.
  EXPECT_EQ(zelo::sim::CallCount("RAIDRebuildingMultiWait"), 1);
  EXPECT_EQ(Array(pool.arrays[0])["sync"]["action"].asString(), "idle");
  EXPECT_EQ(Array(other.arrays[0])["sync"]["action"].asString(), "idle");
}

TEST_F(RestoreTest, SsdCacheRepairRunsItsHooksAroundTheWait) {
  const BuiltSpace cache = nas.AddSsdCache(2);
  Rebuilding(cache.arrays[0]);
  LeaveBuildFile(SPACE_TASK_REPAIR, SPACE_STEP_RAID_BUILD, SPACE_REF_SSD_CACHE, cache.path,
                 {"/dev/" + cache.arrays[0]}, "/volume1");
  int count = 0;
  Records records = BuildFiles(count);
  // Calls are traced only during the takeover. The result is kept in a variable so that the trace
  // is switched off before an assertion can leave the test, and later tests do not inherit it.
  setenv("ZELO_PLATFORM_TRACE", "1", 1);
  const bool restored = Space().RestoreBuildingTask(records.get());
  unsetenv("ZELO_PLATFORM_TRACE");
  ASSERT_TRUE(restored);
  std::vector<std::string> order;
  for (const Json::Value& call : nas.Calls()) {
    const std::string name = call["call"].asString();
    // The wait is matched by its full name, so RAIDRebuildingMultiWait would not pass for it; the
    // hooks are matched by a shared part of their names.
    if (name.find("SSDCacheRepair") != std::string::npos || name == "RAIDRebuildingWait") order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"ZELOSpaceSSDCacheRepairPreHook", "RAIDRebuildingWait",
                                             "ZELOSpaceSSDCacheRepairPostHook"}));
  EXPECT_EQ(nas.Events("ssd_cache_repair_pre_hook")[0]["space"].asString(), cache.path);
  // The volume path reaches the post hook from the build file's second path, while the pre hook
  // gets the path of the cache itself.
  EXPECT_EQ(nas.Events("ssd_cache_repair_post_hook")[0]["path"].asString(), "/volume1");
}

// Every refusal removes the build file it was given.
TEST_F(RestoreTest, RefusedRecordsLoseTheirBuildFile) {
  const std::string md = "/dev/" + pool.arrays[0];
  struct Case {
    const char* name;
    _space_building_task_ task;
    int step;
    std::vector<std::string> devices;
    std::function<void()> arrange;
    std::string log;
  };
  // Each case departs from the accepted repair in one respect: its devices, task, step or the
  // outcome of the rebuild. The last one damages the array, so the cases before it meet a healthy
  // one.
  const std::vector<Case> cases = {
      {"no devices", SPACE_TASK_REPAIR, SPACE_STEP_RAID_BUILD, {}, [] {}, "no building devices"},
      {"migration to RAID 5 with a spare", static_cast<_space_building_task_>(12), SPACE_STEP_RAID_BUILD, {md}, [] {},
       "not restorable building task - 12 in this version"},
      {"a creation", SPACE_TASK_CREATE, SPACE_STEP_RAID_BUILD, {md}, [] {}, "not restorable building task - 1"},
      {"the file-system step", SPACE_TASK_REPAIR, SPACE_STEP_MKFS, {md}, [] {},
       "not restorable building step - 6 in this version"},
      {"the rebuild crashes", SPACE_TASK_REPAIR, SPACE_STEP_RAID_BUILD, {md},
       [&] {
         Rebuilding(pool.arrays[0]);
         nas.Mutate([&](Json::Value& w) { (*zelo::test::FindEntry(w, "arrays", "name", pool.arrays[0]))["sync"]["crash"] = true; });
       },
       "RAID '" + md + "' rebuilding err. Stop waiting"},
  };
  for (const Case& c : cases) {
    // Needed because logs are matched by substring: the creation's text, ending in "task - 1",
    // would also match the line "task - 12" left by the case before it.
    nas.ClearLogs();
    // The damage is done here and not while the table is built, so it concerns only the case that
    // asks for it.
    c.arrange();
    LeaveBuildFile(c.task, c.step, SPACE_REF_STORAGE_POOL, pool.path, c.devices);
    int count = 0;
    Records records = BuildFiles(count);
    ASSERT_EQ(count, 1) << c.name;
    EXPECT_FALSE(Space().RestoreBuildingTask(records.get())) << c.name;
    EXPECT_TRUE(nas.LogContains(c.log)) << c.name;
    // Also the precondition of the next round, which expects to find exactly one build file.
    EXPECT_EQ(BuildFileCount(), 0) << c.name;
    EXPECT_EQ(gpProgress, nullptr) << c.name;
  }
  EXPECT_FALSE(Space().RestoreBuildingTask(nullptr));
  EXPECT_TRUE(nas.LogContains("bad paramters"));
}

}  // namespace
