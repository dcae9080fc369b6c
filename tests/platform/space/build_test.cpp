// The stand-in's creation, allocation and deletion of spaces, the work on their arrays, and
// the process calls: as strict as a unit, in virtual steps, and failing through the fault table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/pool_growth.h"
#include "support/sim_nas.h"
#include "zelo/hotspare.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/sim.h"
#include "zelo/space.h"
#include "zelo/fs.h"
#include "zelo/notify.h"
#include "zelo/space_build.h"
#include "zelo/space_resource.h"
#include "zelo/volume.h"

using zelo::test::BuiltSpace;
using zelo::test::IdleProcess;
using zelo::test::MakeTextList;
using zelo::test::SimNas;
using zelo::test::SpaceRecord;
using zelo::test::TextList;

namespace {

// The world keeps sizes in bytes while creation records ask in MiB; this factor converts between
// the two.
constexpr unsigned long long kMiB = 1ULL << 20;

// Builds creation records and runs them against one simulated unit per test. Records hold raw list
// pointers, so the fixture owns the lists for as long as the test runs.
class SpaceBuildTest : public ::testing::Test {
 protected:
  _space_create_input_ Record(_space_reference_type_ type, _tag_raid_type_ level, const std::vector<std::string>& drives,
                              _space_dev_type_ devType = SPACE_DEV_RAID) {
    // Value initialisation zeroes every field not set below, so a test only fills in what its case
    // needs.
    _space_create_input_ record{};
    record.ref_type = type;
    record.dev_type = devType;
    record.raid_type = level;
    std::vector<std::string> paths;
    // The rfind from position 0 is a starts-with check. Bare names such as sda get the /dev/
    // prefix and full paths are left as they are.
    for (const std::string& d : drives) paths.push_back(d.rfind("/dev/", 0) == 0 ? d : "/dev/" + d);
    // The record only borrows the list. When the vector grows it moves the owners and not the
    // lists themselves, so records made earlier remain valid.
    lists_.push_back(MakeTextList(paths));
    record.disks = lists_.back().get();
    return record;
  }
  // Returns the call's result and always sets the path. The buffer starts empty, so a creation
  // that fails without writing to it gives an empty path.
  int Create(const _space_create_input_& record, std::string& path) {
    char out[128] = "";
    const int result = ZELOSpaceCreate(&record, out, sizeof(out));
    path = out;
    return result;
  }

  // Declared before the lists so that it is destroyed after them: members are torn down in reverse
  // order.
  SimNas nas;
  std::vector<TextList> lists_;
};

// A path the resource allocator reserved is never handed out again, by it or by a creation,
// until it is released; a buffer too small for the path reserves nothing.
TEST_F(SpaceBuildTest, ReservedPoolAndRaidPathsAreNotTakenTwice) {
  const BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 0);
  const auto blank = nas.AddDrives(2);
  // The size passed on is only what the allocator is told; the real buffer is always 64 bytes. A
  // small size can thus be tried without risk of overrunning it, and any failure comes back as
  // "refused".
  const auto acquire = [](int kind, int size = 64) {
    char buf[64] = "";
    return ZELOStgCoreResourceAcquire(kind, 1, 0, buf, size) == 0 ? std::string(buf) : std::string("refused");
  };
  EXPECT_EQ(acquire(STG_RESOURCE_VG, 8), "refused") << "\"/dev/vg2\" needs 9 bytes";
  EXPECT_EQ(acquire(STG_RESOURCE_VG), "/dev/vg2");
  // Nothing has been built at /dev/vg2, so moving on to /dev/vg3 shows that the reservation alone
  // blocks a path. The refused attempt before it used up no number, or the first success would not
  // have been /dev/vg2.
  EXPECT_EQ(acquire(STG_RESOURCE_VG), "/dev/vg3");
  const std::string md = acquire(STG_RESOURCE_MD);
  // Dropping the first two characters of the array name leaves its number. For example, md2 gives
  // 2, and the next path expected is /dev/md3.
  EXPECT_EQ(md, "/dev/md" + std::to_string(std::stoi(pool.arrays.back().substr(2)) + 1));
  EXPECT_EQ(acquire(STG_RESOURCE_POOL), "refused");
  std::string created;
  ASSERT_EQ(Create(Record(SPACE_REF_STORAGE_POOL, RAID_TYPE_1, blank), created), 0);
  EXPECT_EQ(created, "/dev/vg4");
  // The world lists arrays by bare name, so the five characters of /dev/ are cut from the reserved
  // path before comparing.
  EXPECT_NE(SpaceRecord(nas, created)["arrays"][0].asString(), md.substr(5));
  ASSERT_EQ(ZELOStgCoreResourceRelease(STG_RESOURCE_VG, "/dev/vg3", nullptr), 0);
  EXPECT_EQ(ZELOStgCoreResourceRelease(STG_RESOURCE_VG, created.c_str(), nullptr), -1) << "a live pool holds it";
  // One reservation remains. /dev/vg3 was released, and /dev/vg4 is held by the pool built there
  // and not by a reservation.
  ASSERT_EQ(nas.World()["reserved_group_paths"].size(), 1U);
  EXPECT_EQ(nas.World()["reserved_group_paths"][0], "/dev/vg2");
}

