// The condition of the SSD cache that serves a volume, on the simulated NAS: missing, crashed,
// unloaded, degraded with its flush, unhealthy, the decoration, and the acting texts with
// their progress.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "space_status/cache_condition.h"
#include "support/sim_nas.h"
#include "zelo/clock.h"

using namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition;
using zelo::test::BuiltSpace;
using zelo::test::SimNas;

namespace {

// A RAID 5 pool with "/volume1", served by an SSD cache of a RAID 1 of two SSDs in the mode.
struct CachedVolume {
  // CacheCondition is looked up by the uuid of the volume and not of the cache, so the constructor
  // finds the space mounted at "/volume1" and keeps its uuid as the key. The key stays usable in
  // tests that later pull the pool or the cache.
  explicit CachedVolume(int mode) {
    pool = nas.AddRaidPool(4, RAID_TYPE_5);
    cache = nas.AddSsdCache(2, RAID_TYPE_1);
    nas.AttachSsdCache(cache, "/volume1", mode);
    const Json::Value world = nas.World();
    for (const Json::Value& s : world["spaces"]) {
      if (s["ref_path"].asString() == "/volume1") key = s["uuid"].asString();
    }
  }
  // Passes the cache's own space record, its configuration and the whole world to the change, all
  // within one Mutate, so a test can alter several parts in one step. The references point into
  // the world being mutated and must not be kept after the call.
  void Change(const std::function<void(Json::Value& cacheSpace, Json::Value& config, Json::Value& world)>& change) {
    nas.Mutate([&](Json::Value& w) {
      Json::Value* space = nullptr;
      for (Json::Value& s : w["spaces"]) {
        if (s["path"].asString() == cache.path) space = &s;
      }
      // Stands in when the cache's space is not found, so the callback still gets a valid
      // reference; what it writes there is dropped.
      Json::Value scratch;
      change(space ? *space : scratch, w["caches"][0], w);
    });
  }
  SimNas nas;
  BuiltSpace pool, cache;
  std::string key;
};

// Finds the RAID array under the cache by name, so a change hits the SSDs' array and not the
// pool's. The returned reference lives in the given world and is meant for use inside a Change
// callback. The fallback exists because a reference has to be returned.
Json::Value& CacheArray(Json::Value& world, const BuiltSpace& cache) {
  for (Json::Value& a : world["arrays"]) {
    if (a["name"].asString() == cache.arrays[0]) return a;
  }
  return world["arrays"][0];
}

}  // namespace

TEST(CacheCondition, MissingCacheIsJudgedByItsWriteMode) {
  struct Case {
    int mode, condition;
    const char* status;
    const char* summary;
  };
  // The mode decides how bad the loss is: 10 where written data may have existed only on the
  // cache, 11 for a read-write cache in bypass, 12 where the volume lacks nothing. The unknown
  // mode is counted with the worst case.
  const std::vector<Case> cases = {
      {FLASHCACHE_MODE_WRITE_BACK, 10, "cache_rw_unsafe_missing", "missing"},
      {FLASHCACHE_MODE_CRASH, 10, "cache_rw_unsafe_missing", "missing"},
      {FLASHCACHE_MODE_BYPASS, 11, "cache_rw_safe_missing", "attention"},
      {FLASHCACHE_MODE_WRITE_AROUND, 12, "cache_ro_missing", "attention"},
      // Caches that hold nothing the volume lacks lose no data: missing as a read cache.
      {FLASHCACHE_MODE_WRITE_THROUGH, 12, "cache_ro_missing", "attention"},
      {FLASHCACHE_MODE_NONE, 12, "cache_ro_missing", "attention"},
      {FLASHCACHE_MODE_DUMMY, 12, "cache_ro_missing", "attention"},
      {FLASHCACHE_MODE_UNKNOWN, 10, "cache_rw_unsafe_missing", "missing"},  // may have held dirty data
  };
  for (const Case& c : cases) {
    CachedVolume world(c.mode);
    // All SSDs of the cache leave while the volume and its cache configuration stay, which is what
    // makes the cache missing and not merely unconfigured.
    world.nas.PullDrives(world.cache);
    const CacheCondition condition(world.key.c_str());
    EXPECT_EQ(condition.GetCondition(), c.condition) << c.mode;
    EXPECT_EQ(condition.GetStatusMappingPrivate().GetStatus(), c.status) << c.mode;
    EXPECT_EQ(condition.GetStatusMappingPrivate().GetSummary(), c.summary) << c.mode;
    EXPECT_EQ(condition.GetSpace(), nullptr) << "judged without looking for the cache's record";
    EXPECT_FALSE(condition.HasDecorateCondition());
  }
}

