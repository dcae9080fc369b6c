// Space: the direct expansions of a space (by drives or drive groups, into unallocated room, the
// completion of an unfinished hybrid-RAID expansion) against the simulated NAS.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "space_input.h"
#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "support/sim_nas.h"
#include "zelo/buildfile.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::EXPAND_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::EXPAND_UNALLOC_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::gpProgress;
using ZELO::QMX::STORAGE_MANAGER::REPLACE_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;

namespace zelo::test {
namespace {

// Size in bytes of the drives the simulated NAS adds by default. The expected pool sizes below are
// worked out from it, so the two must stay equal or those checks shift.
constexpr unsigned long long kTB = 4000787030016ULL;
// 8 GiB of each drive lie outside its pool partition. One member therefore holds 4000787030016 -
// 8589934592 = 3992197095424 bytes, and a RAID 5 of three members gives room for two of those.
constexpr unsigned long long kSystemRoom = 8ULL << 30;

// Names come back in the order the array lists its members, so comparing with a literal vector
// checks the order as well as the set.
std::vector<std::string> Devices(const Json::Value& array) {
  std::vector<std::string> devices;
  for (const Json::Value& m : array["members"]) devices.push_back(m["dev"].asString());
  return devices;
}

using GroupHolder = std::unique_ptr<_space_multi_diskgroup_input_, decltype(&ZELOSpaceMultiDiskGroupInFree)>;

// A chain of drive groups: each {RAID path ("" for a new array), drive names}.
GroupHolder Groups(const std::vector<std::pair<std::string, std::vector<std::string>>>& specs) {
  // Each push returns the head to use for the next one. Empty specs leave a null head, for which
  // the holder's unique_ptr does not call its deleter.
  _space_multi_diskgroup_input_* head = nullptr;
  for (const auto& [raidPath, drives] : specs) {
    _space_multi_diskgroup_input_* group = ZELOSpaceMultiDiskGroupInAlloc();
    // An empty path makes the second argument true, which is how a spec asks for a new array
    // instead of the growth of an existing one.
    group->raid = ZELOSpaceMultiRAIDAddDiskInAlloc(raidPath.c_str(), raidPath.empty());
    // release() hands the list over to the group. With get() the temporary holder would free the
    // list at the end of the statement and leave the group a dangling pointer.
    group->disks = MakeDriveList(drives).release();
    head = ZELOSpaceMultiDiskGroupInPush(group, head);
  }
  return GroupHolder(head, &ZELOSpaceMultiDiskGroupInFree);
}

// A RAID 5 pool of three 4 TB drives (md2, /dev/vg1) and a blank drive sdd of the same size.
class DirectExpandTest : public ::testing::Test {
 protected:
  // Expands the pool by the drives (and groups) as a web-API module does: a progress record
  // begun for the operation, gpProgress left to the operation.
  bool Expand(const std::vector<std::string>& drives, _space_multi_diskgroup_input_* groups = nullptr,
              const std::string& path = "/dev/vg1") {
    // input.disks only borrows this list, so it has to stay alive until the operation has
    // returned.
    TextList list = MakeDriveList(drives);
    EXPAND_SPACE_INPUT input{};
    input.spacePath = path;
    input.refType = SPACE_REF_STORAGE_POOL;
    // No names become a null list rather than an empty one, so a test can pass groups alone, or
    // neither drives nor groups.
    input.disks = drives.empty() ? nullptr : list.get();
    input.diskGroups = groups;
    if (groups) input.devType = SPACE_DEV_MULTI_RAID;
    // The record fetched below belongs to the operation begun here, so this call has to come
    // before GetProgressRecord.
    util.ProgressBegin(SPACE_TASK_EXPAND_BY_DISK, SPACE_STEP_WAITING, SPACE_REF_STORAGE_POOL, path, input.disks, 0, "",
                       "", nullptr, groups);
    input.progress = util.GetProgressRecord();
    // A named object, not a temporary, because its current record is read after Expand. That
    // record is null when the path names no pool, as with /dev/vg9.
    Space space(SPACE_REF_STORAGE_POOL, path);
    const bool ok = space.Expand(input);
    devTypeSeen = space.GetCurrent() ? space.GetCurrent()->dev_type : SPACE_DEV_NONE;
    // Reached after a refusal too, so one case does not leave its operation open for the next. The
    // record stays readable through util afterwards, and the step checks rely on that.
    util.ProgressEnd(-1);
    return ok;
  }
  unsigned long long PoolSize() const { return Pool()["size"].asUInt64(); }
  // Searches a new copy of the simulated state on each call, so it shows what the last operation
  // left. A pool that is missing gives a null value, whose size reads as 0.
  Json::Value Pool() const {
    const Json::Value world = nas.World();
    for (const Json::Value& s : world["spaces"]) {
      if (s["path"].asString() == pool.path) return s;
    }
    return Json::Value();
  }

