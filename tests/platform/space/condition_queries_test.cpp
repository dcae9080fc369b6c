// What the stand-in answers the status engine about a space: the compatibility of its drives,
// the read-modify-write check of its arrays, a hybrid-RAID space that only looks normal, and
// the devices a space's data goes through.
#include <gtest/gtest.h>

#include <string>

#include "support/sim_nas.h"
#include "zelo/raid.h"
#include "zelo/space_condition.h"
#include "zelo/storage_core.h"

using zelo::test::PlatformSpace;

TEST(SpaceDiskCompatible, WorstDriveOfTheSpaceDecides) {
  zelo::test::SimNas nas;
  const auto pool = nas.AddRaidPool(4, RAID_TYPE_5);
  // Takes a new record on each use, so every check sees the latest change to the drives.
  const auto record = [&] { return PlatformSpace(pool.path); };
  EXPECT_EQ(ZELOSpacePoolDiskCompatibleGet(record().get()), 0);
  nas.Mutate([](Json::Value& w) { w["drives"][1]["compatibility"] = "unverified"; });
  EXPECT_EQ(ZELOSpacePoolDiskCompatibleGet(record().get()), 1);
  // The second drive is still unverified, which alone gave 1. The incompatible one is worse and
  // raises the answer to 2; once it is pulled, the answer falls back to 1.
  nas.Mutate([](Json::Value& w) { w["drives"][3]["compatibility"] = "incompatible"; });
  EXPECT_EQ(ZELOSpaceDiskCompatibleGet(record().get()), 2);
  // A pulled drive is no longer the space's.
  nas.PullDrive(pool.drives[3]);
  EXPECT_EQ(ZELOSpaceDiskCompatibleGet(record().get()), 1);
  nas.Mutate([](Json::Value& w) { w["unit"]["compatibility_collecting"] = true; });
  EXPECT_EQ(ZELOSpaceDiskCompatibleGet(record().get()), -1) << "the unit cannot tell yet";
  EXPECT_EQ(ZELOSpaceDiskCompatibleGet(nullptr), -1);
}

TEST(RAIDNeedRMWCheck, MisalignedParityArraysNotWritingByReadModifyWrite) {
  zelo::test::SimNas nas;
  const auto raid5 = nas.AddRaidPool(4, RAID_TYPE_5);
  const auto raid1 = nas.AddRaidPool(2, RAID_TYPE_1);
  // Every array of both pools is marked misaligned, so the different answers come from the RAID
  // level.
  nas.Mutate([](Json::Value& w) {
    for (Json::Value& a : w["arrays"]) a["misaligned_64k"] = 1;
  });
  EXPECT_EQ(RAIDNeedRMWCheck(PlatformSpace(raid5.path)->raid_list), 1);
  EXPECT_EQ(RAIDNeedRMWCheck(PlatformSpace(raid1.path)->raid_list), 0) << "a mirror has no parity to rewrite";
  // Enabling read-modify-write returns 1 on success. The array stays misaligned, but the check no
  // longer asks for anything.
  ASSERT_EQ(RAIDEnableRMW(("/dev/" + raid5.arrays[0]).c_str(), 1), 1);
  EXPECT_EQ(RAIDNeedRMWCheck(PlatformSpace(raid5.path)->raid_list), 0);
  EXPECT_EQ(RAIDNeedRMWCheck(nullptr), -1);
}

TEST(ZQVFakeNormal, AHybridSpaceMissingAnArrayOfItsVolumeGroup) {
  zelo::test::SimNas nas;
  const auto pool = nas.AddHybridPool(4);
  // Starting at 9 shows that the call really writes the 0 checked below.
  int reserved = 9;
  EXPECT_EQ(ZELOStgCoreSpaceIsZQVFakeNoraml(PlatformSpace(pool.path).get(), &reserved), 0);
  EXPECT_EQ(reserved, 0);
  // Raising the count to 2 makes the volume group expect an array the space does not have. Spaces
  // without a volume group are skipped, since assigning to the field would create one.
  nas.Mutate([](Json::Value& w) {
    for (Json::Value& s : w["spaces"]) {
      if (s.isMember("vg")) s["vg"]["pv_count"] = 2;
    }
  });
  EXPECT_EQ(ZELOStgCoreSpaceIsZQVFakeNoraml(PlatformSpace(pool.path).get(), &reserved), 1);
  const auto raid = nas.AddRaidPool(4, RAID_TYPE_5);
  EXPECT_EQ(ZELOStgCoreSpaceIsZQVFakeNoraml(PlatformSpace(raid.path).get(), &reserved), 0);
}

TEST(VSpacePathInfo, DeviceAndTheDeviceBeneath) {
  zelo::test::SimNas nas;
  const auto pool = nas.AddRaidPool(4, RAID_TYPE_5);
  char top[1024], under[1024];
  const auto volume = PlatformSpace(pool.path + "/volume_1");
  ASSERT_EQ(ZELOVSpacePathInfoGet(volume.get(), 1, top, sizeof(top), under, sizeof(under)), 0);
  EXPECT_EQ(std::string(under), pool.path + "/volume_1");
  // With the second argument 0 instead of 1, the same volume and buffers give an error.
  EXPECT_EQ(ZELOVSpacePathInfoGet(volume.get(), 0, top, sizeof(top), under, sizeof(under)), -1);
  // Four bytes hold three characters and the terminator. The path is cut to "/de" and the call
  // still reports success, so a caller cannot tell from the result that it was shortened.
  char tiny[4];
  ASSERT_EQ(ZELOVSpacePathInfoGet(volume.get(), 1, top, sizeof(top), tiny, sizeof(tiny)), 0);
  EXPECT_EQ(std::string(tiny), "/de") << "cut to its buffer";
}