TEST(CacheCondition, DecisionTable) {
  using Change = std::function<void(Json::Value&, Json::Value&, Json::Value&)>;
  struct Case {
    const char* what;
    int mode;
    Change change;
    int condition;
    const char* status;
  };
  const Change none = [](Json::Value&, Json::Value&, Json::Value&) {};
  const std::vector<Case> cases = {
      {"healthy write-back", FLASHCACHE_MODE_WRITE_BACK, none, 0, "cache_normal"},
      {"a configuration not in force", FLASHCACHE_MODE_WRITE_BACK,
       [](Json::Value&, Json::Value& config, Json::Value&) { config["flags"] = 0; }, 0, "cache_normal"},
      {"SSDs with a bad SMART state", FLASHCACHE_MODE_WRITE_BACK,
       [](Json::Value&, Json::Value&, Json::Value& w) {
         // Only the SSDs are marked. The pool's drives stay healthy, so the condition 13 can come
         // only from the cache's own drives.
         for (Json::Value& d : w["drives"]) {
           if (d["ssd"].asBool()) d["smart"] = "warning";
         }
       },
       13, "cache_drive_unhealthy"},
  };
  for (const Case& c : cases) {
    CachedVolume world(c.mode);
    world.Change(c.change);
    const CacheCondition condition(world.key.c_str());
    EXPECT_EQ(condition.GetCondition(), c.condition) << c.what;
    EXPECT_EQ(condition.GetStatusMappingPrivate().GetStatus(), c.status) << c.what;
  }
}

TEST(CacheCondition, DegradedCacheByItsFlush) {
  struct Case {
    int mode;
    Json::Value flush;  // the flush progress the platform reports; null: not flushing
    int condition;
  };
  // In write-back mode the progress chooses the condition: 100 means flushed (3), a value between
  // means under way (2), and both 0.0 and null count as not flushing (4). A write-around cache
  // gives 5 even at 42.5, because its progress is not considered.
  const std::vector<Case> cases = {
      {FLASHCACHE_MODE_WRITE_BACK, 100.0, 3}, {FLASHCACHE_MODE_WRITE_BACK, 42.5, 2},
      {FLASHCACHE_MODE_WRITE_BACK, 0.0, 4},   {FLASHCACHE_MODE_WRITE_BACK, Json::Value(), 4},
      {FLASHCACHE_MODE_WRITE_AROUND, 42.5, 5},
  };
  for (const Case& c : cases) {
    CachedVolume world(c.mode);
    world.Change([&](Json::Value&, Json::Value& config, Json::Value&) { config["flush_progress"] = c.flush; });
    // One of the two SSDs leaves, so the RAID 1 still runs and the cache is degraded and not
    // missing.
    world.nas.PullDrive(world.cache.drives[0]);
    const CacheCondition condition(world.key.c_str());
    EXPECT_EQ(condition.GetCondition(), c.condition) << c.mode << " " << c.flush;
    EXPECT_FALSE(condition.GetStatusMappingPrivate().IsNormal());
  }
}

