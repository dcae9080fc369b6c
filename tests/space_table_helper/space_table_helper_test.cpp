// A drive's serial behind a device path, the present drives by serial, and which table entry
// holds a drive in which state.
#include <gtest/gtest.h>

#include "missing_space/fixture.h"
#include "space_status/listing_scope.h"
#include "space_table_helper/space_table_helper.h"
#include "zelo/sim.h"

using namespace ZELO::QMX::STORAGE_MANAGER;
using zelo::test::BuiltSpace;
using zelo::test::Cycle;
using zelo::test::SimNas;
using zelo::test::TableFile;
using zelo::test::WriteTable;

// Exercises the lookups that lead from a device path to a drive's serial, and from there to the
// entry of the space table that holds the drive. The serial tests alter what the simulated drives
// report. The later tests build two pools, run Cycle, and in some cases rewrite the table file
// before asking. The integer answers are 1 for yes, 0 for no and -1 when no fitting record is
// found. Table order matters, because an earlier entry that holds a drive answers before a later
// one.
TEST(DriveSerial, ReadFromTheDriveOfAPartitionAndNeverEmpty) {
  SimNas nas;
  nas.AddRaidPool(2, RAID_TYPE_1);
  std::string serial = "untouched";
  EXPECT_TRUE(SpaceTableHelper::GetDevSerial("/dev/sdb5", serial));
  EXPECT_EQ(serial, "SIM1001");
  nas.Mutate([](Json::Value& w) {
    // A null serial and an empty one are both failures. The preset "untouched" shows that the
    // caller's string keeps its value in these cases.
    w["drives"][0]["cache"]["serial"] = Json::Value();
    w["drives"][1]["cache"]["serial"] = "";
  });
  serial = "untouched";
  EXPECT_FALSE(SpaceTableHelper::GetDevSerial("/dev/sda5", serial));
  EXPECT_FALSE(SpaceTableHelper::GetDevSerial("/dev/sdb", serial));
  EXPECT_EQ(serial, "untouched");
  EXPECT_TRUE(nas.LogContains("Failed to get disk serial [/dev/sda]"));

  // The placeholder's serial is empty, as is the one sdb now reports. Comparing the two as plain
  // strings would pair a drive with a record that stands for none.
  RaidDevRecord placeholder = RaidDevRecord::Placeholder();
  EXPECT_FALSE(SpaceTableHelper::IsDiskMatch("/dev/sdb", placeholder)) << "empty serials never match";
  EXPECT_FALSE(SpaceTableHelper::IsDiskMatch("/dev/sda", placeholder));
  RaidDevRecord member;
  member.serial = "SIM1000";
  // Removing the cached serial differs from setting it to null: with the key gone, sda is matched
  // as SIM1000 again.
  nas.Mutate([](Json::Value& w) { w["drives"][0]["cache"].removeMember("serial"); });
  EXPECT_TRUE(SpaceTableHelper::IsDiskMatch("/dev/sda1", member));
  EXPECT_FALSE(SpaceTableHelper::IsDiskMatch("/dev/sdb1", member));
}

TEST(DriveSerial, MapHoldsDrivesWithPartitionsAndTheLastOfASerial) {
  SimNas nas;
  nas.AddRaidPool(2, RAID_TYPE_1);
  nas.AddDrive();  // no partitions
  nas.AddRaidPool(1, RAID_TYPE_1);
  nas.Mutate([](Json::Value& w) { w["drives"][3]["serial"] = "SIM1000"; });  // sdd reports sda's serial
  auto drives = SpaceTableHelper::GetDiskSerialMap();
  // Three drives have partitions, but sda and sdd share SIM1000, so two keys remain and the later
  // drive replaces the earlier. The size is checked before operator[] is used, since that operator
  // would insert a missing key.
  EXPECT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives["SIM1000"], "/dev/sdd");
  EXPECT_EQ(drives["SIM1001"], "/dev/sdb");
  EXPECT_FALSE(drives.count("SIM1002"));
  // Restarts the count so that the next enumeration is call 1. Otherwise the calls made above
  // would already have passed that number and the fault would not strike.
  zelo::sim::ResetCallCounts();
  nas.FailCall("PartitionPathEnum", 1, 0x0500);
  EXPECT_TRUE(SpaceTableHelper::GetDiskSerialMap().empty());
  EXPECT_TRUE(nas.LogContains("Failed to enum partitions"));
}

