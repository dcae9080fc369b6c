// Drives held by an entry (by serial or by exact member path) and its faulty drives, kept in step
// with the platform's per-drive faulty flag.
#include <gtest/gtest.h>

#include "missing_space/fixture.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::RaidDevStatus;
using zelo::test::BuiltSpace;
using zelo::test::Cycle;
using zelo::test::SimNas;
using zelo::test::StoredEntry;
using zelo::test::TableFile;
using zelo::test::WriteTable;

namespace {

// A RAID 5 pool of sda..sdc with sdb5 failed and sdc5 in use and failed, and a drive sdd with
// a partition of no space.
struct FailedPool {
  // The order of the members fixes the drive indexes used in this file: the pool takes drives 0 to
  // 2 and the free drive becomes number 3.
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  std::string free = nas.AddDrive();
  FailedPool() {
    nas.Mutate([](Json::Value& w) {
      // The two states differ in the table: a failed member is out of use and counts as a faulty
      // drive, while a crashed one is still in use and does not.
      w["arrays"][0]["members"][1]["state"] = RAID_DISK_FAILED;
      w["arrays"][0]["members"][2]["state"] = RAID_DISK_CRASHED;
      w["drives"][3]["partitions"][0]["number"] = 1;
      w["drives"][3]["partitions"][0]["use"] = "system";
    });
    Cycle(nas);
    Cycle(nas);  // an entry keeps its faulty drives from the second cycle on, when it merges
  }
  // Sets the entry's faulty serials in both table files.
  void SetFaulty(const std::vector<std::string>& serials) {
    Json::Value table = TableFile(nas);
    // Assigning an array first drops the old serials, and an empty argument is then stored as an
    // empty array and not as null. Index 0 is enough because this world has one pool.
    table[0]["faulty_disks"] = Json::Value(Json::arrayValue);
    for (const std::string& serial : serials) table[0]["faulty_disks"].append(serial);
    WriteTable(nas, table);
  }
  bool Flagged(int drive) const { return nas.World()["drives"][drive]["faulty_flag"].asBool(); }
};

}  // namespace

TEST(SpaceTableDrives, MatchingByExactMemberPathOrBySerial) {
  FailedPool world;
  MissingSpace entry(world.pool.uuid);
  // A field of -1 leaves that property open, so unused asks about the first field alone. The
  // answers below are 1 for a match, 0 for a drive held in another state and -1 for one the entry
  // does not hold.
  const RaidDevStatus inUse{1, 0, 0}, unused{0, -1, -1}, any{-1, -1, -1};
  EXPECT_EQ(entry.IsDiskStatusMatched("/dev/sda5", false, inUse), 1);
  EXPECT_EQ(entry.IsDiskStatusMatched("/dev/sda", false, inUse), -1) << "another path of the same drive";
  EXPECT_EQ(entry.IsDiskStatusMatched("/dev/sda", true, inUse), 1);
  // No member is recorded as /dev/sda1, but with matching by serial any path of the drive leads to
  // the same member.
  EXPECT_EQ(entry.IsDiskStatusMatched("/dev/sda1", true, inUse), 1);
  EXPECT_EQ(entry.IsDiskStatusMatched("/dev/sda", true, unused), 0) << "held in another state";
  EXPECT_EQ(entry.IsDiskStatusMatched("/dev/" + world.free, true, any), -1);
  EXPECT_EQ(entry.IsDiskStatusMatched("", true, any), -1);
  // The entry was loaded before this change and is not reloaded, so the serial of the asked path
  // must be read at the time of the call.
  world.nas.Mutate([](Json::Value& w) { w["drives"][0]["cache"]["serial"] = Json::Value(); });
  EXPECT_EQ(entry.IsDiskStatusMatched("/dev/sda", true, any), -1) << "an unreadable serial holds nothing";
  world.nas.Mutate([](Json::Value& w) { w["drives"][0]["cache"]["serial"] = ""; });
  EXPECT_EQ(entry.IsDiskStatusMatched("/dev/sda", true, any), -1) << "nor does an empty one";
}

