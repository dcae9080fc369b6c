// The advice about the SSD cache of a volume or LUN, on the simulated NAS: which of the three
// replace-a-drive keys fits a cache, the plural forms by the count of drives, the fallbacks of
// a missing or crashed cache, and the volume and LUN forms with their arguments, the cache id
// and the UI id of the volume or LUN.
#include "space_status/cache_getters.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "missing_space/missing_space.h"
#include "space_status/suggestion_world.h"

using namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition;
using zelo::test::BuiltSpace;
using zelo::test::PlatformSpace;
using zelo::test::SimNas;

namespace {

// The device path under which the volume's platform record is looked up; the cache is attached by
// the mount path "/volume1" instead.
constexpr const char* kVolume = "/dev/vg1/volume_1";

// The order is fixed: the cache id first, then the UI id, both as strings. A volume with cache 3
// gives "3" and "1"; a LUN gives an empty cache id and its own number.
Json::Value Args(const std::string& cacheId, const std::string& uiId) {
  Json::Value args(Json::arrayValue);
  args.append(cacheId);
  args.append(uiId);
  return args;
}

// A pool of the given drives with "/volume1" served by an SSD cache numbered 3 in the mode, and
// an iSCSI LUN on the pool.
struct CachedNas {
  // RAID 5 needs at least three drives, so a pool of one drive is made as RAID 1. The cache is
  // attached and numbered before a test changes anything; the number 3 then shows up as the first
  // argument of the volume's advice.
  CachedNas(int mode, int ssds, _tag_raid_type_ level, int poolDrives = 4) {
    pool = nas.AddRaidPool(poolDrives, poolDrives == 1 ? RAID_TYPE_1 : RAID_TYPE_5);
    cache = nas.AddSsdCache(ssds, level);
    nas.AttachSsdCache(cache, "/volume1", mode);
    Json::Value number;
    number["cache_id"] = 3;
    nas.SetSpace(cache.path, number);
    lun = nas.AddIscsiLun(pool);
  }
  void ChangeConfig(const std::function<void(Json::Value& config)>& change) {
    nas.Mutate([&](Json::Value& w) { change(w["caches"][0]); });
  }
  void ChangeCacheArray(const std::function<void(Json::Value& array)>& change) {
    nas.Mutate([&](Json::Value& w) {
      for (Json::Value& a : w["arrays"]) {
        if (a["name"].asString() == cache.arrays[0]) change(a);
      }
    });
  }
  // The getter's advice for the volume and, through the LUN overload, for the LUN, both judged
  // with the volume's cache.
  std::pair<Json::Value, Json::Value> Advice(const SugGetter& getter) const {
    const auto poolRecord = PlatformSpace(pool.path);
    const auto volumeRecord = PlatformSpace(kVolume);
    const auto lunRecord = PlatformSpace(lun);
    const PoolCondition poolCondition(poolRecord.get());
    const CacheCondition cacheCondition(volumeRecord->uuid);
    return {getter.GetSuggestion(poolCondition, cacheCondition, VolumeCondition(volumeRecord.get())).ToJson(),
            getter.GetSuggestion(poolCondition, cacheCondition, BlkLunCondition(lunRecord.get())).ToJson()};
  }
  // Takes what follows the last underscore of the LUN's path, which is the UI id that the advice
  // carries.
  std::string LunId() const { return lun.substr(lun.rfind('_') + 1); }
  SimNas nas;
  BuiltSpace pool, cache;
  std::string lun;
};

}  // namespace