namespace {

// Pool one (sda, sdb) with sdb5 failed; pool two (sdc, sdd) with sdd5 in use and failed.
struct TwoPools {
  // Declared ahead of the pools because their initialisers call it. The order of the pools also
  // fixes the drive letters: sda and sdb for the first, sdc and sdd for the second.
  SimNas nas;
  BuiltSpace one = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace two = nas.AddRaidPool(2, RAID_TYPE_1);
  TwoPools() {
    nas.Mutate([](Json::Value& w) {
      w["arrays"][0]["members"][1]["state"] = RAID_DISK_FAILED;
      w["arrays"][1]["members"][1]["state"] = RAID_DISK_CRASHED;
    });
    // Runs after both member states are set, so the table the tests query reflects them.
    Cycle(nas);
  }
};

}  // namespace

TEST(SpaceTableDriveQueries, FaultyMemberNeedsItsExactPathWhileErrorsGoBySerial) {
  TwoPools world;
  EXPECT_EQ(SpaceTableHelper::IsDevFaulty("/dev/sdb5"), 1);
  // Naming the drive instead of its member partition finds no record. IsDiskError below is looser:
  // sdd1 is not the member partition sdd5, yet the drive's serial leads to the same answer.
  EXPECT_EQ(SpaceTableHelper::IsDevFaulty("/dev/sdb"), -1);
  EXPECT_EQ(SpaceTableHelper::IsDevFaulty("/dev/sda5"), 0);
  _space_reference_type_ type = SPACE_REF_NONE;
  std::string path;
  EXPECT_EQ(SpaceTableHelper::IsDiskError("/dev/sdd", type, path), 1);
  EXPECT_EQ(type, SPACE_REF_STORAGE_POOL);
  EXPECT_EQ(path, world.two.path);
  EXPECT_EQ(SpaceTableHelper::IsDiskError("/dev/sdd1"), 1);
  EXPECT_EQ(SpaceTableHelper::IsDiskError("/dev/sdb"), 0);
  EXPECT_EQ(SpaceTableHelper::IsDiskDataDetected("/dev/sdc", type, path), 1);
  EXPECT_EQ(SpaceTableHelper::IsDiskDataDetected("/dev/sdb", type, path), 0);
  world.nas.AddDrive();
  EXPECT_EQ(SpaceTableHelper::IsDiskError("/dev/sde"), -1);
  EXPECT_EQ(SpaceTableHelper::MissingSpaceGetByDiskPath("/dev/sdc5")->GetUUID(), world.two.uuid);
  EXPECT_EQ(SpaceTableHelper::MissingSpaceGetByRaidPath("/dev/" + world.one.arrays[0])->GetUUID(), world.one.uuid);
  EXPECT_FALSE(SpaceTableHelper::MissingSpaceGetByRaidPath("/dev/md99"));
}