// What the creation refuses, with the unit left as it was.
TEST_F(SpaceBuildTest, CreationRefusesWhatAUnitWould) {
  const BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 0);
  const auto blank = nas.AddDrives(5);
  // Turns the last of the five blank drives into a hot spare for the existing pool, which one of
  // the cases below then tries to use.
  nas.Mutate([&](Json::Value& w) {
    Json::Value spare;
    spare["drive"] = blank[4];
    spare["pools"].append(pool.path);
    w["hot_spares"].append(spare);
  });
  struct Case {
    const char* name;
    _space_create_input_ record;
    int error;
  };
  // The records are all built before the first creation runs, and the fixture keeps their drive
  // lists alive. The drive the unit lacks is the one case that gives 0x1400; the others give
  // 0x0D00.
  std::vector<Case> cases = {
      {"a drive named twice", Record(SPACE_REF_STORAGE_POOL, RAID_TYPE_1, {blank[0], blank[0]}), 0x0D00},
      {"a drive the unit lacks", Record(SPACE_REF_STORAGE_POOL, RAID_TYPE_1, {blank[0], "sdz"}), 0x1400},
      {"a partition", Record(SPACE_REF_STORAGE_POOL, RAID_TYPE_1, {blank[0], blank[1] + "5"}), 0x0D00},
      {"a drive of another space", Record(SPACE_REF_STORAGE_POOL, RAID_TYPE_1, {blank[0], pool.drives[0]}), 0x0D00},
      {"a hot spare", Record(SPACE_REF_STORAGE_POOL, RAID_TYPE_1, {blank[0], blank[4]}), 0x0D00},
      {"RAID 5 of two", Record(SPACE_REF_STORAGE_POOL, RAID_TYPE_5, {blank[0], blank[1]}), 0x0D00},
      {"RAID 10 of three", Record(SPACE_REF_STORAGE_POOL, RAID_TYPE_10, {blank[0], blank[1], blank[2]}), 0x0D00},
      {"basic of two", Record(SPACE_REF_STORAGE_POOL, RAID_TYPE_1, {blank[0], blank[1]}, SPACE_DEV_BASIC), 0x0D00},
      {"an SSD cache of hard drives", Record(SPACE_REF_SSD_CACHE, RAID_TYPE_1, {blank[0], blank[1]}), 0x0D00},
      {"no drives", Record(SPACE_REF_STORAGE_POOL, RAID_TYPE_1, {}), 0x0D00},
      {"an unknown level", Record(SPACE_REF_STORAGE_POOL, static_cast<_tag_raid_type_>(3), {blank[0], blank[1]}), 0x0D00},
      {"a volume without a mount path", Record(SPACE_REF_VOLUME, RAID_TYPE_1, {blank[0], blank[1]}), 0x0D00},
  };
  const Json::Value before = nas.World();
  // The cases share one world and mostly the same first blank drive. A refusal that left something
  // half done would disturb later cases as well as the comparison at the end.
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(Create(c.record, path), -1) << c.name;
    EXPECT_EQ(QLIBCErrGet(), c.error) << c.name;
  }
  EXPECT_EQ(nas.World()["spaces"], before["spaces"]);
  EXPECT_EQ(nas.World()["drives"], before["drives"]);
}