TEST(CacheCondition, CrashedCacheByItsWriteMode) {
  struct Case {
    int mode, condition;
  };
  // The mode separates the results again, but differently from a missing cache: write-back and
  // write-around share 6 here, while a missing cache gives them 10 and 12.
  for (const Case& c : std::vector<Case>{{FLASHCACHE_MODE_BYPASS, 7}, {FLASHCACHE_MODE_WRITE_BACK, 6},
                                         {FLASHCACHE_MODE_WRITE_AROUND, 6}, {FLASHCACHE_MODE_CRASH, 9}}) {
    CachedVolume world(c.mode);
    world.Change([&](Json::Value&, Json::Value&, Json::Value& w) {
      // The array is marked as crashed with its drives still in place. Pulling them would lead to
      // the missing conditions instead.
      CacheArray(w, world.cache)["status"] = 4;
      CacheArray(w, world.cache)["crashed_reason"] = 2;
    });
    const CacheCondition condition(world.key.c_str());
    EXPECT_EQ(condition.GetCondition(), c.condition) << c.mode;
  }
}

TEST(CacheCondition, UnloadedCacheWhoseVolumeIsGone) {
  for (const auto& [mode, expected] : std::vector<std::pair<int, int>>{{FLASHCACHE_MODE_WRITE_AROUND, 6},
                                                                      {FLASHCACHE_MODE_WRITE_BACK, 8}}) {
    CachedVolume world(mode);
    // Here the pool's drives leave and the SSDs stay, so the cache is intact but has no volume to
    // serve. Write-around then gives 6 and write-back 8, since the latter may hold data that never
    // reached the volume.
    world.nas.PullDrives(world.pool);
    const CacheCondition condition(world.key.c_str());
    EXPECT_EQ(condition.GetCondition(), expected) << mode;
  }
}

TEST(CacheCondition, AFailedMemberIsToRemoveOnlyWithoutStatusFlags) {
  CachedVolume world(FLASHCACHE_MODE_WRITE_BACK);
  const std::string extra = world.nas.AddDrive();
  world.Change([&](Json::Value&, Json::Value&, Json::Value& w) {
    Json::Value member;
    member["dev"] = "/dev/" + extra + "5";
    // The RAID 1 of two SSDs uses slots 0 and 1. The failed member comes on top in slot 2, so the
    // array is still complete and the advice is only to remove the extra drive; the summary
    // therefore stays "normal".
    member["slot"] = 2;
    member["state"] = RAID_DISK_FAILED;
    CacheArray(w, world.cache)["members"].append(member);
  });
  const CacheCondition condition(world.key.c_str());
  EXPECT_EQ(condition.GetCondition(), CACHE_CONDITION_REMOVE_UNUSED);
  EXPECT_EQ(condition.GetStatusMappingPrivate().GetSummary(), "normal");
}

TEST(CacheCondition, DecorationLiesOverTheCondition) {
  CachedVolume world(FLASHCACHE_MODE_BYPASS);
  world.Change([&](Json::Value&, Json::Value&, Json::Value& w) {
    // Two findings are set at once: unverified SSDs and a crashed array. GetCondition reports the
    // decoration, while the non-decorated mapping keeps the crash, so callers that need the real
    // state of the cache must ask for the latter.
    for (Json::Value& d : w["drives"]) {
      if (d["ssd"].asBool()) d["compatibility"] = "unverified";
    }
    CacheArray(w, world.cache)["status"] = 4;
  });
  const CacheCondition condition(world.key.c_str());
  EXPECT_EQ(condition.GetCondition(), CACHE_CONDITION_UNVERIFIED);
  EXPECT_TRUE(condition.HasDecorateCondition());
  EXPECT_EQ(condition.GetStatusMappingPrivate().GetStatus(), "cache_unverified");
  EXPECT_EQ(condition.GetStatusMappingPrivate().GetSummary(), "has_unverified_disk");
  EXPECT_EQ(condition.GetNonDecorateStatusMapping().GetStatus(), "cache_rw_safe_crashed");
  EXPECT_EQ(condition.GetNonDecorateStatusMapping().GetSummary(), "attention");
}

TEST(CacheCondition, CompatibilityNotKnownYetIsLoggedAndNoDecoration) {
  CachedVolume world(FLASHCACHE_MODE_WRITE_BACK);
  // While compatibility is still being collected the lookup fails. The condition then keeps its
  // undecorated value and logs the failure, so drives are not called unverified before the answer
  // is known.
  world.Change([](Json::Value&, Json::Value&, Json::Value& w) { w["unit"]["compatibility_collecting"] = true; });
  const CacheCondition condition(world.key.c_str());
  EXPECT_FALSE(condition.HasDecorateCondition());
  EXPECT_EQ(condition.GetCondition(), CACHE_CONDITION_NORMAL);
  EXPECT_TRUE(world.nas.LogContains("Can not get compatibility for [" + world.cache.uuid + "]"));
}

