// The SMART overview code the stand-in caches per drive, and the drive names it takes.
#include <gtest/gtest.h>

#include <string>

#include "support/sim_nas.h"
#include "zelo/disk_smart.h"

TEST(SmartOverviewStatusCache, AnswersTheDrivesSmartStateAsItsCode) {
  zelo::test::SimNas nas;
  const std::string good = nas.AddDrive(), warned = nas.AddDrive(), failing = nas.AddDrive();
  nas.Mutate([&](Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      if (d["name"].asString() == warned) d["smart"] = "warning";
      if (d["name"].asString() == failing) d["smart"] = "abnormal";
    }
  });
  int detail = 7;
  EXPECT_EQ(SmartOverviewStatusCacheGet(("/dev/" + good).c_str(), &detail), 1);
  EXPECT_EQ(detail, 0);
  EXPECT_EQ(SmartOverviewStatusCacheGet(("/dev/" + warned).c_str(), &detail), 2);
  EXPECT_EQ(SmartOverviewStatusCacheGet(("/dev/" + failing).c_str(), &detail), 3);
  EXPECT_EQ(SmartOverviewStatusCacheGet("/dev/sdzz", &detail), 0) << "no such drive has no code";
}

TEST(SmartOverviewStatusCache, ANameThatIsNoDriveOfTheUnitHasNoCode) {
  zelo::test::SimNas nas;
  nas.AddDrive();
  for (const char* hostile : {"/dev/../../etc/passwd", "/dev/sda/../sdb", "../sda", "/dev/", "", "sd a", "sda;ls",
                              "/dev/abcdefghijklmnopqrstuvwxyz012345"}) {
    EXPECT_EQ(SmartOverviewStatusCacheGet(hostile, nullptr), 0) << hostile;
  }
  EXPECT_EQ(SmartOverviewStatusCacheGet(nullptr, nullptr), 0);
}

TEST(SmartOverviewStatusCache, ChecksTheFaultTableFirst) {
  zelo::test::SimNas nas;
  const std::string drive = nas.AddDrive();
  nas.FailEvery("SmartOverviewStatusCacheGet", 0x1400);
  EXPECT_EQ(SmartOverviewStatusCacheGet(("/dev/" + drive).c_str(), nullptr), 0);
}
