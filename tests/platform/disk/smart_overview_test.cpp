// The SMART overview status the stand-in caches per drive, and the drive names it takes.
#include <gtest/gtest.h>

#include <string>

#include "support/sim_nas.h"
#include "zelo/disk.h"

// Checks the cached SMART status lookup from its name argument to its output. A name may be given
// bare or with /dev/ in front, must have the form of a plain drive name, and must belong to a
// drive in the world. On success the call returns 0 and writes the status through the pointer.
TEST(SmartOverviewStatusCache, AnswersTheDrivesSmartState) {
  zelo::test::SimNas nas;
  const std::string good = nas.AddDrive(), warned = nas.AddDrive(), failing = nas.AddDrive();
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      if (d["name"].asString() == warned) d["smart"] = "warning";
      if (d["name"].asString() == failing) d["smart"] = "abnormal";
    }
  });
  int status = 0;
  ASSERT_EQ(SmartOverviewStatusCacheGet(("/dev/" + good).c_str(), &status), 0);
  EXPECT_EQ(status, SMART_OVERVIEW_GOOD);
  ASSERT_EQ(SmartOverviewStatusCacheGet(warned.c_str(), &status), 0);
  EXPECT_EQ(status, SMART_OVERVIEW_WARNING);
  ASSERT_EQ(SmartOverviewStatusCacheGet(("/dev/" + failing).c_str(), &status), 0);
  EXPECT_EQ(status, SMART_OVERVIEW_ABNORMAL);
  // The name is well formed, so this failure comes from the search for the drive and not from the
  // check of the name.
  EXPECT_EQ(SmartOverviewStatusCacheGet("/dev/sdzz", &status), -1) << "no such drive";
}

TEST(SmartOverviewStatusCache, ANameThatIsNoPlainDriveNameNeverBecomesAPath) {
  zelo::test::SimNas nas;
  nas.AddDrive();
  // A value set beforehand, so that any write during the refused calls would show at the end.
  int status = 7;
  // The entries cover parent steps, extra separators, an empty name with and without the prefix, a
  // space, a semicolon and an overlong name.
  for (const char* hostile : {"/dev/../../etc/passwd", "/dev/sda/../sdb", "../sda", "/dev/", "", "sd a", "sda;ls",
                              "/dev/abcdefghijklmnopqrstuvwxyz012345"}) {
    EXPECT_EQ(SmartOverviewStatusCacheGet(hostile, &status), -1) << hostile;
    EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS) << hostile;
  }
  EXPECT_EQ(status, 7) << "nothing written for a refused name";
  EXPECT_EQ(SmartOverviewStatusCacheGet(nullptr, &status), -1);
}

TEST(SmartOverviewStatusCache, ChecksTheFaultTableFirst) {
  zelo::test::SimNas nas;
  const std::string drive = nas.AddDrive();
  // The drive exists and its name is valid, so only the injected fault can cause the -1.
  nas.FailEvery("SmartOverviewStatusCacheGet", 0x1400);
  int status = 0;
  EXPECT_EQ(SmartOverviewStatusCacheGet(drive.c_str(), &status), -1);
}