TEST(CacheCondition, ActingCacheShowsItsTaskAndProgress) {
  using Change = std::function<void(Json::Value&, Json::Value&, Json::Value&)>;
  struct Case {
    const char* what;
    Change change;
    const char* text;  // null: not acting
    const char* step;
    const char* percent;
  };
  // Makes a change that puts the cache's space into an acting state with the given task and step.
  // The inner lambda captures both by value because it is called long after this one has returned.
  const auto task = [](int t, int step) {
    return [t, step](Json::Value& space, Json::Value&, Json::Value&) {
      space["state"] = 3;
      space["task"] = t;
      space["step"] = step;
    };
  };
  // A percent of "-1" means that the task has no progress to show; otherwise it is a text with two
  // decimals. Unmounting at step 0 shows the flush, as "0.00" when no progress is reported,
  // whereas at step 14 it waits and shows "-1".
  const std::vector<Case> cases = {
      {"repairing", task(4, 14), "cache_repairing", "waiting", "-1"},
      {"mounting", task(1, 1), "mount_ssd", "disk_initialize", "-1"},
      {"unmounting, waiting", task(3, 14), "umount_ssd", "waiting", "-1"},
      {"unmounting, flushing", task(3, 0), "umount_ssd", "flushing", "0.00"},
      {"unmounting, flushing at 37.5",
       [task](Json::Value& space, Json::Value& config, Json::Value& w) {
         task(3, 0)(space, config, w);
         config["flush_progress"] = 37.5;
       },
       "umount_ssd", "flushing", "37.50"},
      {"copying metadata, 1 of 4",
       [task](Json::Value& space, Json::Value& config, Json::Value& w) {
         // First applies the common acting state, then adds the counters of the metadata copy.
         // With 1 of 4 done the progress is 1 / 4 = "25.00".
         task(31, 0)(space, config, w);
         w["volumes"][0]["metadata_cache_build"]["state"] = 1;
         w["volumes"][0]["metadata_cache_build"]["done"] = 1;
         w["volumes"][0]["metadata_cache_build"]["total"] = 4;
       },
       "metadata_cache", "waiting", "25.00"},
      {"copying metadata, done",
       [task](Json::Value& space, Json::Value& config, Json::Value& w) {
         task(31, 0)(space, config, w);
         // State 2 alone means finished: "done" is not set here, and the percentage is still
         // "100.00".
         w["volumes"][0]["metadata_cache_build"]["state"] = 2;
         w["volumes"][0]["metadata_cache_build"]["total"] = 4;
       },
       "metadata_cache", "waiting", "100.00"},
      {"copying metadata, not started",
       [task](Json::Value& space, Json::Value& config, Json::Value& w) {
         task(31, 0)(space, config, w);
         w["volumes"][0]["metadata_cache_build"]["state"] = 0;
       },
       "metadata_cache", "waiting", "0.00"},
      {"task 2 is no cache's acting", task(2, 0), nullptr, "none", "-1"},
  };
  for (const Case& c : cases) {
    CachedVolume world(FLASHCACHE_MODE_WRITE_BACK);
    world.Change(c.change);
    const CacheCondition condition(world.key.c_str());
    const StatusMapping mapping = condition.GetStatusMappingPrivate();
    // A null text marks a task that does not count as acting for a cache. Only the condition is
    // checked then, as there is no acting text to compare.
    if (!c.text) {
      EXPECT_NE(condition.GetCondition(), CACHE_CONDITION_ACTING) << c.what;
      continue;
    }
    EXPECT_EQ(condition.GetCondition(), CACHE_CONDITION_ACTING) << c.what;
    EXPECT_EQ(mapping.GetStatus(), c.text) << c.what;
    EXPECT_EQ(mapping.GetSummary(), c.text) << c.what;
    EXPECT_EQ(mapping.GetProgress().ToJson()["step"], c.step) << c.what;
    EXPECT_EQ(mapping.GetProgress().ToJson()["percent"], c.percent) << c.what;
  }
}

