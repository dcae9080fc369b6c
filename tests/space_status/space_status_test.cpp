// Status summaries: a space's own status and the worst of the spaces around it, through the
// simulated NAS, and the cache status priorities of the exported functions.
#include "space_status/space_status.h"

#include <gtest/gtest.h>

#include <string>

#include "flashcache_lib/status_exports.h"
#include "support/sim_nas.h"
#include "zelo/clock.h"
#include "zelo/flashcache.h"
#include "zelo/sim_states.h"

using namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus;
using ZELO::QMX::STORAGE_MANAGER::ZELOIsVolumeAbnormalUnableCreateCache;
using zelo::test::BuiltSpace;
using zelo::test::PlatformSpace;
using zelo::test::SimNas;

// C linkage keeps the name unmangled so that it links with a C definition. The linker does not
// compare parameter types, so this declaration has to be kept in step with that definition by
// hand.
extern "C" int CacheStatusPrioritiesFromC(struct _space_info_* cache, const char* ssdUuid, unsigned int* out);

namespace {

// The texts and the progress are copies, so they stay valid after the record they were read from
// is released at the end of Show.
struct Shown {
  std::string summary, status, detail;
  Json::Value progress;
};

// What the listing shows of the space; the mapping cache's window is let pass first, so the
// answer follows the world as it is now.
Shown Show(const std::string& path, bool asVolume = false) {
  zelo::Sleep(6);
  // The record is fetched after the wait and anew for every call, so a change made between two
  // calls of Show is seen by the second.
  auto record = PlatformSpace(path);
  Json::Value out;
  DumpSpaceStatus(record.get(), asVolume, out);
  // A member the dump left out reads as null, and jsoncpp turns null into an empty text. A missing
  // field thus shows up as a failed comparison and not as an exception.
  return {out["status"]["summary_status"].asString(), out["status"]["status"].asString(),
          out["status"]["detail"].asString(), out["progress"]};
}

}  // namespace

TEST(PoolSummary, EachStateOfThePoolShowsItsStatusAndProgress) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  Shown s = Show(pool.path);
  EXPECT_EQ(s.summary, "normal");
  EXPECT_EQ(s.status, "pool_normal");
  EXPECT_EQ(s.progress["step"].asString(), "none");

  // RAID 5 survives the loss of one drive, so the first failure only degrades the pool, while a
  // second one is beyond its redundancy and crashes it.
  nas.FailMembers(pool.path, 1);
  s = Show(pool.path);
  EXPECT_EQ(s.status, "degrade");
  EXPECT_EQ(s.summary, "degrade");
  nas.FailMembers(pool.path, 2);
  s = Show(pool.path);
  EXPECT_EQ(s.status, "pool_crashed");
  EXPECT_EQ(s.summary, "crashed");
}

TEST(PoolSummary, AnExpandingPoolShowsTheTaskAndItsProgressAndSoDoItsVolumes) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // Only the task and the step counts are set here. The 25.00 expected below comes from the
  // simulated build's own defaults, so changing those changes this test.
  zelo::sim::BuildSpec spec;
  spec.task = SPACE_TASK_EXPAND_BY_DISK;
  spec.finishedSteps = 1;
  spec.totalSteps = 3;
  ASSERT_TRUE(zelo::sim::BeginBuild(pool.path, spec));
  Shown s = Show(pool.path);
  EXPECT_EQ(s.status, "expanding");
  EXPECT_EQ(s.summary, "expanding");
  EXPECT_EQ(s.progress["step"].asString(), "waiting");
  EXPECT_EQ(s.progress["percent"].asString(), "25.00");
  EXPECT_EQ(s.progress["cur_step"].asUInt(), 1u);
  EXPECT_EQ(s.progress["total_step"].asUInt(), 3u);

  // The volume keeps its own status, and only the detail and the progress are taken over from the
  // pool. A caller that reads the status alone will not notice the expansion.
  s = Show(pool.path + "/volume_1", true);
  EXPECT_EQ(s.status, "fs_normal");
  EXPECT_EQ(s.detail, "expanding") << "a normal volume shows the work of its pool";
  EXPECT_EQ(s.progress["percent"].asString(), "25.00");
}