TEST(SpaceTableDrives, FailedMemberIsRecordedAsFaultyButOneInUseIsNot) {
  FailedPool world;
  const Json::Value faulty = StoredEntry(world.nas, world.pool.uuid)["faulty_disks"];
  ASSERT_EQ(faulty.size(), 1u);
  // Serials follow the drive index, so sdb at index 1 is SIM1001 and the free drive at index 3 is
  // SIM1003.
  EXPECT_EQ(faulty[0].asString(), "SIM1001");
  EXPECT_TRUE(world.Flagged(1));
  EXPECT_FALSE(world.Flagged(2));
  MissingSpace entry(world.pool.uuid);
  EXPECT_EQ(entry.IsDiskFaulty("/dev/sdb"), 1);
  EXPECT_EQ(entry.IsDiskFaulty("/dev/sdc"), 0);
  EXPECT_EQ(entry.IsDiskFaulty(""), -1);
}

TEST(SpaceTableDrives, DriveRecordedOnlyAsFaultyIsHeld) {
  FailedPool world;
  // Replaces the recorded sdb with the free drive, so the entry now knows a drive that none of its
  // members is on.
  world.SetFaulty({"SIM1003"});
  MissingSpace entry(world.pool.uuid);
  EXPECT_TRUE(entry.HasDisk("/dev/" + world.free));
  // The set is both input and output. It starts with sda, a present member, which is taken out,
  // while the free drive is added because it is recorded as faulty and no member holds it.
  std::set<std::string> unused{"/dev/sda"};
  EXPECT_TRUE(entry.GetUnusedFaultyDisks(unused));
  EXPECT_EQ(unused, std::set<std::string>{"/dev/" + world.free}) << "present members leave the set";
  std::set<std::string> untouched{"/dev/x"};
  EXPECT_FALSE(MissingSpace().GetUnusedFaultyDisks(untouched));
  EXPECT_EQ(untouched, std::set<std::string>{"/dev/x"});
}

TEST(SpaceTableDrives, RemovingAFaultyDriveClearsItsFlag) {
  FailedPool world;
  MissingSpace entry(world.pool.uuid);
  entry.RemoveFaultyDisk("/dev/sdb");
  // The answer is 0 and not -1, because the drive is still a member and has merely lost its place
  // in the faulty list.
  EXPECT_EQ(entry.IsDiskFaulty("/dev/sdb"), 0);
  EXPECT_FALSE(world.Flagged(1));
  entry.RemoveFaultyDisk("/dev/sdz");  // no serial: nothing happens
  EXPECT_TRUE(world.nas.LogContains("Failed to get disk serial [/dev/sdz]"));
}

TEST(SpaceTableDrives, CleanUpForgetsFaultyDrivesNoMemberHolds) {
  FailedPool world;
  // Covers three cases at once: sdb is still held by a member, the free drive exists but no member
  // holds it, and GONE matches no drive at all. Only the first may survive the clean-up.
  world.SetFaulty({"SIM1001", "SIM1003", "GONE"});
  world.nas.Mutate([](Json::Value& w) { w["drives"][3]["faulty_flag"] = true; });
  // The cycles of the fixture have already taken locks. Resetting the counts makes call number 1
  // the lock that the clean-up below asks for.
  zelo::sim::ResetCallCounts();
  world.nas.FailCall("ZELOStorageLock", 1, 0x2E00);
  MissingSpace::CleanUnusedFaultyDisks();
  EXPECT_TRUE(world.nas.LogContains("Failed to get look"));
  EXPECT_EQ(StoredEntry(world.nas, world.pool.uuid)["faulty_disks"].size(), 3u);
  // The fault was meant for one call, so this second attempt gets the lock and does the work that
  // the first one left undone.
  MissingSpace::CleanUnusedFaultyDisks();
  const Json::Value faulty = StoredEntry(world.nas, world.pool.uuid)["faulty_disks"];
  ASSERT_EQ(faulty.size(), 1u);
  EXPECT_EQ(faulty[0].asString(), "SIM1001");
  // Forgetting a drive also clears its flag on the platform, while sdb, which stays in the list,
  // keeps its flag.
  EXPECT_FALSE(world.Flagged(3));
  EXPECT_TRUE(world.Flagged(1));
}