  // Members are initialised in the order of declaration: nas has to come before the pool and the
  // drive built on it, and the pool before fresh, so that the pool gets sda to sdc and fresh
  // becomes sdd.
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  std::string fresh = nas.AddDrive();
  StorageUtil util;
  _space_dev_type_ devTypeSeen = SPACE_DEV_NONE;
};

TEST_F(DirectExpandTest, RaidPoolGrowsByTheNewDriveReportingEachStep) {
  const unsigned long long member = kTB - kSystemRoom;
  // Three members less one for parity leave the room of two.
  ASSERT_EQ(PoolSize(), 2 * member);
  // Counting starts here so that calls made while the fixture was built are left out of the totals
  // below.
  zelo::sim::ResetCallCounts();
  ASSERT_TRUE(Expand({fresh}));

  const Json::Value md2 = nas.Array("md2");
  // The new member comes last, and like the others it is partition 5 of its drive.
  EXPECT_EQ(Devices(md2), (std::vector<std::string>{"/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdd5"}));
  EXPECT_EQ(md2["members"][3]["state"].asInt(), RAID_DISK_NORMAL);
  EXPECT_EQ(md2["designed"].asInt(), 4);
  EXPECT_EQ(md2["sync"]["action"].asString(), "idle");
  // Four members less one for parity: the pool gained exactly one member's room, 3992197095424
  // bytes.
  EXPECT_EQ(PoolSize(), 3 * member);
  const Json::Value after = Pool();
  EXPECT_FALSE(after.isMember("task")) << "the pool is idle again";
  // Index 3 is sdd, the fourth drive added. Its third partition, at index 2, is the one that
  // joined the array.
  const Json::Value drive = nas.World()["drives"][3];
  ASSERT_EQ(drive["partitions"].size(), 3u);
  EXPECT_EQ(drive["partitions"][2]["array"].asString(), "md2");

  // One report a step: each commits the build file and names the array at work.
  EXPECT_EQ(zelo::sim::CallCount("RAIDSyncStatusGet"), 3);
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceBuildFileCommit"), 3);
  // Three reports named the same array, yet the record lists it once.
  ASSERT_EQ(QLIBCSzListCount(util.GetProgressRecord()->devices), 1);
  EXPECT_STREQ(QLIBCSzListGet(util.GetProgressRecord()->devices, 0), "/dev/md2");
  EXPECT_EQ(gpProgress, nullptr) << "no later callback may write into the caller's record";
  _space_build_obj_* files = nullptr;
  // The return value is the number of build files found, so 0 means none is left behind.
  EXPECT_EQ(ZELOSpaceBuildFileGet(&files), 0) << "the build file went with the operation";
  ZELOSpaceBuildFileObjFree(files);
  const auto events = nas.Events("ZELOSpaceExpand");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["drives"][0].asString(), "/dev/sdd");
}

// One refused expansion: the change made to the unit first (none if setup is empty), the drives
// asked for, a piece of the expected log line, and whether the refusal comes from the platform
// call or before it.
struct Refusal {
  const char* name;
  std::function<void(SimNas&)> setup;
  std::vector<std::string> drives;  // "" stands for the fixture's blank drive
  std::string log;
  bool platformCalled;
};

TEST_F(DirectExpandTest, RefusalsLeaveTheUnitAsItWas) {
  BuiltSpace other = nas.AddRaidPool(2, RAID_TYPE_1);
  DriveSpec small;
  small.size = kTB / 2;
  const std::string smallDrive = nas.AddDrive(small);
  // Stops inside the bracket after the error number, so the rest of the line can change without
  // breaking the match.
  const std::string platformRefusal = "failed to expand space: /dev/vg1 [0x0D00";
  // Builds a setup that changes one field of the pool. key and value are captured by copy because
  // the setup runs in the loop, long after this call has returned.
  auto setSpace = [this](const char* key, int value) {
    return [this, key, value](SimNas& n) {
      Json::Value fields;
      fields[key] = value;
      n.SetSpace(pool.path, fields);
    };
  };
  // The first two cases stop before the platform is called, the others inside it. Both limits are
  // set so that the smallest growth breaks them: three members allowed where three exist, and a
  // largest pool equal to the present size.
  const std::vector<Refusal> cases = {
      {"neither drives nor groups", nullptr, {}, "bad paramters", false},
      {"a drive of another pool", nullptr, {other.drives[0]}, "Expand space failed. Disk is already used.", false},
      {"a drive named twice", nullptr, {"", ""}, platformRefusal, true},
      {"a drive too small", nullptr, {smallDrive}, platformRefusal, true},
      {"a drive the unit lacks", nullptr, {"sdz"}, "failed to expand space: /dev/vg1 [0x1400", true},
      {"a hot spare", [&](SimNas& n) { n.AddHotSpare(fresh, {pool.path}); }, {""}, platformRefusal, true},
      {"a degraded pool",
       [](SimNas& n) { n.SetMemberState("md2", "/dev/sdb5", RAID_DISK_FAILED); },
       {""},
       platformRefusal,
       true},
      {"a pool another build works on", setSpace("task", SPACE_TASK_REPAIR), {""}, platformRefusal, true},
      {"more members than the pool's limit", setSpace("limited_disk_num", 3), {""}, platformRefusal, true},
      {"a size past the largest pool",
       [&](SimNas& n) { n.Mutate([&](Json::Value& w) { w["unit"]["max_pool_size"] = Pool()["size"]; }); },
       {""},
       platformRefusal,
       true},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // Two snapshots are needed: saved, taken before the setup, restores the unit for the next
    // case, while before, taken after it, keeps the setup's own change from being counted as the
    // operation's.
    const Json::Value saved = nas.UnitState();
    if (c.setup) c.setup(nas);
    const Json::Value before = nas.UnitState();
    std::vector<std::string> drives;
    for (const auto& d : c.drives) drives.push_back(d.empty() ? fresh : d);
    nas.ClearLogs();
    zelo::sim::ResetCallCounts();
    EXPECT_FALSE(Expand(drives));
    EXPECT_TRUE(nas.LogContains(c.log));
    EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceExpand"), c.platformCalled ? 1 : 0);
    EXPECT_EQ(nas.UnitState(), before);
    EXPECT_EQ(gpProgress, nullptr);
    // Puts back the keys of the saved state and drops max_pool_size by name, so that neither a
    // failed member nor a limit reaches the next case.
    nas.Mutate([&](Json::Value& w) {
      for (const auto& key : saved.getMemberNames()) w[key] = saved[key];
      w["unit"].removeMember("max_pool_size");
    });
  }
  EXPECT_FALSE(Expand({fresh}, nullptr, "/dev/vg9"));
  EXPECT_TRUE(nas.LogContains("failed to get current space"));
  EXPECT_FALSE(Expand({fresh}, nullptr, other.path));
  EXPECT_TRUE(nas.LogContains("failed to expand space: " + other.path + " [0x0D00")) << "a mirror does not grow";
}

TEST_F(DirectExpandTest, DriveGroupsGrowTheirArrayOrMakeANewOne) {
  // Three drives, because a new RAID 5 group of two is refused, as the next test shows.
  const std::vector<std::string> more = nas.AddDrives(3);
  GroupHolder groups = Groups({{"/dev/md2", {fresh}}, {"", more}});
  // The flat list names the drives of both groups as well. A listed drive that belongs to no group
  // would get the request refused.
  std::vector<std::string> all{fresh};
  all.insert(all.end(), more.begin(), more.end());
  ASSERT_TRUE(Expand(all, groups.get()));
  EXPECT_EQ(devTypeSeen, SPACE_DEV_MULTI_RAID) << "the record the platform got names the groups' layout";

  const Json::Value after = Pool();
  EXPECT_EQ(after["dev_type"].asInt(), SPACE_DEV_MULTI_RAID);
  ASSERT_EQ(after["arrays"].size(), 2u);
  const Json::Value created = nas.Array(after["arrays"][1].asString());
  EXPECT_EQ(created["level"].asInt(), RAID_TYPE_5);
  EXPECT_EQ(created["members"].size(), 3u);
  EXPECT_EQ(nas.Array("md2")["members"].size(), 4u);
  const unsigned long long member = kTB - kSystemRoom;
  // md2 now has four members and gives three members' room; the new array has three and gives two.
  // Together that is 5 * 3992197095424 = 19960985477120 bytes.
  EXPECT_EQ(after["size"].asUInt64(), 3 * member + 2 * member);
  const Json::Value volume = nas.World()["spaces"][1];
  EXPECT_EQ(volume["arrays"], after["arrays"]) << "the volume lives on both groups";
}

TEST_F(DirectExpandTest, DriveGroupsAreCheckedLikeTheDriveList) {
  BuiltSpace other = nas.AddRaidPool(2, RAID_TYPE_1);
  const std::vector<std::string> more = nas.AddDrives(2);
  // groups and drives are given separately so that a case can make them disagree, or leave the
  // list empty and rely on the groups alone.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    std::vector<std::string> drives;
    std::string log;
  } cases[] = {
      // The drives of a group are tested for use before the platform is asked, as the list's are.
      {"a group drive of another pool",
       {{"/dev/md2", {other.drives[1]}}},
       {},
       "Expand space failed. Disk is already used."},
      {"a new RAID 5 group of two drives", {{"", more}}, more, "failed to expand space: /dev/vg1 [0x0D00"},
      {"a group naming another pool's array",
       {{"/dev/" + other.arrays[0], {fresh}}},
       {fresh},
       "failed to expand space: /dev/vg1 [0x0D00"},
      {"a listed drive outside the groups",
       {{"/dev/md2", {fresh}}},
       {fresh, more[0]},
       "failed to expand space: /dev/vg1 [0x0D00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json::Value before = nas.UnitState();
    // Built anew for each case and kept in a local, since Expand gets only the raw pointer.
    GroupHolder groups = Groups(c.groups);
    nas.ClearLogs();
    EXPECT_FALSE(Expand(c.drives, groups.get()));
    EXPECT_TRUE(nas.LogContains(c.log));
    EXPECT_EQ(nas.UnitState(), before);
  }
}

// ---- growth into unallocated room ----

bool ExpandUnalloc(const std::string& path) {
  // Value initialisation leaves the progress pointer null, so this path also covers a caller that
  // keeps no record.
  EXPAND_UNALLOC_SPACE_INPUT input{};
  input.spacePath = path;
  return Space(SPACE_REF_STORAGE_POOL, path).ExpandUnalloc(input);
}

bool ReplaceDrive(const std::string& path, const std::string& src, const std::string& dst) {
  REPLACE_SPACE_INPUT input{};
  input.spacePath = path;
  // Drive names in these tests are bare, such as sda, while a replacement takes device paths,
  // hence the prefix.
  input.replacements.push_back({"/dev/" + src, "/dev/" + dst});
  return Space(SPACE_REF_STORAGE_POOL, path).Replace(input);
}

TEST_F(DirectExpandTest, PoolOnBiggerDrivesGrowsIntoTheirRoom) {
  const unsigned long long member = kTB - kSystemRoom;
  EXPECT_FALSE(ExpandUnalloc(pool.path)) << "the drives have no room beyond the array yet";
  EXPECT_TRUE(nas.LogContains("failed to expand unallocated for space: /dev/vg1 [0x0D00"));

  DriveSpec big;
  big.size = 2 * kTB;
  // The drives are swapped one after another, each copy finished before the next begins.
  // pool.drives still holds the names from the fixture, so the loop is not disturbed by the
  // changing membership.
  for (const std::string& old : pool.drives) ASSERT_TRUE(ReplaceDrive(pool.path, old, nas.AddDrive(big)));
  EXPECT_EQ(PoolSize(), 2 * member) << "the copies keep the member size";

  // The limit lies between the present size and the one asked for: 3 * member is 11976591286272
  // bytes, and the full growth would reach 15985968250880.
  nas.Mutate([&](Json::Value& w) { w["unit"]["max_pool_size"] = static_cast<Json::UInt64>(3 * member); });
  EXPECT_FALSE(ExpandUnalloc(pool.path)) << "past the largest pool";
  EXPECT_EQ(PoolSize(), 2 * member);
  nas.Mutate([](Json::Value& w) { w["unit"].removeMember("max_pool_size"); });

  ASSERT_TRUE(ExpandUnalloc(pool.path));
  // Each member now fills its bigger drive except for the 8 GiB, and two of the three count
  // towards the size.
  EXPECT_EQ(PoolSize(), 2 * (2 * kTB - kSystemRoom));
  EXPECT_EQ(nas.Array("md2")["sync"]["action"].asString(), "idle");
  // The two refused attempts left no event; only the growth that took place is recorded.
  EXPECT_EQ(nas.Events("ZELOSpaceExpandUnalloc").size(), 1u);
}

// ---- completion of an unfinished hybrid-RAID expansion ----

TEST(DirectExpandUnfinished, HybridPoolTakesItsRoomAndNewDrives) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(3);
  const std::string fresh = nas.AddDrive();
  Json::Value unfinished;
  // Marks 1 GiB of the pool's room as not yet taken, the state an interrupted expansion would
  // leave.
  unfinished["unfinished_size"] = static_cast<Json::UInt64>(1ULL << 30);
  nas.SetSpace(pool.path, unfinished);
  const unsigned long long before = nas.World()["spaces"][0]["size"].asUInt64();
  StorageUtil util;
  util.ProgressBegin(SPACE_TASK_EXPAND_UNFINISHED_ZQV, SPACE_STEP_WAITING, SPACE_REF_STORAGE_POOL, pool.path, nullptr,
                     0, "", "", nullptr, nullptr);