// Another process sees every step of the build in the world before the callback hears of it.
TEST_F(SpaceBuildTest, BuildRunsInStepsTheWorldShows) {
  // Two sync steps make the build report step 4 twice, which is why the expected list holds that
  // pair two times.
  nas.Mutate([](Json::Value& w) { w["settings"]["raid_sync_steps"] = 2; });
  // The progress callback captures nothing, so it reaches the unit and the recorded steps through
  // statics.
  static SimNas* gNas = nullptr;
  static std::vector<std::pair<int, int>> gSteps;  // reported step, world step
  gNas = &nas;
  // The vector outlives the test body, so steps from an earlier run in the same process, as with
  // repeated tests, must be dropped.
  gSteps.clear();
  _space_create_input_ record = Record(SPACE_REF_VOLUME, RAID_TYPE_1, nas.AddDrives(2));
  std::snprintf(record.reference_path, sizeof(record.reference_path), "/volume1");
  record.disk_check = 1;
  record.fs_type = FS_TYPE_EXT4;
  record.progress = [](const _space_create_progress_* report) {
    // The callback runs before Create has returned the path, so it looks the space up by the path
    // a first pool gets on an empty unit.
    const Json::Value s = SpaceRecord(*gNas, "/dev/vg1");
    gSteps.emplace_back(report->step, s["step"].asInt());
    // At the last report the world already shows the space as idle, so a builder and its process
    // id are expected only for the earlier steps. That id is the test's own: the build runs in the
    // calling process.
    if (report->step != SPACE_STEP_END) {
      EXPECT_EQ(s["pid"].asInt(), getpid());
      EXPECT_FALSE(s["builder"].asString().empty());
    }
    return 0;
  };
  std::string path;
  ASSERT_EQ(Create(record, path), 0);
  // Reported and stored steps match in the first five pairs. In the last one the report says 13
  // while the world already holds 0.
  const std::vector<std::pair<int, int>> expected = {{2, 2}, {3, 3}, {4, 4}, {4, 4}, {6, 6}, {13, 0}};
  EXPECT_EQ(gSteps, expected);
  const Json::Value s = SpaceRecord(nas, path);
  EXPECT_EQ(s["task"].asInt(), 0);
  EXPECT_FALSE(s.isMember("builder")) << "an idle space has no builder";
  EXPECT_TRUE(zelo::test::VolumeEntry(nas, "/volume1")["mounted"].asBool());
}

TEST_F(SpaceBuildTest, DriveGroupsMakeOneArrayEach) {
  const auto drives = nas.AddDrives(5);
  // The record's own drive list is empty, as the drives come from the groups instead.
  _space_create_input_ record = Record(SPACE_REF_STORAGE_POOL, RAID_TYPE_5, {}, SPACE_DEV_MULTI_RAID);
  _space_multi_diskgroup_input_* groups = nullptr;
  for (const std::vector<std::string>& names : {std::vector<std::string>{drives[0], drives[1], drives[2]},
                                               std::vector<std::string>{drives[3], drives[4]}}) {
    _space_multi_diskgroup_input_* group = ZELOSpaceMultiDiskGroupInAlloc();
    group->disks = QLIBCSzListAlloc(4);
    for (const auto& n : names) QLIBCSzListPush(&group->disks, ("/dev/" + n).c_str());
    // The push returns the new head of the chain, which must be kept for the next push and for the
    // final free.
    groups = ZELOSpaceMultiDiskGroupInPush(group, groups);
  }
  // The record borrows the chain and uses it for both creations, so the test frees it only at the
  // end.
  record.disk_groups = groups;
  std::string path;
  EXPECT_EQ(Create(record, path), -1) << "a group of two is too small for RAID 5";
  // Only the level changes. Both groups are large enough for a mirror, and the success also shows
  // that the refused attempt left all five drives free.
  record.raid_type = RAID_TYPE_1;
  ASSERT_EQ(Create(record, path), 0);
  EXPECT_EQ(SpaceRecord(nas, path)["arrays"].size(), 2u);
  ZELOSpaceMultiDiskGroupInFree(groups);
}

