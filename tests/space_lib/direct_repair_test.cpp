// Space: the direct repair, migration and drive replacement of a space against the simulated
// NAS, with the hot-spare role of a replacement's new drive.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "space_input.h"
#include "space_lib/space_lib.h"
#include "storage_util/storage_util.h"
#include "support/sim_nas.h"
#include "zelo/hotspare.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::gpProgress;
using ZELO::QMX::STORAGE_MANAGER::MIGRATE_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::REPAIR_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::REPLACE_SPACE_INPUT;
using ZELO::QMX::STORAGE_MANAGER::Space;
using ZELO::QMX::STORAGE_MANAGER::StorageUtil;

namespace zelo::test {
namespace {

// Counts the members in one RAID_DISK state, so a test can tell a finished rebuild from an array
// that merely lists the right drives.
int CountState(const Json::Value& array, int state) {
  int count = 0;
  for (const Json::Value& m : array["members"]) count += m["state"].asInt() == state ? 1 : 0;
  return count;
}

// Compares whole partition paths: /dev/sdb5 matches, /dev/sdb does not.
bool HasMember(const Json::Value& array, const std::string& dev) {
  for (const Json::Value& m : array["members"]) {
    if (m["dev"].asString() == dev) return true;
  }
  return false;
}

// Searches by partition number, not by index, since number 5 is the third entry of a pool drive. A
// missing drive or partition gives a null value, whose strings read as empty.
Json::Value PartitionOf(const SimNas& nas, const std::string& drive, int number) {
  const Json::Value world = nas.World();
  for (const Json::Value& d : world["drives"]) {
    if (d["name"].asString() != drive) continue;
    for (const Json::Value& p : d["partitions"]) {
      if (p["number"].asInt() == number) return p;
    }
  }
  return Json::Value();
}

bool Repair(const std::string& path, const std::vector<std::string>& drives, bool fast = false) {
  TextList list = MakeDriveList(drives);
  REPAIR_SPACE_INPUT input{};
  input.spacePath = path;
  // An empty vector turns into a null list, which the "no drives" case needs.
  input.disks = drives.empty() ? nullptr : list.get();
  input.fastRepair = fast;
  StorageUtil util;
  // The repair is begun and ended around the call as a web-API module would do it. util is local,
  // so the record lasts no longer than this function.
  util.ProgressBegin(SPACE_TASK_REPAIR, SPACE_STEP_WAITING, SPACE_REF_STORAGE_POOL, path, input.disks, 0, "", "",
                     nullptr, nullptr);
  input.progress = util.GetProgressRecord();
  const bool ok = Space(SPACE_REF_STORAGE_POOL, path).Repair(input);
  util.ProgressEnd(-1);
  return ok;
}

bool Replace(const std::string& path, const std::vector<std::pair<std::string, std::string>>& pairs) {
  REPLACE_SPACE_INPUT input{};
  input.spacePath = path;
  // Pairs are {old drive, new drive} in bare names, and their order counts because only the first
  // one is carried out.
  for (const auto& [src, dst] : pairs) input.replacements.push_back({"/dev/" + src, "/dev/" + dst});
  return Space(SPACE_REF_STORAGE_POOL, path).Replace(input);
}

// ---- repair ----

TEST(DirectRepair, FailedMemberLeavesAndTheNewDriveRebuildsInItsPlace) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  const std::string fresh = nas.AddDrive();
  nas.SetMemberState("md2", "/dev/sdb5", RAID_DISK_FAILED);
  zelo::sim::ResetCallCounts();
  ASSERT_TRUE(Repair(pool.path, {fresh}, true));
  const Json::Value md2 = nas.Array("md2");
  EXPECT_FALSE(HasMember(md2, "/dev/sdb5"));
  // fresh is a drive name such as sdd, and its pool partition is number 5, which gives /dev/sdd5.
  EXPECT_TRUE(HasMember(md2, "/dev/" + fresh + "5"));
  EXPECT_EQ(CountState(md2, RAID_DISK_NORMAL), 3);
  // The old drive keeps its partition, but that partition no longer belongs to an array.
  EXPECT_EQ(PartitionOf(nas, "sdb", 5)["use"].asString(), "free");
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceBuildFileCommit"), 3) << "one report a rebuild step";
  const auto events = nas.Events("ZELOSpaceRepair");
  ASSERT_EQ(events.size(), 1u);
  // The fast flag passed to Repair above has to arrive in the platform's own event.
  EXPECT_TRUE(events[0]["fast_repair"].asBool());
  EXPECT_EQ(gpProgress, nullptr);
}

TEST(DirectRepair, RaidSixMissingTwoTakesTwoDrivesButNoMore) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(5, RAID_TYPE_6);
  const std::vector<std::string> fresh = nas.AddDrives(3);
  nas.SetMemberState("md2", "/dev/sda5", RAID_DISK_FAILED);
  nas.SetMemberState("md2", "/dev/sdb5", RAID_DISK_FAILED);
  // The count is checked as a whole: the platform does not take two of the three drives and leave
  // the third.
  EXPECT_FALSE(Repair(pool.path, fresh)) << "three drives for two missing members";
  EXPECT_TRUE(nas.LogContains("failed to repair space: /dev/vg1 [0x0D00"));
  // The first two of the same drives are used again, so the refusal above must have left them
  // free.
  ASSERT_TRUE(Repair(pool.path, {fresh[0], fresh[1]}));
  EXPECT_EQ(CountState(nas.Array("md2"), RAID_DISK_NORMAL), 5);
}

