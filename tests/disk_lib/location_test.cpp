// Drive locations and interface names as the space table records them.
#include <gtest/gtest.h>

#include "disk_lib/disk_lib.h"
#include "support/sim_nas.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::Disk;
using zelo::test::SimNas;

// The same call serves both forms: with the two references it also hands back the numbers behind
// the "unit-slot" text, and a partition such as sdb5 resolves to its drive sdb.
TEST(DiskLocation, UnitAndBayOfADriveOrPartition) {
  SimNas nas;
  nas.AddDrives(2);
  zelo::test::DriveSpec ebox;
  ebox.unit = 1;
  nas.AddDrive(ebox);  // sdc in bay 3 of expansion unit 1
  // Both start at 9, a value the lookup does not give, so the 0 and 2 checked below prove that the
  // call wrote them.
  unsigned int unit = 9, slot = 9;
  EXPECT_EQ(Disk::GetDiskLocation("/dev/sdb5", unit, slot), "0-2");
  EXPECT_EQ(unit, 0u);
  EXPECT_EQ(slot, 2u);
  EXPECT_EQ(Disk::GetDiskLocation("/dev/sdc"), "1-3");
  EXPECT_EQ(Disk::GetDiskLocation(nullptr), "");
  // A null path gives an empty text without a log line. This check has to precede the sdz lookup,
  // which gives the same empty text but does log.
  EXPECT_TRUE(nas.Logs().empty());
  EXPECT_EQ(Disk::GetDiskLocation("/dev/sdz"), "");
  EXPECT_TRUE(nas.LogContains("disk_lib/location.cpp:"));
  EXPECT_TRUE(nas.LogContains("Fail to get disk info, errno=0x"));
  // The lookups above may already have been counted; clearing the counts makes the failure set for
  // call 1 hit the sda lookup.
  zelo::sim::ResetCallCounts();
  nas.FailCall("DiskGetLocation", 1, 0x0500);
  EXPECT_EQ(Disk::GetDiskLocation("/dev/sda"), "");
  EXPECT_TRUE(nas.LogContains("Fail to get the disk location, errno=0x500"));
}

TEST(DiskProtocolName, DependsOnSasSupport) {
  SimNas nas;
  struct Case {
    int code;
    const char* withSas;
    const char* without;
  };
  // Without SAS support each code here but 3 reads as SATA, 0 and 4 included; with it, those two
  // give an empty text.
  for (const Case& c : {Case{1, "SATA", "SATA"}, Case{2, "SAS", "SATA"}, Case{3, "NVMe", "NVMe"}, Case{4, "", "SATA"},
                        Case{0, "", "SATA"}}) {
    const auto code = static_cast<_scsi_disk_scsi_protocol_type>(c.code);
    nas.Mutate([](Json::Value& w) { w["support"]["support_sas"] = 0; });
    EXPECT_EQ(Disk::GetDriveProtocolTypeStr(code), c.without) << c.code;
    nas.Mutate([](Json::Value& w) { w["support"]["support_sas"] = 1; });
    EXPECT_EQ(Disk::GetDriveProtocolTypeStr(code), c.withSas) << c.code;
  }
}