TEST(CacheCondition, ADecoratedCacheThatIsRepairedShowsTheRepair) {
  CachedVolume world(FLASHCACHE_MODE_WRITE_BACK);
  world.Change([](Json::Value& space, Json::Value&, Json::Value& w) {
    for (Json::Value& d : w["drives"]) {
      if (d["ssd"].asBool()) d["compatibility"] = "unverified";
    }
    space["state"] = 3;
    space["task"] = 4;
    space["step"] = 14;
  });
  const CacheCondition condition(world.key.c_str());
  // The condition number remains the decoration, but both mappings show the repair. Code that
  // needs to know whether a task runs cannot rely on GetCondition alone when a decoration is
  // present.
  EXPECT_EQ(condition.GetCondition(), CACHE_CONDITION_UNVERIFIED);
  EXPECT_EQ(condition.GetStatusMappingPrivate().GetStatus(), "cache_repairing");
  EXPECT_EQ(condition.GetNonDecorateStatusMapping().GetStatus(), "cache_repairing");
}

TEST(CacheCondition, NoKeyNoConfigurationAndTheCache) {
  SimNas nas;
  // A null key and an unknown volume both end as "normal", because a volume without a cache has
  // nothing to report.
  EXPECT_EQ(CacheCondition(nullptr).GetCondition(), CACHE_CONDITION_NORMAL);
  const CacheCondition unknown("no-such-volume");
  EXPECT_EQ(unknown.GetCondition(), CACHE_CONDITION_NORMAL);
  EXPECT_EQ(unknown.GetCacheConf(), nullptr);
  // 17 is the value that matches any condition in Match. It is no real condition of a cache, so
  // its mapping is the text "bug" and not an empty status.
  EXPECT_EQ(unknown.GetStatusMappingVal(_tag_CACHE_CONDITION_TYPE_(17)).GetStatus(), "bug");
  // With the platform call failing, the lookup differs from "no cache" only in the log; the
  // condition is "normal" in both cases.
  nas.FailEvery("ZELOFlashCacheConfigTmpGet", 0x1400);
  EXPECT_EQ(CacheCondition("x").GetCondition(), CACHE_CONDITION_NORMAL);
  EXPECT_TRUE(nas.LogContains("Failed to get flashcache config of space x"));
}

TEST(CacheCondition, MappingIsCachedUnderTheCacheRecord) {
  CachedVolume world(FLASHCACHE_MODE_WRITE_BACK);
  // With a manual clock the age of the cached mapping depends on the Sleep below and not on how
  // fast the test runs.
  world.nas.Mutate([](Json::Value& w) { w["clock"] = "manual"; });
  EXPECT_EQ(CacheCondition(world.key.c_str()).GetStatusMapping().GetStatus(), "cache_normal");
  world.nas.PullDrive(world.cache.drives[0]);
  const CacheCondition degraded(world.key.c_str());
  // A second object for the same cache still gets the mapping stored by the first one, although a
  // drive has left in the meantime. After 6 more seconds the entry has expired, and the same
  // object then reports the degraded cache.
  EXPECT_EQ(degraded.GetStatusMapping().GetStatus(), "cache_normal");
  zelo::Sleep(6);
  EXPECT_EQ(degraded.GetStatusMapping().GetStatus(), "cache_rw_degrade");
}

TEST(CacheConditionMatch, SeventeenMatchesAny) {
  using C = _tag_CACHE_CONDITION_TYPE_;
  // The wildcard is tried on either side with each value from 0 to 17, itself included, so the
  // order of the arguments does not matter.
  for (int x = 0; x <= 17; ++x) {
    EXPECT_TRUE(CacheCondition::Match(C(17), C(x)));
    EXPECT_TRUE(CacheCondition::Match(C(x), C(17)));
  }
  EXPECT_FALSE(CacheCondition::Match(C(3), C(4)));
}