TEST(DirectRepair, RefusalsChangeNothing) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  BuiltSpace other = nas.AddRaidPool(2, RAID_TYPE_1);
  const std::string fresh = nas.AddDrive();
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> drives;
    std::string log;
  } cases[] = {
      {"nothing to repair", pool.path, {fresh}, "failed to repair space: /dev/vg1 [0x0D00"},
      {"no drives", pool.path, {}, "bad paramters"},
      {"a drive of another pool", pool.path, {other.drives[0]}, "Repair space failed. Disk is already used."},
      {"no such pool", "/dev/vg9", {fresh}, "failed to get current space"},
  };
  // One snapshot serves all the cases, because none of them prepares the unit and a refusal must
  // not change it.
  const Json::Value before = nas.UnitState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nas.ClearLogs();
    EXPECT_FALSE(Repair(c.path, c.drives));
    EXPECT_TRUE(nas.LogContains(c.log));
    EXPECT_EQ(nas.UnitState(), before);
  }
}

// ---- migration ----

struct MigrationCase {
  const char* name;
  std::function<BuiltSpace(SimNas&)> build;
  // Kept as a plain number that is cast to the building task at the call, so the table can also
  // hold 0, which is no migration.
  int migration;
  int drives;
  bool ok;
  // The defaults let a refused row end at ok; these three fields are read only after a success.
  int level = 0;  // after a migration that succeeds
  int designed = 0;
  int spares = 0;
};

BuiltSpace Raid1(SimNas& nas) { return nas.AddRaidPool(2, RAID_TYPE_1); }
BuiltSpace Raid5(SimNas& nas) { return nas.AddRaidPool(3, RAID_TYPE_5); }

TEST(DirectMigrate, EachMigrationReachesItsLayoutOrIsRefused) {
  // The added drives decide the outcome. For migration 12 a RAID 1 of two members plus two drives
  // gives a RAID 5 of three and one spare. With one drive there are three members in all, too few
  // for both, and the request is refused.
  const std::vector<MigrationCase> cases = {
      {"basic to RAID 1", [](SimNas& n) { return n.AddBasicSpace(); }, 8, 1, true, RAID_TYPE_1, 2, 0},
      {"RAID 1 to RAID 5", Raid1, 9, 1, true, RAID_TYPE_5, 3, 0},
      {"RAID 5 to RAID 6", Raid5, 10, 1, true, RAID_TYPE_6, 4, 0},
      {"RAID 1 gains a mirror", Raid1, 11, 1, true, RAID_TYPE_1, 3, 0},
      {"RAID 1 to RAID 5 with a spare", Raid1, 12, 2, true, RAID_TYPE_5, 3, 1},
      {"RAID 5 gains a spare", Raid5, 12, 1, true, RAID_TYPE_5, 3, 1},
      {"hybrid RAID 5 to the second level", [](SimNas& n) { return n.AddHybridPool(3); }, 27, 1, true, RAID_TYPE_6, 4,
       0},
      {"RAID 5 to RAID 5", Raid5, 9, 1, false},
      {"a RAID 1 pool to RAID 1", Raid1, 8, 1, false},
      {"RAID 1 with a spare and too few members", Raid1, 12, 1, false},
      {"RAID 6 of a hybrid pool", [](SimNas& n) { return n.AddHybridPool(3); }, 10, 1, false},
      {"the second level of a RAID pool", Raid5, 27, 1, false},
      {"no migration", Raid5, 0, 1, false},
  };
  for (const MigrationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own NAS, so its array is md2 whatever the rows before it did.
    SimNas nas;
    BuiltSpace pool = c.build(nas);
    TextList drives = MakeDriveList(nas.AddDrives(c.drives));
    const Json::Value before = nas.UnitState();
    MIGRATE_SPACE_INPUT input{};
    input.spacePath = pool.path;
    input.disks = drives.get();
    input.migration = static_cast<_space_building_task_>(c.migration);
    // Far above the largest array in the table, which has four members, so no refusal here is due
    // to the limit.
    input.raidGroupLimit = 24;
    EXPECT_EQ(Space(SPACE_REF_STORAGE_POOL, pool.path).Migrate(input), c.ok);
    // Fetched after the migration, so it shows the new layout.
    const Json::Value md2 = nas.Array("md2");
    if (!c.ok) {
      EXPECT_EQ(nas.UnitState(), before);
      EXPECT_TRUE(nas.LogContains("Failed to migrate space '" + pool.path + "', migrateType: '" +
                                  std::to_string(c.migration) + "'"));
      continue;
    }
    EXPECT_EQ(md2["level"].asInt(), c.level);
    EXPECT_EQ(md2["designed"].asInt(), c.designed);
    EXPECT_EQ(CountState(md2, RAID_DISK_SPARE), c.spares);
    // Spares are not in the designed count, and each designed member must be in its normal state,
    // so the rebuild has finished.
    EXPECT_EQ(CountState(md2, RAID_DISK_NORMAL), c.designed);
    EXPECT_NE(nas.World()["spaces"][0]["dev_type"].asInt(), SPACE_DEV_BASIC) << "a migrated space has redundancy";
  }
}