TEST(PoolSummary, TheWorstAbnormalChildIsFoldedInAtAttention) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4, 3);
  // The full volume is the first child, yet a read-only one is reported, so severity decides
  // before order does. The detail takes the child's own name, but the pool's summary goes no
  // further than attention, however bad the child is.
  ASSERT_TRUE(zelo::sim::FillVolume(pool.volumes[0], nas.World()["volumes"][0]["size"].asUInt64()));
  ASSERT_TRUE(zelo::sim::SetVolumeReadOnly(pool.volumes[1]));
  ASSERT_TRUE(zelo::sim::SetVolumeReadOnly(pool.volumes[2]));
  Shown s = Show(pool.path);
  EXPECT_EQ(s.status, "pool_normal");
  EXPECT_EQ(s.detail, "fs_read_only") << "the worst child, the first of equal ones";
  EXPECT_EQ(s.summary, "attention");

  nas.FailMembers(pool.path, 1);
  s = Show(pool.path);
  EXPECT_EQ(s.detail, "degrade") << "a degraded pool folds nothing in";
  EXPECT_EQ(s.summary, "degrade");
}

TEST(PoolSummary, AMissingWriteCacheOfAVolumeIsFoldedIntoItsPool) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  BuiltSpace cache = nas.AddSsdCache(2);
  nas.AttachSsdCache(cache, pool.volumes[0], FLASHCACHE_MODE_WRITE_BACK);
  // This check comes before the drives are pulled, so that the change seen afterwards can only be
  // due to the missing cache and not to attaching it.
  EXPECT_EQ(Show(pool.path).detail, "pool_normal");
  nas.PullDrives(cache);
  const Shown s = Show(pool.path);
  EXPECT_EQ(s.status, "pool_normal");
  EXPECT_NE(s.detail, "pool_normal") << "a pool whose volume lost its write cache never reads normal";
  EXPECT_EQ(s.summary, "attention");
}

TEST(SummarySources, SourcesWithoutAUsableSpaceShowTheirMarkers) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // A status source can be built without a usable space. The constructor does not fail but logs
  // the reason, and the object then answers with its "bug" marker, so callers have to look at the
  // texts to notice. A volume handed to PoolStatus is treated the same way.
  PoolStatus none(nullptr);
  EXPECT_EQ(none.ToJsonSpaceStatus()["summary_status"].asString(), "bug");
  EXPECT_TRUE(nas.LogContains("no space info"));
  auto volume = PlatformSpace(pool.path + "/volume_1");
  PoolStatus wrong(volume.get());
  EXPECT_TRUE(nas.LogContains("invalid space type [1] of [" + pool.path + "/volume_1]"));
  EXPECT_EQ(wrong.ToJsonSpaceStatus()["detail"].asString(), "bug");
  EXPECT_EQ(CacheStatus().ToJsonSpaceStatus()["status"].asString(), "cache_bug");
  CacheStatus kept("key");
  EXPECT_EQ(CacheStatus::ConstructBySSDUUID("no-such-ssd", kept), -1);
}

TEST(SummarySources, StatusAndProgressOfOneObjectComeFromOneComputation) {
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5);
  auto record = PlatformSpace(pool.path);
  PoolStatus source(record.get());
  // This first question fixes the object's answer. The expansion begun afterwards does not show in
  // its progress even once the mapping cache's window has passed, so status and progress always
  // agree with each other. Seeing the newer state takes a new PoolStatus, as at the end of the
  // test.
  EXPECT_EQ(source.ToJsonSpaceStatus()["status"].asString(), "pool_normal");
  zelo::sim::BuildSpec spec;
  ASSERT_TRUE(zelo::sim::BeginBuild(pool.path, spec));
  zelo::Sleep(6);
  EXPECT_EQ(source.ToJsonSpaceProgress()["step"].asString(), "none") << "the summary of the first call";
  auto fresh = PlatformSpace(pool.path);
  EXPECT_EQ(PoolStatus(fresh.get()).ToJsonSpaceStatus()["status"].asString(), "expanding");
}