TEST_F(SpaceBuildTest, AllocationKeepsToThePoolsRoom) {
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 0);
  // The pool was made without volumes, so its whole size is available for allocation.
  const unsigned long long room = SpaceRecord(nas, pool.path)["size"].asUInt64();
  // Allocates from an existing pool, so the record names a pool path and no drives. It returns the
  // new path, or the error code in decimal: 3328 is 0x0D00, 5120 is 0x1400 and 10496 is 0x2900.
  auto allocate = [&](_space_reference_type_ type, unsigned long long mib, const char* mount, const std::string& in) {
    _space_create_input_ record{};
    record.ref_type = type;
    record.size_mib = mib;
    record.fs_type = FS_TYPE_DEFAULT;
    std::snprintf(record.reference_path, sizeof(record.reference_path), "%s", mount);
    std::snprintf(record.pool_path, sizeof(record.pool_path), "%s", in.c_str());
    std::string path;
    return Create(record, path) == 0 ? path : "error " + std::to_string(QLIBCErrGet());
  };
  EXPECT_EQ(allocate(SPACE_REF_VOLUME, 0, "/volume2", pool.path), "error 3328") << "no size";
  // The division rounds down, so adding 1 gives the smallest whole number of MiB that exceeds the
  // pool's room.
  EXPECT_EQ(allocate(SPACE_REF_VOLUME, room / kMiB + 1, "/volume2", pool.path), "error 10496") << "past the room";
  EXPECT_EQ(allocate(SPACE_REF_VOLUME, 1, "/share/x", pool.path), "error 3328") << "no mount path";
  EXPECT_EQ(allocate(SPACE_REF_VOLUME, 1, "/volume2", "/dev/vg9"), "error 5120") << "no such pool";
  EXPECT_EQ(allocate(SPACE_REF_STORAGE_POOL, 1, "/volume2", pool.path), "error 3328") << "a pool in a pool";
  EXPECT_EQ(allocate(SPACE_REF_ISCSI, 1, "", pool.path), pool.path + "/iscsi_0");
  EXPECT_EQ(allocate(SPACE_REF_VOLUME, 1, "/volume2", pool.path), pool.path + "/volume_2");
  EXPECT_EQ(allocate(SPACE_REF_VOLUME, 1, "/volume2", pool.path), "error 3328") << "a mount path in use";
  // Of the eight attempts two succeeded, each with 1 MiB. The two entries and the 2 MiB in use
  // show that the refused ones reserved nothing.
  EXPECT_EQ(SpaceRecord(nas, pool.path)["vg"]["lvs"].size(), 2u);
  EXPECT_EQ(SpaceRecord(nas, pool.path)["vg"]["used"].asUInt64(), 2 * kMiB);
}

TEST_F(SpaceBuildTest, DeletionRefusesSpacesInUse) {
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 1);
  const BuiltSpace cache = nas.AddSsdCache(2);
  // The entry ties the cache to an identifier that matches no space. Its presence alone is enough
  // to keep the cache from being deleted.
  nas.Mutate([&](Json::Value& w) {
    Json::Value config;
    config["ssd_path"] = cache.path;
    config["space_uuid"] = "not-a-space";
    w["caches"].append(config);
  });
  EXPECT_EQ(ZELOSpaceDelete(pool.path.c_str()), -1) << "its volume is mounted";
  EXPECT_EQ(ZELOSpaceDelete(cache.path.c_str()), -1) << "the cache serves a volume";
  // Unmounting removes the first obstacle to deleting the pool. Doing it a second time fails with
  // a not-mounted error.
  ASSERT_EQ(VolumeUnmount(pool.volumes[0].c_str()), 0);
  EXPECT_EQ(VolumeUnmount(pool.volumes[0].c_str()), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_MOUNTED);
  // The volume is unmounted by now, so the running repair is what the next refusal is about.
  // Setting the task back to 0 lets the same deletion succeed.
  Json::Value repairing;
  repairing["task"] = SPACE_TASK_REPAIR;
  nas.SetSpace(pool.path, repairing);
  EXPECT_EQ(ZELOSpaceDelete(pool.path.c_str()), -1) << "a repair runs on it";
  repairing["task"] = 0;
  nas.SetSpace(pool.path, repairing);
  ASSERT_EQ(ZELOSpaceDelete(pool.path.c_str()), 0);
  EXPECT_TRUE(SpaceRecord(nas, pool.path + "/volume_1").isNull()) << "the pool's volume went with it";
  EXPECT_TRUE(zelo::test::VolumeEntry(nas, pool.volumes[0]).isNull());
}