TEST(DirectMigrate, TheGroupLimitBoundsTheArrayAndIsWrittenIntoTheRecord) {
  SimNas nas;
  BuiltSpace pool = Raid1(nas);
  // Two mirror members and three more drives make five, one above the first limit and equal to the
  // second.
  TextList drives = MakeDriveList(nas.AddDrives(3));
  MIGRATE_SPACE_INPUT input{};
  input.spacePath = pool.path;
  input.disks = drives.get();
  input.migration = static_cast<_space_building_task_>(9);
  input.raidGroupLimit = 4;
  // Named so that its record can be read after the refusal: the limit of 4 is written there even
  // though the migration fails.
  Space space(SPACE_REF_STORAGE_POOL, pool.path);
  EXPECT_FALSE(space.Migrate(input)) << "five members for a limit of four";
  EXPECT_EQ(space.GetCurrent()->limited_disk_num, 4);
  EXPECT_EQ(nas.Array("md2")["level"].asInt(), RAID_TYPE_1);

  // Only the limit changes. The drives are still free because the refused attempt took none.
  input.raidGroupLimit = 5;
  EXPECT_TRUE(Space(SPACE_REF_STORAGE_POOL, pool.path).Migrate(input));
  EXPECT_EQ(nas.Array("md2")["designed"].asInt(), 5);

  // The earlier three are members by now; a new drive leaves the missing pool as the sole ground
  // for refusal.
  TextList idle = MakeDriveList(nas.AddDrives(1));
  input.disks = idle.get();
  nas.ClearLogs();
  EXPECT_FALSE(Space(SPACE_REF_STORAGE_POOL, "/dev/vg9").Migrate(input));
  // The missing first letter makes the search match both "Migrate" and "migrate".
  EXPECT_FALSE(nas.LogContains("igrate")) << "no current space is refused without a line of its own";
}

// ---- replacement ----

class DirectReplaceTest : public ::testing::Test {
 protected:
  // Runs after the members are constructed, so the pool's path and the new drive exist before the
  // drive is made a spare for that pool.
  void SetUp() override { nas.AddHotSpare(fresh, {pool.path}); }
  Json::Value Spares() const { return nas.World()["hot_spares"]; }

  // The order of declaration matters: nas first, then the pool on sda to sdc, then fresh, which
  // becomes sdd.
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  std::string fresh = nas.AddDrive();
};

TEST_F(DirectReplaceTest, NewDriveCopiesTheOldOneAndLeavesTheSpares) {
  ASSERT_TRUE(Replace(pool.path, {{"sdb", fresh}}));
  const Json::Value md2 = nas.Array("md2");
  EXPECT_FALSE(HasMember(md2, "/dev/sdb5"));
  // The pool member is the former spare; a drive cannot be both, so the spare list below has to be
  // empty.
  EXPECT_TRUE(HasMember(md2, "/dev/sdd5"));
  EXPECT_EQ(CountState(md2, RAID_DISK_NORMAL), 3);
  EXPECT_EQ(PartitionOf(nas, "sdb", 5)["use"].asString(), "free");
  EXPECT_EQ(Spares().size(), 0u);
  // Leaving the spares is announced once, and the replacement itself emits nothing more.
  EXPECT_EQ(nas.Events("hotspare_list_emit").size(), 1u);
  const auto events = nas.Events("ZELOSpaceDiskReplace");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["replaced"].asString(), "/dev/sdb");
}