  Space space(SPACE_REF_STORAGE_POOL, pool.path);
  // A null drive list asks only for the pending room. The mark is cleared on success, so the same
  // request is refused the second time.
  ASSERT_TRUE(space.ExpandUnfinishedZQV(SPACE_ZQV_ACTION_ADD_DISK, nullptr, util.GetProgressRecord()));
  const Json::Value grown = nas.World()["spaces"][0];
  EXPECT_EQ(grown["size"].asUInt64(), before + (1ULL << 30));
  EXPECT_FALSE(grown.isMember("unfinished_size"));
  EXPECT_FALSE(
      Space(SPACE_REF_STORAGE_POOL, pool.path).ExpandUnfinishedZQV(SPACE_ZQV_ACTION_ADD_DISK, nullptr, nullptr))
      << "nothing is left to finish";

  TextList added = MakeDriveList({fresh});
  ASSERT_TRUE(
      Space(SPACE_REF_STORAGE_POOL, pool.path).ExpandUnfinishedZQV(SPACE_ZQV_ACTION_ADD_DISK, added.get(), nullptr));
  EXPECT_EQ(nas.Array("md2")["members"].size(), 4u);
  // Four members less one for parity. The sum has no trace of the 1 GiB added above, so the size
  // here follows from the members and not from the earlier total.
  EXPECT_EQ(nas.World()["spaces"][0]["size"].asUInt64(), 3 * (kTB - kSystemRoom)) << "the new drive's room joined";

