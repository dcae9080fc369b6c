// The stand-in's clean-up calls of a deletion look at what they are given and change the world:
// SSD-cache configurations, the pool-compatible mark of a basic space, data-scrubbing sections
// and schedule, and the stripe-cache settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/sim_nas.h"
#include "zelo/flashcache.h"
#include "zelo/qlibc.h"
#include "zelo/space.h"
#include "zelo/volume_delete.h"

using zelo::test::BuiltSpace;
using zelo::test::SimNas;

namespace {

constexpr const char* kScrubbing = "/usr/zelo/etc/data_scrubbing.conf";

// Names the configuration by the cache's uuid alone; the rest of the request stays zero. Gives the
// platform's own result, 0 or -1.
int DeleteCacheConfig(const std::string& uuid) {
  FlashCacheConfigDeleteReq request{};
  request.kind = FLASHCACHE_QUERY_BY_CACHE_UUID;
  std::snprintf(request.uuid, sizeof(request.uuid), "%s", uuid.c_str());
  return ZELOFlashCacheConfigDelete(&request);
}

}  // namespace

TEST(SimCleanup, ConfigurationOfALiveAttachedCacheIsNotDeleted) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  BuiltSpace cache = nas.AddSsdCache(1);
  nas.AttachSsdCache(cache, pool.volumes[0], 1);
  EXPECT_EQ(DeleteCacheConfig(cache.uuid), -1);
  EXPECT_EQ(QLIBCErrGet(), QLIBC_ERR_BAD_PARAMETERS);
  // A refusal must leave nothing behind: the configuration is still in the world and no deletion
  // was logged.
  EXPECT_EQ(nas.World()["caches"].size(), 1u);
  EXPECT_TRUE(nas.Events("flashcache_config_delete").empty());

  // With the drives of both sides pulled, neither space is present any more, and the same request
  // that was refused above now succeeds.
  nas.PullDrives(pool);
  nas.PullDrives(cache);  // the cache and the pool it served are gone
  EXPECT_EQ(DeleteCacheConfig(cache.uuid), 0);
  EXPECT_TRUE(nas.World()["caches"].empty());
}

TEST(SimCleanup, PoolCompatibleMarkGoesOnlyFromAPresentBasicSpace) {
  SimNas nas;
  BuiltSpace basic = nas.AddBasicSpace();
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  Json::Value mark;
  mark["disk_compatible"] = true;
  // Both spaces get the mark, so the last check can tell a removal aimed at one space from one
  // that clears every mark.
  nas.SetSpace(basic.path, mark);
  nas.SetSpace(pool.path, mark);
  // Only the path is filled in, so whether the space exists and is a basic one has to be looked up
  // in the world. The same struct is reused for all three paths.
  _space_info_ space{};
  std::snprintf(space.space_path, sizeof(space.space_path), "%s", pool.path.c_str());
  EXPECT_EQ(ZELOSpacePoolDiskCompatibleRemove(&space), -1) << "no basic space";
  std::snprintf(space.space_path, sizeof(space.space_path), "/dev/vg99");
  EXPECT_EQ(ZELOSpacePoolDiskCompatibleRemove(&space), -1) << "no space at all";
  std::snprintf(space.space_path, sizeof(space.space_path), "%s", basic.path.c_str());
  EXPECT_EQ(ZELOSpacePoolDiskCompatibleRemove(&space), 0);
  // Checked in both directions: the basic space has lost its mark, and the pool, whose removal was
  // refused, still has it.
  const Json::Value world = nas.World();
  for (const Json::Value& s : world["spaces"])
    EXPECT_EQ(s.isMember("disk_compatible"), s["path"].asString() == pool.path) << s["path"];
}

TEST(SimCleanup, ScrubbingSectionsOfGoneSpacesGoAndNoOther) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1);
  // Sections are named by the last part of the device path, so /dev/vg1 becomes vg1.
  const std::string live = pool.path.substr(pool.path.rfind('/') + 1);
  // One section belongs to a present space and three to gone ones. Of those three, only vg9 has a
  // schedule, which is what the later sync call goes by.
  nas.WriteFile(kScrubbing, "[" + live + "]\nscheduled=1\n[volume7]\nscrubbingstatus=0\n[vg9]\nscheduled=1\n[vg8]\nx=1\n");
  // None of these can be a section name: an empty one, path parts, and characters that have a
  // meaning in the file's own syntax.
  for (const char* name : {"", "../etc", "a/b", "[x]", "a=b"}) EXPECT_EQ(ZELOSpaceDataScrubbingRemoveSection(name), -1) << name;
  EXPECT_EQ(ZELOSpaceDataScrubbingRemoveSection(nullptr), -1);
  EXPECT_EQ(ZELOSpaceDataScrubbingRemoveSection(live.c_str()), -1) << "the section of a present space";
  EXPECT_EQ(ZELOSpaceDataScrubbingRemoveSection("volume7"), 0);
  // The whole text is compared, so the remaining sections have to keep their order and their
  // lines.
  EXPECT_EQ(nas.ReadFile(kScrubbing), "[" + live + "]\nscheduled=1\n[vg9]\nscheduled=1\n[vg8]\nx=1\n");

  // The sync drops a section only if its space is gone and it is scheduled. vg9 meets both; the
  // live pool is scheduled but present, and vg8 is gone but has no schedule.
  EXPECT_EQ(ZELOSpaceDataScrubbingScheduleSyncAfterRemoveVolume(), 0);
  EXPECT_EQ(nas.ReadFile(kScrubbing), "[" + live + "]\nscheduled=1\n[vg8]\nx=1\n") << "only the gone space's schedule";
}

TEST(SimCleanup, StripeCacheTuneFollowsTheParityArraysThatAreThere) {
  SimNas nas;
  BuiltSpace parity = nas.AddRaidPool(3, RAID_TYPE_5);
  BuiltSpace mirror = nas.AddRaidPool(2, RAID_TYPE_1);
  // The settings start out wrong in two ways: an entry for an array that does not exist, and one
  // for a mirror, which has no parity. The RAID 5 array is given no entry here.
  nas.Mutate([&](Json::Value& w) {
    w["settings"]["stripe_cache"]["md99"] = 8192;  // an array that is gone
    w["settings"]["stripe_cache"][mirror.arrays[0]] = 1024;
  });
  EXPECT_EQ(ZELORAIDStripeCacheTune(), 0);
  // An explicit JSON object, compared as a whole: the tuning must add the parity array's entry and
  // also drop the other two.
  Json::Value expected(Json::objectValue);
  expected[parity.arrays[0]] = 4096;
  EXPECT_EQ(nas.World()["settings"]["stripe_cache"], expected);

  // Without RAID support on the unit the call fails instead of reporting that there was nothing to
  // tune.
  nas.Mutate([](Json::Value& w) { w["support"]["support_raid"] = 0; });
  EXPECT_EQ(ZELORAIDStripeCacheTune(), -1);
}
