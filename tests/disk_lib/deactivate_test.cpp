// Taking a drive out of service: the drive named by a device path, the spare role dropped after
// the deactivation, refusals that leave the unit as it was, the system-log entry, and a request
// that finds the drive out of service already.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "disk_lib/disk_lib.h"
#include "missing_space/missing_space.h"
#include "operation_target/operation_target.h"
#include "support/sim_nas.h"

using ZELO::QMX::STORAGE_MANAGER::Disk;
using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using zelo::test::ChildHolder;
using zelo::test::SimNas;

namespace {

// A RAID 5 pool of four drives and a fifth drive that is its standby hot spare.
struct PoolWithSpare {
  // Members are initialised in the order they are declared, and both the pool and the spare are
  // made through nas, so it has to stay first.
  SimNas nas;
  zelo::test::BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  std::string spare = nas.AddDrive();
  // The spare is tied to the pool by its path, which is known only once the pool has been built.
  PoolWithSpare() { nas.AddHotSpare(spare, {pool.path}); }

  // Gives a copy of the drive's record, or null for an unknown name. World() is kept in a local
  // because the loop refers into it.
  Json::Value Drive(const std::string& name) const {
    const Json::Value world = nas.World();
    for (const Json::Value& d : world["drives"])
      if (d["name"].asString() == name) return d;
    return Json::Value();
  }
  // Looks at the unit's list of spares and not at the drive's state, so a test can check the two
  // separately: a drive can be out of service and still be listed.
  bool IsSpare(const std::string& name) const {
    const Json::Value world = nas.World();
    for (const Json::Value& s : world["hot_spares"])
      if (s["drive"].asString() == name) return true;
    return false;
  }
};

TEST(DiskDeactivate, TakesAHotSpareOutOfServiceByItsPartitionPath) {
  PoolWithSpare unit;
  const Json::Value arraysBefore = unit.nas.World()["arrays"];

  // The added 3 turns the drive's path into that of its third partition; the request has to find
  // the whole drive from it.
  ASSERT_TRUE(Disk::DiskDeactivate("/dev/" + unit.spare + "3"));

  EXPECT_EQ(unit.Drive(unit.spare)["state"].asString(), "deactivated");
  EXPECT_FALSE(unit.IsSpare(unit.spare));
  EXPECT_EQ(unit.nas.World()["arrays"], arraysBefore) << "a spare is a member of no array";
  const auto entries = unit.nas.Events("log");
  // Stops the test unless there is exactly one entry, since the lines below index into it.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["category"].asString(), "disk");
  EXPECT_EQ(entries[0]["id"].asInt(), 99);
  const Json::Value& texts = entries[0]["texts"];
  // Of the five texts, the test checks the model, the serial and, in the last place, the device
  // path.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0].asString(), unit.Drive(unit.spare)["model"].asString());
  EXPECT_EQ(texts[1].asString(), unit.Drive(unit.spare)["serial"].asString());
  EXPECT_EQ(texts[4].asString(), "/dev/" + unit.spare) << "the entry names the drive, not the partition";
}

TEST(DiskDeactivate, TakesAMemberOutOfAnArrayThatCanSpareIt) {
  PoolWithSpare unit;
  const std::string member = unit.pool.drives[1];

  // RAID 5 bears the loss of one member, and all four are present here, so this drive can go.
  ASSERT_TRUE(Disk::DiskDeactivate("/dev/" + member));

  EXPECT_EQ(unit.Drive(member)["state"].asString(), "deactivated");
  const Json::Value array = unit.nas.Array(unit.pool.arrays[0]);  // kept: the loop reads into it
  // A search from the end that may match only at position 0 asks whether the text starts with the
  // path. Members are partitions, so /dev/sdb5 has to count as a part of /dev/sdb.
  for (const Json::Value& m : array["members"])
    EXPECT_EQ(m["dev"].asString().rfind("/dev/" + member, 0), std::string::npos);
  EXPECT_TRUE(unit.IsSpare(unit.spare)) << "another drive's spare role stays";
}

TEST(DiskDeactivate, RefusesAndLeavesTheUnitAsItWas) {
  // The path comes from a function because drive names exist only once the unit is built, and
  // because some rows must first damage the unit or set a fault.
  struct Case {
    const char* name;
    std::function<std::string(PoolWithSpare&)> path;  // arranges the unit, gives the path
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"empty path", [](PoolWithSpare&) { return std::string(); }, "invalid parameter"},
      {"bare drive name", [](PoolWithSpare& u) { return u.spare; }, "is not a drive of this unit"},
      {"path outside /dev", [](PoolWithSpare& u) { return "/tmp/" + u.spare; }, "is not a drive of this unit"},
      {"climbing path", [](PoolWithSpare& u) { return "/dev/../dev/" + u.spare; }, "is not a drive of this unit"},
      {"unknown drive", [](PoolWithSpare&) { return std::string("/dev/sdz"); }, "is not a drive of this unit"},
      {"second member of a degraded RAID 5",
       [](PoolWithSpare& u) {
         // With one of the four members failed, the array has no redundancy left. Taking a second
         // would lose its data, so the request has to be refused although the path is good.
         u.nas.SetMemberState(u.pool.arrays[0], "/dev/" + u.pool.drives[0] + "5", RAID_DISK_FAILED);
         return "/dev/" + u.pool.drives[1];
       },
       "due to unsafety"},
      {"arrays not enumerated",
       [](PoolWithSpare& u) {
         // The spare is in no array, yet the request is refused when the arrays cannot be listed.
         u.nas.FailEvery("RAIDInfoEnum", QLIBC_ERR_IO);
         return "/dev/" + u.spare;
       },
       "Failed to enumerate RAID info"},
  };
  for (const Case& c : cases) {
    PoolWithSpare unit;
    // This runs before the state is recorded, as it may change the unit itself; the other way
    // round, the failed member set up by one row would look like an effect of the refused request.
    const std::string path = c.path(unit);
    const Json::Value before = unit.nas.UnitState();
    EXPECT_FALSE(Disk::DiskDeactivate(path)) << c.name;
    EXPECT_EQ(unit.nas.UnitState(), before) << c.name;
    EXPECT_TRUE(unit.nas.Events("log").empty()) << c.name;
    EXPECT_TRUE(unit.nas.LogContains(c.logged)) << c.name;
  }
}