// A fault of the table fails each call with its code, whatever the call would have done.
TEST_F(SpaceBuildTest, EveryCallFailsThroughTheFaultTable) {
  constexpr int kFault = 0x0A0A;  // a code no call sets of itself
  const BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 1);
  _space_info_* space = nullptr;
  ASSERT_EQ(ZELOSpaceInfoGet(pool.path.c_str(), &space), 1);
  const std::string md = "/dev/" + pool.arrays[0];
  // The enumeration calls take the address of this pointer, so it is released from its smart owner
  // and freed by hand at the end.
  QLIBSZLIST* raw = MakeTextList({md}).release();
  _space_unused_raid_undeploy_ undeploy{space, 0, 0};
  _space_create_input_ record = Record(SPACE_REF_STORAGE_POOL, RAID_TYPE_1, nas.AddDrives(2));
  QLIBPLUGIN* handle = nullptr;
  char buf[32];
  // Each entry pairs a function's name, as the fault table knows it, with a call that gives -1 on
  // failure. Functions that signal failure in another way, such as by 0 or an unknown type, are
  // mapped to -1. The fork entry must fail before it forks, or a child would carry on with the
  // loop.
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"ZELOSpaceCreate", [&] { return ZELOSpaceCreate(&record, buf, sizeof(buf)); }},
      {"ZELOSpaceCreateForVTMQ", [&] { return ZELOSpaceCreateForVTMQ(&record); }},
      {"ZELOSpaceDeleteByInfo", [&] { return ZELOSpaceDeleteByInfo(space); }},
      {"ZELOSpaceDelete", [&] { return ZELOSpaceDelete(pool.path.c_str()); }},
      {"ZELOSpaceMetaRemove", [&] { return ZELOSpaceMetaRemove(space); }},
      {"ZELOSpaceUnusedRAIDUnDeploy", [&] { return ZELOSpaceUnusedRAIDUnDeploy(&undeploy); }},
      {"ZELOSpaceRAIDStripeCacheSizeRemoveFromConfig", [&] { return ZELOSpaceRAIDStripeCacheSizeRemoveFromConfig(space); }},
      {"ZELOSpaceDeactivatePluginInit", [&] { return ZELOSpaceDeactivatePluginInit(space, &handle); }},
      {"SpaceCtrlSpaceDisassemble", [&] { return SpaceCtrlSpaceDisassemble(space, 3, 60) != 0 ? -1 : 0; }},
      {"ZELOSpaceDiskEnum", [&] { return ZELOSpaceDiskEnum(space, &raw); }},
      {"ZELOSpaceRAIDPathEnum", [&] { return ZELOSpaceRAIDPathEnum(space, &raw); }},
      {"ZELOSpaceRebuildTrigger", [&] { return ZELOSpaceRebuildTrigger(space); }},
      {"ZELOSpaceDD", [&] { return ZELOSpaceDD(md.c_str(), 1); }},
      {"ZELOSpaceSSDCacheRepairPreHook", [] { return ZELOSpaceSSDCacheRepairPreHook("/dev/md9"); }},
      {"ZELOSpaceSSDCacheRepairPostHook", [] { return ZELOSpaceSSDCacheRepairPostHook("/volume1"); }},
      {"ZELOSpaceL10nPoolNameGet", [&] { return ZELOSpaceL10nPoolNameGet(space, buf, sizeof(buf)); }},
      {"RAIDBadSectorRemap", [&] { return RAIDBadSectorRemap(md.c_str(), 1); }},
      {"RAIDRebuildingMultiWait", [&] { return RAIDRebuildingMultiWait(raw); }},
      {"ZELORAIDResyncSpeedMinimize", [] { return ZELORAIDResyncSpeedMinimize(); }},
      {"ZELORAIDResyncSpeedUpdate", [] { return ZELORAIDResyncSpeedUpdate(); }},
      {"VolumeUnmount", [&] { return VolumeUnmount(pool.volumes[0].c_str()); }},
      {"ZELOFSDelete", [&] { return ZELOFSDelete(space); }},
      {"ZELOFSGetFSIdByName", [] { return ZELOFSGetFSIdByName("ext4") == FS_TYPE_UNKNOWN ? -1 : 0; }},
      {"ZELOHotSpareModifyBySpace", [&] { return ZELOHotSpareModifyBySpace(space); }},
      {"QLIBCKill", [] { return QLIBCKill("/bin/zelodd /dev/sda", 1); }},
      {"QLIBCProcNameGet", [&] { return QLIBCProcNameGet(getpid(), buf, sizeof(buf)); }},
      {"QLIBCProcForkChildNoWait", [] { return QLIBCProcForkChildNoWait() < 0 ? -1 : 0; }},
      {"QLIBCINFOSetKeyValue", [] { return QLIBCINFOSetKeyValue("showpooltab", "yes"); }},
      {"ZELOSpaceDataScrubbingGetSectionValue",
       [&] { return ZELOSpaceDataScrubbingGetSectionValue(pool.path.c_str(), "scrubbingstatus", buf, sizeof(buf)); }},
      {"ZELODoDataScrubbingEntry", [&] { return ZELODoDataScrubbingEntry(pool.path.c_str(), 0) == 0 ? -1 : 0; }},
      {"ZELOCancelDataScrubbingEntry", [&] { return ZELOCancelDataScrubbingEntry(pool.path.c_str(), 5) == 0 ? -1 : 0; }},
  };
  // The error is reset before each call, so the code found afterwards was set by that call. Faults
  // are cleared at the end of each round to keep them from reaching the next one.
  for (const auto& [name, call] : calls) {
    nas.FailEvery(name, kFault);
    QLIBCErrSetEx(0, "", 0);
    EXPECT_EQ(call(), -1) << name;
    EXPECT_EQ(QLIBCErrGet(), kFault) << name;
    nas.ClearFaults();
  }
  // The list includes deletions and an unmount that could have gone through. The pool and its
  // volume must therefore still be as they were built.
  EXPECT_FALSE(SpaceRecord(nas, pool.path).isNull()) << "no failed call changed the unit";
  EXPECT_TRUE(zelo::test::VolumeEntry(nas, pool.volumes[0])["mounted"].isNull()) << "still mounted";
  QLIBCSzListFree(raw);
  ZELOSpaceInfoFree(space);
}