TEST(CacheGetters, AReplaceAdviceFitsTheCachesArrayAndFlushSetting) {
  struct Case {
    const char* what;
    int mode, ssds;
    _tag_raid_type_ level;
    int degradeFlush;
    const char* incompatible;  // the volume form of SugCacheIncompatible's key
  };
  // The array is looked at first: RAID 0 has no drive to spare, so the cache must be removed
  // whatever its settings. A read-only cache needs no flush. For a read-write one a setting of 2
  // is too late on three mirrored SSDs, which can lose two, but makes no difference on two SSDs,
  // where losing one already leaves the last.
  const std::vector<Case> cases = {
      {"RAID 0, whatever its configuration", FLASHCACHE_MODE_WRITE_AROUND, 2, RAID_TYPE_0, 1,
       "cache_contains_incompatible_drive_remove_cache_suggestion"},
      {"read-only RAID 1", FLASHCACHE_MODE_WRITE_AROUND, 2, RAID_TYPE_1, 0,
       "cache_contains_incompatible_drive_without_apm_suggestion"},
      {"read-write, flushing at the first lost drive", FLASHCACHE_MODE_WRITE_BACK, 3, RAID_TYPE_1, 0,
       "cache_contains_incompatible_drive_with_apm_suggestion"},
      {"read-write RAID 1 of 2, which has one drive to lose", FLASHCACHE_MODE_WRITE_BACK, 2, RAID_TYPE_1, 2,
       "cache_contains_incompatible_drive_with_apm_suggestion"},
      {"read-write RAID 1 of 3 flushing after two lost drives", FLASHCACHE_MODE_WRITE_BACK, 3, RAID_TYPE_1, 2,
       "cache_contains_incompatible_drive_without_apm_suggestion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CachedNas unit(c.mode, c.ssds, c.level);
    unit.ChangeConfig([&](Json::Value& config) { config["degrade_flush"] = c.degradeFlush; });
    const auto [volume, lun] = unit.Advice(SugCacheIncompatible());
    EXPECT_EQ(volume["str"], c.incompatible);
    EXPECT_EQ(volume["section"], "volume");
    EXPECT_EQ(volume["arg"], Args("3", "1"));
    EXPECT_EQ(lun["str"], std::string("lun_") + c.incompatible);
    EXPECT_EQ(lun["arg"], Args("", unit.LunId())) << "the LUN has no cache of its own";
    std::string unverified = c.incompatible;
    // The 12 is the length of "incompatible". The keys of both getters differ only in this word,
    // so one column of the table checks them both.
    unverified.replace(unverified.find("incompatible"), 12, "unverified");
    EXPECT_EQ(unit.Advice(SugCacheUnverified()).first["str"], unverified);
  }
}

TEST(CacheGetters, UnhealthyCacheDrivesThroughTheListing) {
  struct Case {
    int unhealthy, degradeFlush;
    const char* key;
  } cases[] = {
      {1, 2, "cache_disk_warning_suggestion"},
      {2, 2, "cache_disk_warning_suggestion_multiple"},
      {2, 0, "cache_disk_warning_with_apm_suggestion_multiple"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    CachedNas unit(FLASHCACHE_MODE_WRITE_BACK, 3, RAID_TYPE_1);
    unit.ChangeConfig([&](Json::Value& config) { config["degrade_flush"] = c.degradeFlush; });
    unit.nas.Mutate([&](Json::Value& w) {
      // Marks only the first SSDs up to the wanted number, so the cache has three drives in every
      // case and the plural has to come from the unhealthy ones.
      int marked = 0;
      for (Json::Value& d : w["drives"]) {
        if (d["ssd"].asBool() && marked < c.unhealthy) {
          d["smart"] = "warning";
          ++marked;
        }
      }
    });
    // This goes through the pool's whole listing instead of calling one getter, so it also checks
    // that the unhealthy cache leads to exactly one suggestion.
    const Json::Value suggestions = zelo::test::SuggestionsOf(unit.pool.path);
    ASSERT_EQ(suggestions.size(), 1u) << suggestions;
    EXPECT_EQ(suggestions[0]["str"], c.key);
    EXPECT_EQ(suggestions[0]["arg"], Args("3", "1"));
  }
}

TEST(CacheGetters, AVolumeWithoutACacheConfigurationGetsTheCautiousAdvice) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  const auto poolRecord = PlatformSpace(pool.path);
  const auto volumeRecord = PlatformSpace(kVolume);
  const CacheCondition none(volumeRecord->uuid);
  ASSERT_EQ(none.GetCacheConf(), nullptr);
  const SugCacheUnverified getter;
  // The three keys are given in the order remove, without, with. When there is no configuration to
  // judge by, the last one is chosen, the form that has the cache flushed first.
  EXPECT_EQ(getter.GetCacheReplaceSSDSug(none, {"remove", "without", "with"}), "with");
  const Suggestion advice =
      getter.GetSuggestion(PoolCondition(poolRecord.get()), none, VolumeCondition(volumeRecord.get()));
  EXPECT_EQ(advice.ToJson()["str"], "cache_contains_unverified_drive_with_apm_suggestion");
  EXPECT_FALSE(advice.IsExclusive());
}

TEST(CacheGetters, AMissingOrCrashedReadWriteCache) {
  {
    CachedNas unit(FLASHCACHE_MODE_WRITE_BACK, 2, RAID_TYPE_1);
    // The drives leave before anything was recorded about them, so the advice cannot say which
    // ones are missing and uses the key for that.
    unit.nas.PullDrives(unit.cache);
    const auto [volume, lun] = unit.Advice(SugCacheCrashedOrMissing());
    EXPECT_EQ(volume["str"], "volume_cache_missing_no_missing_drives_record_suggestion") << "the table has no record";
    EXPECT_EQ(lun["str"], "lun_cache_missing_no_missing_drives_record_suggestion");
  }
  {
    CachedNas unit(FLASHCACHE_MODE_WRITE_BACK, 2, RAID_TYPE_1);
    // The first update records the cache while its SSDs are present, the second notices that they
    // are gone. Both are needed: without the first there is no record to compare with, as in the
    // block above.
    ZELO::QMX::STORAGE_MANAGER::MissingSpace::UpdateAll();
    unit.nas.PullDrives(unit.cache);
    ZELO::QMX::STORAGE_MANAGER::MissingSpace::UpdateAll();
    const ZELO::QMX::STORAGE_MANAGER::MissingSpace cacheEntry(unit.cache.uuid);
    ASSERT_TRUE(cacheEntry.IsValid());
    ASSERT_EQ(cacheEntry.GetMissingDriveCount(), 2);
    // The key depends on whether the pool could be assembled again, so the expected one is taken
    // from the pool's own entry. Both keys are plural because two SSDs are missing.
    const bool poolAssembles = ZELO::QMX::STORAGE_MANAGER::MissingSpace(unit.pool.uuid).CanOnlineAssemble();
    EXPECT_EQ(unit.Advice(SugCacheCrashedOrMissing()).first["str"],
              poolAssembles ? "volume_cache_missing_drive_back_partial_suggestion_multiple"
                            : "volume_cache_missing_suggestion_multiple")
        << "both SSDs are gone";
  }
  {
    // The pool's drives leave: the cache no longer has the volume it serves loaded.
    CachedNas unit(FLASHCACHE_MODE_WRITE_BACK, 2, RAID_TYPE_1);
    // The records are fetched while the volume and the LUN are still loaded. Once the pool's
    // drives are out, the advice has to work from these earlier copies.
    const auto poolRecord = PlatformSpace(unit.pool.path);
    const auto volumeRecord = PlatformSpace(kVolume);
    const auto lunRecord = PlatformSpace(unit.lun);
    unit.nas.PullDrives(unit.pool);
    const CacheCondition cache(volumeRecord->uuid);
    ASSERT_EQ(cache.GetCondition(), CACHE_CONDITION_RW_UNSAFE_CRASHED);
    const PoolCondition pool(poolRecord.get());
    const SugCacheCrashedOrMissing getter;
    EXPECT_EQ(getter.GetSuggestion(pool, cache, volumeRecord.get()).ToJson()["str"], "volume_cache_unsafe_crash_desc");
    EXPECT_EQ(getter.GetSuggestion(pool, cache, lunRecord.get()).ToJson()["str"], "lun_cache_unsafe_crash_desc");
    // The child's record decides between the volume and the LUN form of the crash text. Without
    // one, no such choice is made and the key stays as it was set at the start.
    EXPECT_EQ(getter.GetSuggestion(pool, cache, nullptr).ToJson()["str"],
              "lun_cache_crashed_drive_not_enough_suggestion")
        << "without a child, the starting key";
  }
}

TEST(CacheGetters, ACrashedCacheUnderAReadOnlyVolumeOrALun) {
  CachedNas unit(FLASHCACHE_MODE_CRASH, 2, RAID_TYPE_1);
  // The array is marked as crashed while the SSDs stay in place. Together with the crash mode,
  // this gives the volume the advice for a read-only volume and the LUN the text for an unsafe
  // crash.
  unit.ChangeCacheArray([](Json::Value& array) {
    array["status"] = 4;
    array["crashed_reason"] = 2;
  });
  const auto [volume, lun] = unit.Advice(SugCacheError());
  EXPECT_EQ(volume["str"], "cache_crashed_volume_ro_bkp_suggestion") << "md's error left no status flag";
  EXPECT_EQ(lun["str"], "lun_cache_unsafe_crash_desc");
  EXPECT_EQ(volume["arg"], Args("3", "1"));

  const auto poolRecord = PlatformSpace(unit.pool.path);
  const auto volumeRecord = PlatformSpace(kVolume);
  const auto lunRecord = PlatformSpace(unit.lun);
  const PoolCondition pool(poolRecord.get());
  // A condition built from a null key has no cache record, so the getter cannot tell how the cache
  // failed and falls back to the general RAID error, with "lun_" in front for the LUN.
  const CacheCondition noRecord(nullptr);
  EXPECT_EQ(SugCacheError().GetSuggestion(pool, noRecord, VolumeCondition(volumeRecord.get())).ToJson()["str"],
            "cache_raid_error_bkp_suggestion");
  EXPECT_EQ(SugCacheError().GetSuggestion(pool, noRecord, BlkLunCondition(lunRecord.get())).ToJson()["str"],
            "lun_cache_raid_error_bkp_suggestion");
}

TEST(CacheGetters, ASafelyMissingCacheInThePluralForAPoolOfMoreDrives) {
  // The cache has two SSDs in both rounds and loses both, so only the pool's size changes. The
  // singular for one drive and the plural for four show that the pool's drives are counted here,
  // not the missing SSDs.
  for (int poolDrives : {1, 4}) {
    SCOPED_TRACE(poolDrives);
    CachedNas unit(FLASHCACHE_MODE_BYPASS, 2, RAID_TYPE_1, poolDrives);
    unit.nas.PullDrives(unit.cache);
    const auto [volume, lun] = unit.Advice(SugCacheSafeCrashed());
    const std::string plural = poolDrives > 1 ? "_multiple" : "";
    EXPECT_EQ(volume["str"], "cache_rw_safe_missing" + plural);
    EXPECT_EQ(lun["str"], "lun_cache_rw_safe_missing" + plural);
  }
}

TEST(CacheGetters, ADegradedCacheInThePluralFromTwoLostDrives) {
  struct Case {
    int mode, pulled;
    const char* key;
  } cases[] = {
      {FLASHCACHE_MODE_WRITE_BACK, 1, "cache_degraded_desc"},
      {FLASHCACHE_MODE_WRITE_BACK, 2, "cache_degraded_desc_multiple"},
      {FLASHCACHE_MODE_WRITE_AROUND, 2, "cache_degrade_read_only_desc_multiple"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Four mirrored SSDs can lose two and still run, so both counts give a degraded cache and not
    // a crashed one.
    CachedNas unit(c.mode, 4, RAID_TYPE_1);
    for (int i = 0; i < c.pulled; ++i) unit.nas.PullDrive(unit.cache.drives[static_cast<size_t>(i)]);
    const Json::Value suggestions = zelo::test::SuggestionsOf(unit.pool.path);
    ASSERT_EQ(suggestions.size(), 1u) << suggestions;
    EXPECT_EQ(suggestions[0]["str"], c.key);
    EXPECT_EQ(suggestions[0]["arg"], Args("3", "1"));
    EXPECT_EQ(unit.Advice(SugCacheDegraded()).second["str"], std::string("lun_") + c.key);
  }
  // Calls the key builder directly for conditions that the loop does not reach. The second
  // argument asks for the plural and the third for the volume form: true, false gives "lun_" and
  // "_multiple", while false, true gives neither.
  const SugCacheDegraded getter;
  EXPECT_EQ(getter.GetSugKey(CACHE_CONDITION_RW_DEGRADE_WITH_APM_DONE, true, false),
            "lun_cache_degraded_with_apm_sync_done_desc_multiple");
  EXPECT_EQ(getter.GetSugKey(CACHE_CONDITION_RW_DEGRADE_WITH_APM, false, true), "cache_degraded_with_apm_desc");
}

TEST(CacheGetters, FailedCacheDrivesToRemoveInThePluralFromTwo) {
  for (int failed : {1, 2}) {
    SCOPED_TRACE(failed);
    CachedNas unit(FLASHCACHE_MODE_WRITE_BACK, 2, RAID_TYPE_1);
    // The failed members are added to the two working SSDs, so the array stays complete. Only the
    // added ones count for the plural: with one of them the key is singular although the array
    // then lists three members.
    zelo::test::AddFailedMembers(unit.nas, unit.cache.arrays[0], failed);
    const auto [volume, lun] = unit.Advice(SugCacheRemoveUnusedDisk());
    const std::string plural = failed > 1 ? "_multiple" : "";
    EXPECT_EQ(volume["str"], "volume_cache_remove_failed_disk_suggestion" + plural);
    EXPECT_EQ(lun["str"], "lun_cache_remove_failed_disk_suggestion" + plural);
    EXPECT_EQ(lun["arg"], Args("", unit.LunId()));
  }
}
