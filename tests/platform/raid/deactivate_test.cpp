// The stand-in's drive deactivation: a deactivated drive is a state of the world, which the
// drive-state read answers from and the safety test knows no longer.
#include <gtest/gtest.h>

#include <string>

#include "support/sim_nas.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"

using zelo::test::SimNas;

namespace {

TEST(RaidDiskDeactivation, TheDriveStateReadAnswersFromTheWorldAndWritesNothing) {
  SimNas nas;
  const zelo::test::BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  const std::string drive = "/dev/" + pool.drives[0];
  EXPECT_EQ(RAIDDiskIsDeactivated(drive.c_str()), 0);

  _tag_raid_info_* raids = nullptr;
  ASSERT_GE(RAIDInfoEnum(&raids), 0);
  ASSERT_EQ(RAIDDiskDeactivate(raids, drive.c_str()), 0);
  const Json::Value world = nas.World();
  EXPECT_EQ(RAIDDiskIsDeactivated(drive.c_str()), 1);
  EXPECT_EQ(RAIDDiskIsDeactivated(pool.drives[0].c_str()), 1) << "a kernel name names the drive too";
  EXPECT_EQ(nas.World(), world);

  _tag_raid_info_* holder = nullptr;
  EXPECT_EQ(RAIDDiskIsDeactivationSafe(raids, drive.c_str(), &holder), -1) << "the platform knows it no longer";
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  RAIDListFree(raids);

  EXPECT_EQ(RAIDDiskIsDeactivated("/dev/sdz"), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(RAIDDiskIsDeactivated(nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
}

}  // namespace