TEST(CacheStatusPriority, TheCachesOwnStatusRanksAndTellsDanger) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  BuiltSpace cache = nas.AddSsdCache(2);
  nas.AttachSsdCache(cache, pool.volumes[0], FLASHCACHE_MODE_WRITE_BACK);
  auto record = PlatformSpace(cache.path);
  // 77 is neither a priority nor a flag expected here, so it shows whether a call wrote its
  // outputs: success overwrites it with 0, and the failing calls further down have to leave it.
  unsigned int priority = 77, danger = 77;
  ASSERT_EQ(ZELOStgFlashcacheOriginStatusPriorityGet(record.get(), &priority, &danger), 0);
  EXPECT_EQ(priority, 0u);
  EXPECT_EQ(danger, 0u);
  nas.FailMembers(cache.path, 2);
  ASSERT_TRUE(zelo::sim::SetCacheMode(cache.path, FLASHCACHE_MODE_CRASH));  // its writes failed
  // The wait lets the cached mapping expire, and only then is the record read again. In the other
  // order the priority could still be that of the healthy cache.
  zelo::Sleep(6);
  record = PlatformSpace(cache.path);
  // The function takes a writable char pointer, so it is given a local copy, and the unknown name
  // below is an array and not a string literal.
  std::string uuid = cache.uuid;
  ASSERT_EQ(ZELOStgFlashcacheOriginStatusPriorityGetBySSDUUID(uuid.data(), &priority, &danger), 0);
  EXPECT_EQ(priority, 3002u) << "cache_rw_unsafe_crashed_ro: a write cache crashed in its crash mode";
  EXPECT_EQ(danger, 1u);

  priority = danger = 77;
  char unknown[] = "no-such-ssd";
  EXPECT_EQ(ZELOStgFlashcacheOriginStatusPriorityGetBySSDUUID(unknown, &priority, &danger), -1);
  EXPECT_EQ(ZELOStgFlashcacheOriginStatusPriorityGet(nullptr, &priority, &danger), -1);
  EXPECT_EQ(priority, 77u);
  EXPECT_TRUE(nas.LogContains("bad parameters"));

  unsigned int fromC[4] = {};
  EXPECT_EQ(CacheStatusPrioritiesFromC(record.get(), uuid.c_str(), fromC), 0);
  EXPECT_EQ(fromC[3], 1u) << "the same answer through a C caller";
}

TEST(CacheStatusPriority, AVolumeOnADegradedPoolMayNotGetACache) {
  SimNas nas;
  BuiltSpace pool = nas.AddHybridPool(4);
  // The record is read once and kept for the whole test. The answers still go from 0 to 1 and back
  // to 0, so the check looks up the current state and does not rely on what the record held. 0
  // means a cache may be created, 1 that it may not, and -1 is a bad argument.
  auto volume = PlatformSpace(pool.path + "/volume_1");
  EXPECT_EQ(ZELOIsVolumeAbnormalUnableCreateCache(volume.get()), 0);
  nas.FailMembers(pool.path, 1);
  zelo::Sleep(6);
  EXPECT_EQ(ZELOIsVolumeAbnormalUnableCreateCache(volume.get()), 1);
  nas.Mutate([](Json::Value& w) {
    w["unit"]["ha"]["running"] = true;
    w["unit"]["ha"]["active"] = false;
  });
  zelo::Sleep(6);
  EXPECT_EQ(ZELOIsVolumeAbnormalUnableCreateCache(volume.get()), 0) << "the passive node judges incompatible drives only";
  EXPECT_EQ(ZELOIsVolumeAbnormalUnableCreateCache(nullptr), -1);
}