TEST_F(DirectReplaceTest, OnlyTheFirstReplacementIsMade) {
  const std::vector<std::string> more = nas.AddDrives(2);
  // The pairs after the first are accepted without an error but have no effect: sdb and sdc stay
  // members.
  ASSERT_TRUE(Replace(pool.path, {{"sda", fresh}, {"sdb", more[0]}, {"sdc", more[1]}}));
  const Json::Value md2 = nas.Array("md2");
  EXPECT_TRUE(HasMember(md2, "/dev/sdb5"));
  EXPECT_TRUE(HasMember(md2, "/dev/sdc5"));
  EXPECT_FALSE(HasMember(md2, "/dev/sda5"));
}

// The platform refuses or fails the replacement after the new drive left the spares: it stands
// by for its pools again, as it did before the request.
TEST_F(DirectReplaceTest, FailedReplacementGivesTheDriveItsSpareRoleBack) {
  const Json::Value spares = Spares();
  // Built after the spares are read; its drives serve as an old drive that is not in the pool
  // being changed.
  BuiltSpace other = nas.AddRaidPool(2, RAID_TYPE_1);
  // setup is empty where the request alone brings the refusal. src is the old drive; the new one
  // is the spare in both cases.
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string src;
    std::string log;
  } cases[] = {
      {"the platform call fails", [&] { nas.FailCall("ZELOSpaceDiskReplace", 1, 0x0500); }, "sdb",
       "failed to replace disk for space: /dev/vg1 , [0x0500"},
      {"a drive of another pool", nullptr, other.drives[0], "failed to replace disk for space: /dev/vg1 , [0x0D00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json::Value before = nas.UnitState();
    if (c.setup) c.setup();
    nas.ClearLogs();
    EXPECT_FALSE(Replace(pool.path, {{c.src, fresh}}));
    // Cleared before the next case, which must be refused by the platform's own check and not by a
    // leftover fault.
    nas.ClearFaults();
    EXPECT_TRUE(nas.LogContains(c.log));
    // Compared with the list from the start of the test, so the drive must stand by for the same
    // pools as before, not merely be a spare again.
    EXPECT_EQ(Spares(), spares);
    EXPECT_EQ(nas.UnitState(), before);
    EXPECT_EQ(gpProgress, nullptr);
  }
  EXPECT_TRUE(Replace(pool.path, {{"sdb", fresh}})) << "the restored spare is free to serve";
}

// A failure after the copy began leaves the new drive a member: it cannot stand by as a spare,
// and the refusal is in the log.
TEST_F(DirectReplaceTest, DriveThatBecameAMemberBeforeTheFailureStaysOutOfTheSpares) {
  // The second sync poll fails, one step into the copy, when the new drive is already in the
  // array. Failing the platform call itself, as in the test above, would come too early for that.
  nas.FailCall("RAIDSyncStatusGet", 2, 0x0500);
  EXPECT_FALSE(Replace(pool.path, {{"sdb", fresh}}));
  EXPECT_TRUE(HasMember(nas.Array("md2"), "/dev/sdd5"));
  // Giving the role back was tried and refused, so the list stays empty although the operation
  // failed.
  EXPECT_EQ(Spares().size(), 0u);
  EXPECT_TRUE(nas.LogContains("failed to restore hot spare [/dev/sdd] after the replacement failed "));
}

TEST_F(DirectReplaceTest, RefusedBeforeThePlatformTheSparesStayAsTheyAre) {
  BuiltSpace other = nas.AddRaidPool(2, RAID_TYPE_1);
  // Taken with the spare in place and compared after all three refusals, so any lasting change by
  // one of them would show.
  const Json::Value before = nas.UnitState();
  zelo::sim::ResetCallCounts();
  EXPECT_FALSE(Replace(pool.path, {}));
  EXPECT_TRUE(nas.LogContains("bad paramters"));
  // Here the new drive is the one in use, which is found before the platform call. An old drive
  // from another pool is left for the platform to refuse.
  EXPECT_FALSE(Replace(pool.path, {{"sdb", other.drives[0]}}));
  EXPECT_TRUE(nas.LogContains("Replace space failed. Disk is already used."));
  EXPECT_FALSE(Replace("/dev/vg9", {{"sdb", fresh}}));
  EXPECT_TRUE(nas.LogContains("failed to get current space"));
  EXPECT_EQ(zelo::sim::CallCount("ZELOSpaceDiskReplace"), 0);
  // The spare role is not touched until the checks have passed, so these refusals have nothing to
  // restore.
  EXPECT_EQ(zelo::sim::CallCount("ZELOHotSpareConfigDeleteLockless"), 0);
  EXPECT_EQ(nas.UnitState(), before);
}

}  // namespace
}  // namespace zelo::test