  // A fifth drive for the move to the second level, which turns md2 into RAID 6.
  TextList drives = MakeDriveList({nas.AddDrive()});
  ASSERT_TRUE(Space(SPACE_REF_STORAGE_POOL, pool.path)
                  .ExpandUnfinishedZQV(SPACE_ZQV_ACTION_MIGRATE_ZQV2, drives.get(), nullptr));
  EXPECT_EQ(nas.Array("md2")["level"].asInt(), RAID_TYPE_6);
  EXPECT_EQ(nas.World()["spaces"][0]["zqv_level"].asInt(), 2);
  EXPECT_EQ(gpProgress, nullptr);
}

TEST(DirectExpandUnfinished, RefusesOtherSpacesAndDrivesInUse) {
  SimNas nas;
  BuiltSpace hybrid = nas.AddHybridPool(3);
  BuiltSpace raid = nas.AddRaidPool(3, RAID_TYPE_5);
  zelo::sim::ResetCallCounts();
  EXPECT_FALSE(
      Space(SPACE_REF_STORAGE_POOL, raid.path).ExpandUnfinishedZQV(SPACE_ZQV_ACTION_ADD_DISK, nullptr, nullptr));
  EXPECT_TRUE(nas.LogContains("space " + raid.path + " not support this action"));
  TextList inUse = MakeDriveList({raid.drives[0]});
  EXPECT_FALSE(
      Space(SPACE_REF_STORAGE_POOL, hybrid.path).ExpandUnfinishedZQV(SPACE_ZQV_ACTION_ADD_DISK, inUse.get(), nullptr));
  EXPECT_TRUE(nas.LogContains("Expand unfinished space failed. Disk is already used."));
  EXPECT_FALSE(
      Space(SPACE_REF_STORAGE_POOL, "/dev/vg9").ExpandUnfinishedZQV(SPACE_ZQV_ACTION_ADD_DISK, nullptr, nullptr));
  EXPECT_TRUE(nas.LogContains("failed to get current space"));
  // Wrong kind of space, drive in use and unknown pool are all refused before the platform is
  // asked.
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceExpandUnfinishedZQV"), 0);
}

}  // namespace
}  // namespace zelo::test
