// What the stand-in answers the suggestions about a space: how many drives a hybrid-RAID space
// may lose, how many of an SSD cache's drives count before it flushes, the text replacement the
// advice is worded with, and the check and scrubbing advice with and without reasons agreeing.
#include <gtest/gtest.h>

#include <string>

#include "support/sim_nas.h"
#include "zelo/qlibc.h"
#include "zelo/raid.h"
#include "zelo/space.h"
#include "zelo/volume_condition.h"
#include "zelo/volume_health.h"

using zelo::test::PlatformSpace;
using zelo::test::PoolSpec;
using zelo::test::SimNas;

TEST(SpaceZQVDiskProtect, TheLeastToleranceOfTheSpacesArrays) {
  struct Case {
    _space_dev_type_ devType;
    _tag_raid_type_ level;
    int drives, expected;
  } cases[] = {
      {SPACE_DEV_ZQV, RAID_TYPE_5, 4, 1},  {SPACE_DEV_ZQV, RAID_TYPE_6, 5, 2}, {SPACE_DEV_ZQV, RAID_TYPE_1, 2, 1},
      {SPACE_DEV_ZQV, RAID_TYPE_1, 1, 0},  {SPACE_DEV_ZQV, RAID_TYPE_0, 2, 0},
      {SPACE_DEV_RAID, RAID_TYPE_5, 4, -1},  // not hybrid RAID
  };
  // Each case gets a unit of its own, so the pool under test is the only one in that world. A
  // mirror tolerates the loss of one drive when it has two, and of none when it has one.
  for (const Case& c : cases) {
    SimNas nas;
    PoolSpec spec;
    spec.drives = c.drives;
    spec.devType = c.devType;
    spec.level = c.level;
    const auto pool = nas.AddPool(spec);
    EXPECT_EQ(ZELOSpaceZQVDiskProtectGet(PlatformSpace(pool.path).get()), c.expected) << c.level << " " << c.drives;
  }
  SimNas nas;
  const auto pool = nas.AddHybridPool(5);
  const auto record = PlatformSpace(pool.path);
  // The level changes after the record was taken. Only a lookup in the world can give 2, the
  // tolerance of RAID 6.
  nas.Mutate([](Json::Value& w) { w["arrays"][0]["level"] = RAID_TYPE_6; });
  EXPECT_EQ(ZELOSpaceZQVDiskProtectGet(record.get()), 2) << "read from the world, not from the record";
  // With no spaces left, the record itself is still valid but its space cannot be found, which
  // gives a different error from a null record.
  nas.Mutate([](Json::Value& w) { w["spaces"] = Json::Value(Json::arrayValue); });
  EXPECT_EQ(ZELOSpaceZQVDiskProtectGet(record.get()), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_NOT_FOUND);
  EXPECT_EQ(ZELOSpaceZQVDiskProtectGet(nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
}

TEST(RAIDParityDiskCount, RedundantMembersUpToTheFlushSetting) {
  SimNas nas;
  struct Case {
    int level, members;
    unsigned int maxDegradeFlush;
    int expected;
  } cases[] = {
      {RAID_TYPE_1, 2, 4, 1}, {RAID_TYPE_1, 4, 4, 3}, {RAID_TYPE_1, 4, 2, 2}, {RAID_TYPE_5, 4, 4, 1},
      {RAID_TYPE_6, 6, 4, 2}, {RAID_TYPE_6, 6, 1, 1}, {RAID_TYPE_0, 2, 4, 0}, {RAID_TYPE_10, 4, 4, 1},
      {RAID_TYPE_5, 0, 4, -1}, {3, 2, 4, -1},  // no member; two level bits at once
  };
  // The count is the smaller of the level's redundancy and the flush setting. A four-way mirror
  // has three redundant members, so a setting of 4 gives 3 and a setting of 2 gives 2. RAID 6 with
  // a setting of 1 gives 1.
  for (const Case& c : cases)
    EXPECT_EQ(RAIDParityDiskCount(c.level, c.members, c.maxDegradeFlush), c.expected) << c.level << " " << c.members;
}

TEST(QLIBCStrReplace, EveryOccurrenceCutToTheBuffer) {
  SimNas nas;
  // Sixteen bytes hold at most 15 characters and the terminator, which is what the cut below
  // depends on.
  char out[16] = {};
  EXPECT_EQ(QLIBCStrReplace("{0} and {0}", "{0}", "4 GB", out, sizeof(out)), 13);
  EXPECT_STREQ(out, "4 GB and 4 GB");
  EXPECT_EQ(QLIBCStrReplace("{0}", "{0}", "{0}{0}", out, sizeof(out)), 6) << "the replacement is not replaced again";
  EXPECT_STREQ(out, "{0}{0}");
  // The text before the mark takes 12 characters, leaving room for 3 of the replacement, "tha".
  // The result is the 15 characters written, not the 29 the full text would need.
  EXPECT_EQ(QLIBCStrReplace("a long text {0}", "{0}", "that does not fit", out, sizeof(out)), 15);
  EXPECT_STREQ(out, "a long text tha");
  // An empty search text, a buffer of size zero and a null source are each refused with -1.
  EXPECT_EQ(QLIBCStrReplace("x", "", "y", out, sizeof(out)), -1);
  EXPECT_EQ(QLIBCStrReplace("x", "{0}", "y", out, 0), -1);
  EXPECT_EQ(QLIBCStrReplace(nullptr, "{0}", "y", out, sizeof(out)), -1);
}

TEST(VolumeSuggestFsckAndScrubbing, TheAdviceAgreesWithItsReasons) {
  SimNas nas;
  const auto pool = nas.AddRaidPool(4, RAID_TYPE_5);
  const std::string device = pool.path + "/volume_1";
  // Asks for both kinds of advice with and without reasons, checks that the two forms agree, and
  // returns the pair of check and scrubbing flags. The record is taken anew on each call, so the
  // changes made between calls are seen. The reason values are received but not compared.
  auto advised = [&] {
    int fsck = 0, scrub = 0, withReason = 0, a = 0, b = 0, c = 0, scrubWithReason = 0;
    const auto record = PlatformSpace(device);
    EXPECT_EQ(ZELOVolumeIsSuggestFsck(device.c_str(), &fsck), 0);
    EXPECT_EQ(ZELOVolumeIsSuggestFsckWithReason(device.c_str(), &withReason, &a, &b, &c), 0);
    EXPECT_EQ(ZELOVolumeIsSuggestScrubbing(record.get(), &scrub), 0);
    EXPECT_EQ(ZELOVolumeIsSuggestScrubbingWithReason(record.get(), &scrubWithReason, &a, &b, &c), 0);
    EXPECT_EQ(fsck, withReason);
    EXPECT_EQ(scrub, scrubWithReason);
    return std::pair{fsck, scrub};
  };
  EXPECT_EQ(advised(), std::pair(0, 0));
  // A bad block on the volume leads to advice for a file system check only.
  nas.Mutate([](Json::Value& w) { w["volumes"][0]["bad_blocks"] = 1; });
  EXPECT_EQ(advised(), std::pair(1, 0));
  // A power failure on one drive adds the scrubbing advice. The bad block is still there, so the
  // check stays advised as well.
  nas.Mutate([](Json::Value& w) { w["drives"][0]["power_failures"] = 1; });
  EXPECT_EQ(advised(), std::pair(1, 1));
}
