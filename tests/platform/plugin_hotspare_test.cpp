// Stand-in space plug-ins, hot-spare configuration and storage locks of a kind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/sim_nas.h"
#include "zelo/hotspare.h"
#include "zelo/plugin.h"
#include "zelo/storage_core.h"

namespace zelo::test {
namespace {

// Runs three platform services against a simulated unit: plug-in handles, the hot-spare list and
// the storage lock. A test seeds the JSON world through Mutate or plans a failure with FailCall,
// makes the calls, then compares their answers with the events they recorded. Lists and handles
// are raw C objects, so the tests free them by hand.
TEST(SpacePlugin, ActionsCarryTheirArgumentsAndTheWorldsAnswer) {
  SimNas nas;
  // The PRE action below returns this planned 3, while the POST action, with nothing planned for
  // it, returns 0.
  nas.Mutate([](Json::Value& w) { w["plugins"]["migrate"]["4"] = 3; });
  QLIBSZLIST* drives = QLIBCSzListAlloc(4);
  QLIBCSzListPush(&drives, "/dev/sde");
  _space_info_ space{};
  std::snprintf(space.space_path, sizeof(space.space_path), "/dev/vg1");
  _space_add_disk_input_ input{};
  input.space = &space;
  // Set after the push, because a push may move the list and would leave an earlier copy of the
  // pointer dangling.
  input.disks = drives;

  QLIBPLUGIN* migrate = nullptr;
  ASSERT_EQ(SpacePluginMigrateInit(&migrate), 0);
  ASSERT_EQ(SpacePluginSetMigrateArgs(migrate, &input, static_cast<_space_building_task_>(10)), 0);
  EXPECT_EQ(SpacePluginAction(SPACE_PLUGIN_ACTION_PRE, migrate, 0, 1), 3);
  EXPECT_EQ(SpacePluginAction(SPACE_PLUGIN_ACTION_POST, migrate, -1, 0), 0);
  // The handle is closed before the events are read, so the exit is already recorded when it is
  // counted.
  QLIBPluginExit(migrate);

  auto actions = nas.Events("plugin_action");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0]["plugin"].asString(), "migrate");
  EXPECT_EQ(actions[0]["task"].asInt(), 10);
  EXPECT_EQ(actions[0]["space"].asString(), "/dev/vg1");
  EXPECT_EQ(actions[0]["disks"][0].asString(), "/dev/sde");
  EXPECT_EQ(actions[1]["value"].asInt(), -1);
  EXPECT_EQ(nas.Events("plugin_init").size(), 1u);
  EXPECT_EQ(nas.Events("plugin_exit").size(), 1u);

  EXPECT_EQ(SpacePluginAction(SPACE_PLUGIN_ACTION_PRE, nullptr, 0, 1), -1);
  EXPECT_EQ(SpacePluginSetAddDiskArgs(nullptr, &input), -1);
  QLIBPluginExit(nullptr);
  nas.FailCall("SpacePluginExpandInit", 1, 0x0500);
  QLIBPLUGIN* expand = nullptr;
  EXPECT_EQ(SpacePluginExpandInit(&expand), -1);
  // A failed init leaves the pointer null, so there is no handle to close.
  EXPECT_EQ(expand, nullptr);
  QLIBCSzListFree(drives);
}

TEST(HotSpare, CountDeleteAndEmitByDrive) {
  SimNas nas;
  nas.Mutate([](Json::Value& w) {
    // The spares are stored under kernel names, yet the query for "/dev/sde" finds "sde": both
    // forms name the same drive.
    for (const char* drive : {"sde", "sdf"}) {
      Json::Value spare;
      spare["drive"] = drive;
      w["hot_spares"].append(spare);
    }
  });
  _hotspare_query_ byDrive{HOTSPARE_QUERY_DRIVE, "/dev/sde"};
  _hotspare_query_ all{HOTSPARE_QUERY_ALL, nullptr};
  EXPECT_EQ(ZELOHotSpareCount(&byDrive), 1);
  EXPECT_EQ(ZELOHotSpareCount(&all), 2);
  EXPECT_EQ(ZELOHotSpareConfigDeleteLockless("sde"), 0);
  EXPECT_EQ(ZELOHotSpareConfigDeleteLockless("/dev/sdx"), 0) << "no spare: nothing to do";
  EXPECT_EQ(ZELOHotSpareCount(&byDrive), 0);
  EXPECT_EQ(ZELOHotSpareEmitHotSpareList(), 0);
  auto emitted = nas.Events("hotspare_list_emit");
  ASSERT_EQ(emitted.size(), 1u);
  ASSERT_EQ(emitted[0]["drives"].size(), 1u);
  EXPECT_EQ(emitted[0]["drives"][0].asString(), "sdf");
  // A query by drive needs a drive. Without one the answer is -1, not a count of 0.
  _hotspare_query_ broken{HOTSPARE_QUERY_DRIVE, nullptr};
  EXPECT_EQ(ZELOHotSpareCount(&broken), -1);
  EXPECT_EQ(ZELOHotSpareCount(nullptr), -1);
}

TEST(StorageLockOfAKind, HeldAcrossProcessesWithTheErrorsSource) {
  SimNas nas;
  const int lock = ZELOStorageLock(2, 0);
  ASSERT_GE(lock, 0);
  EXPECT_STREQ(ZELOStorageErrFileGet(), "");
  // The fork comes after the lock is taken, so the child competes with a holder that is still
  // alive.
  pid_t child = fork();
  if (child == 0) {
    const bool refused = ZELOStorageLock(2, 0) < 0 && ZELOStorageErrGet() == ZELO_STORAGE_ERR_LOCK_TIMEOUT &&
                         ZELOStorageErrLineGet() > 0 && ZELOStorageErrFileGet()[0] != '\0';
    // _exit carries the verdict out as the exit code and keeps the child from running the SimNas
    // destructor or the rest of the test run.
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ZELOStorageUnLock(lock), 0);
  // Taking the lock a second time proves that the unlock really released it.
  const int again = ZELOStorageLock(2, 0);
  EXPECT_GE(again, 0);
  ZELOStorageUnLock(again);
}

}  // namespace
}  // namespace zelo::test