TEST_F(SpaceBuildTest, ProcessCallsTouchOnlyTheNasProcesses) {
  IdleProcess ours({"/bin/zelodd", "/dev/sdb"});
  // Has the same command line as the first process but another ZELO_ROOT in its environment, which
  // marks it as belonging to a different unit.
  IdleProcess theirs({"/bin/zelodd", "/dev/sdb"}, {"ZELO_ROOT=/another/nas"});
  IdleProcess longer({"/bin/zelodd", "/dev/sdb", "-v"});
  EXPECT_EQ(QLIBCIsProcAlive("/bin/zelodd"), 1);
  // The result of 1 stands for the first process alone. The second belongs to another unit and the
  // third has an extra argument.
  EXPECT_EQ(QLIBCKill("/bin/zelodd /dev/sdb", 1), 1);
  // A signal takes effect some time after it is sent, so the test polls for up to five seconds.
  EXPECT_TRUE(zelo::test::WaitUntil([&] { return !ours.Running(); }, 5));
  EXPECT_TRUE(theirs.Running());
  EXPECT_TRUE(longer.Running()) << "a command line matches whole";
  char name[32];
  EXPECT_GT(QLIBCProcNameGet(theirs.Pid(), name, sizeof(name)), 0);
  // The name is exe although the command line begins with /bin/zelodd, so it is not taken from the
  // arguments.
  EXPECT_STREQ(name, "exe");
  // The child exits at once, through _exit so that it runs none of the parent's cleanup. It stays
  // a zombie until the waitpid below, and the polling covers the time before it has exited.
  const pid_t zombie = fork();
  if (zombie == 0) _exit(0);
  ASSERT_TRUE(zelo::test::WaitUntil([&] { return QLIBCProcNameGet(zombie, name, sizeof(name)) < 0; }, 5))
      << "a zombie has no name";
  waitpid(zombie, nullptr, 0);
}

TEST_F(SpaceBuildTest, DetachedChildIsNeverTheCallersZombie) {
  // Like fork, this returns 0 in the child, which must leave at once or it would run the rest of
  // the tests.
  const int child = QLIBCProcForkChildNoWait();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  errno = 0;
  // Waiting for any child fails with ECHILD only if the process has none at all. The detached
  // child must not count as one, and tests that ran earlier in this process must have reaped
  // theirs.
  EXPECT_EQ(waitpid(-1, nullptr, 0), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