TEST(SpaceTableDriveQueries, FaultyRecordOfALaterEntryIsNotConsulted) {
  TwoPools world;
  ASSERT_LT(world.one.uuid, world.two.uuid);  // pool one comes first in the table
  // Clears the faulty list of each entry before filling the chosen one, so a second call undoes
  // the first. Exactly one entry then names sda as faulty.
  auto faultyIn = [&](const std::string& uuid) {
    Json::Value table = TableFile(world.nas);
    for (Json::Value& entry : table) {
      entry["faulty_disks"] = Json::Value(Json::arrayValue);
      if (entry["uuid"].asString() == uuid) entry["faulty_disks"].append("SIM1000");  // sda, a member of pool one
    }
    WriteTable(world.nas, table);
  };
  faultyIn(world.two.uuid);
  // The search stops at pool one, which has sda as a member, and never reaches the faulty record
  // in pool two. With the record moved to pool one the answer becomes 1.
  EXPECT_EQ(SpaceTableHelper::IsDiskFaulty("/dev/sda"), 0) << "pool one holds it and has no faulty record";
  faultyIn(world.one.uuid);
  _space_reference_type_ type = SPACE_REF_NONE;
  std::string path;
  EXPECT_EQ(SpaceTableHelper::IsDiskFaulty("/dev/sda", type, path), 1);
  EXPECT_EQ(path, world.one.path);
  EXPECT_EQ(SpaceTableHelper::IsDiskFaulty("/dev/sdz"), -1);
}

// A listing asks the table it read once; its answers are the ones each question gets alone: the
// first entry that holds a drive as a member or as a faulty drive answers for it.
TEST(SpaceTableDriveQueries, AListingAnswersAsTheTableDoesOutsideIt) {
  TwoPools world;
  ASSERT_LT(world.one.uuid, world.two.uuid);  // pool one comes first in the table
  world.nas.AddDrive();  // sde, in no entry
  Json::Value table = TableFile(world.nas);
  for (Json::Value& entry : table) {
    entry["faulty_disks"] = Json::Value(Json::arrayValue);
    if (entry["uuid"].asString() != world.one.uuid) continue;
    // Pool one keeps its sdb and pool two's sdc as faulty drives.
    entry["faulty_disks"].append("SIM1001");
    entry["faulty_disks"].append("SIM1002");
  }
  WriteTable(world.nas, table);
  // The defaulted comparison covers all five fields, so a listing that differs in one path or one
  // number fails.
  struct Answers {
    int faulty, detected;
    std::string faultyPath, detectedPath, usedBy;
    bool operator==(const Answers&) const = default;
  };
  auto ask = [](const std::string& drive) {
    Answers a{};
    _space_reference_type_ type = SPACE_REF_NONE;
    a.faulty = SpaceTableHelper::IsDiskFaulty(drive, type, a.faultyPath);
    a.detected = SpaceTableHelper::IsDiskDataDetected(drive, type, a.detectedPath);
    a.usedBy = MissingSpace::GetDriveUsedByStr(drive);
    return a;
  };
  // Covers a healthy member, a partition of a faulty drive, a drive held by both entries, one in
  // no entry, one that does not exist, and an empty path.
  const std::vector<std::string> drives = {"/dev/sda", "/dev/sdb5", "/dev/sdc", "/dev/sdd1", "/dev/sde", "/dev/sdz", ""};
  std::vector<Answers> alone;
  for (const std::string& drive : drives) alone.push_back(ask(drive));
  EXPECT_EQ(alone[1].faulty, 1) << "sdb: faulty in pool one";
  EXPECT_EQ(alone[2].faulty, 1) << "sdc: pool one, the first entry that holds it, keeps it as faulty";
  EXPECT_EQ(alone[2].faultyPath, world.one.path);
  EXPECT_EQ(alone[2].detected, -1) << "pool one holds no member on it";
  EXPECT_EQ(alone[2].usedBy, alone[3].usedBy) << "its member is pool two's";
  EXPECT_NE(alone[2].usedBy, alone[0].usedBy);
  EXPECT_EQ(alone[4].faulty, -1);
  EXPECT_EQ(alone[4].usedBy, "");
  // Created after the lone answers were gathered and alive until the test ends, so the loop below
  // asks within the listing.
  const SpaceStatus::ListingScope listing;
  for (size_t i = 0; i < drives.size(); ++i) EXPECT_TRUE(ask(drives[i]) == alone[i]) << drives[i];
}