// A repair or an expansion registers its drives as operation targets for as long as it runs.
TEST(DiskDeactivate, RefusesADriveThatARunningTaskHolds) {
  PoolWithSpare unit;
  TargetInfoWrapper* handle = nullptr;
  // The first function registers the spare as a target and the second releases it; both work on
  // the same handle, captured by reference.
  ChildHolder task(
      [&] {
        auto drives = zelo::test::MakeDriveList({unit.spare});
        return ZELOStgOperationTargetRegisterDiskList(&handle, drives.get()) == 0;
      },
      [&] {
        ZELOStgOperationTargetRelease(&handle);
        return true;
      });
  // Without a registration in place, the refusal expected below would have no cause, so the test
  // ends here.
  ASSERT_TRUE(task.Took());
  const Json::Value before = unit.nas.UnitState();

  EXPECT_FALSE(Disk::DiskDeactivate("/dev/" + unit.spare));
  EXPECT_EQ(unit.nas.UnitState(), before);
  EXPECT_TRUE(unit.nas.LogContains("in use by another operation"));

  // The release has to be complete before the second request, which differs from the refused one
  // only in that nothing holds the drive any longer.
  ASSERT_EQ(task.Release(), 0);
  EXPECT_TRUE(Disk::DiskDeactivate("/dev/" + unit.spare)) << "the drive is free once the task ends";
}

TEST(DiskDeactivate, AFailedDeactivationKeepsTheSpareRole) {
  PoolWithSpare unit;
  // The fault sits in the platform's own deactivation call, past the checks that refuse a request.
  // The spare role is dropped only after that call succeeds, so a failure has to leave it in
  // place.
  unit.nas.FailEvery("RAIDDiskDeactivate", QLIBC_ERR_IO);

  EXPECT_FALSE(Disk::DiskDeactivate("/dev/" + unit.spare));

  EXPECT_TRUE(unit.IsSpare(unit.spare));
  EXPECT_NE(unit.Drive(unit.spare)["state"].asString(), "deactivated");
  EXPECT_TRUE(unit.nas.LogContains("Failed to deactivate the disk [/dev/" + unit.spare + "]"));
}

TEST(DiskDeactivate, ReportsASpaceTableItCouldNotUpdate) {
  PoolWithSpare unit;
  // A lone opening brace is not complete JSON, so neither copy of the table can be parsed.
  for (const char* file : {MissingSpace::kTableFile, MissingSpace::kRunTableFile}) unit.nas.WriteFile(file, "{");

  EXPECT_FALSE(Disk::DiskDeactivate("/dev/" + unit.pool.drives[0]));
  EXPECT_TRUE(unit.nas.LogContains("from the space table"));
  // The entry waits for the table: a deactivation that could not record the drive there is
  // reported as failed and is not yet logged.
  EXPECT_TRUE(unit.nas.Events("log").empty());

  // Once the table can be written, the same request finishes the deactivation.
  for (const char* file : {MissingSpace::kTableFile, MissingSpace::kRunTableFile}) unit.nas.WriteFile(file, "[]");
  EXPECT_TRUE(Disk::DiskDeactivate("/dev/" + unit.pool.drives[0]));
  // One entry in total shows that the second request wrote what the first had held back.
  EXPECT_EQ(unit.nas.Events("log").size(), 1u);
}

// A drive out of service already has nothing left to do: the request answers success and
// writes no second log entry.
TEST(DiskDeactivate, ADeactivatedDriveAskedAgainIsLeftAsItIs) {
  PoolWithSpare unit;
  ASSERT_TRUE(Disk::DiskDeactivate("/dev/" + unit.spare));
  // Recorded after the first deactivation, so the comparison below covers only what the second
  // request does.
  const Json::Value after = unit.nas.UnitState();

  EXPECT_TRUE(Disk::DiskDeactivate("/dev/" + unit.spare));

  EXPECT_EQ(unit.nas.UnitState(), after);
  // The one entry is that of the first request.
  EXPECT_EQ(unit.nas.Events("log").size(), 1u);
}

}  // namespace
