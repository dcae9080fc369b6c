// Flashcache's SSD-cache list against the simulated NAS: a present, loaded cache with its live
// usage and hit rates, a missing one, one being built, and the write-mode texts.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "flashcache_lib/flashcache_lib.h"
#include "space_lib/space_lib.h"
#include "support/sim_nas.h"
#include "support/stat_service.h"
#include "zelo/buildfile.h"
#include "zelo/flashcache.h"
#include "zelo/sim.h"

using ZELO::QMX::STORAGE_MANAGER::Flashcache;
using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::BuiltSpace;
using zelo::test::SimNas;
using zelo::test::StatService;

namespace {

constexpr unsigned long long kGiB = 1ULL << 30;
// One mask serves both uses: it builds each Space here and, cast to the enum, drives the GoBegin
// walk in ALostCacheReadsMissingInEveryMode, so a listing and a walk cover the same kinds of
// space.
constexpr unsigned int kEverySpace = 31;

// Builds a new Space on each call, so a test can change the simulated world and call again. The
// check is EXPECT_TRUE because gtest's ASSERT macros return without a value and so fit only void
// functions; after a failed listing the caller still gets whatever out holds.
Json::Value List() {
  Space spaces(kEverySpace);
  Json::Value out(Json::arrayValue);
  EXPECT_TRUE(Flashcache::DumpFlashcaches(spaces, out));
  return out;
}

// Starts each test with one write-back cache before the first of two volumes; the second volume
// stays free for tests that attach another cache. A fatal failure in SetUp keeps gtest from
// running the test body, so no test goes on without the listening service.
class CacheListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.Listening());
    // Attaching comes first because the SetCache(0, ...) calls below edit the entry it leaves at
    // index 0 of the world's caches.
    nas.AttachSsdCache(cache, pool.volumes[0], FLASHCACHE_MODE_WRITE_BACK);
    SetCache(0, "size", Json::UInt64(8 * kGiB));
    SetCache(0, "memory_kb", 100);
    // Two sources of hit figures are kept apart on purpose: stat feeds hit_rate and hit_rate_write
    // (55 and 20), while the counters below feed hit_rates.Current (400 hits of 1000 reads). The
    // numbers differ, so a mix-up of the two would show.
    Json::Value stat;
    stat["used_blocks"] = 10;
    stat["read_hit_rate"] = 55;
    stat["write_hit_rate"] = 20;
    SetCache(0, "stat", stat);
    Json::Value counters;
    counters["read_total"] = 1000;
    counters["read_hit"] = 400;
    SetCache(0, "counters", counters);
    Json::Value minutely;
    minutely["data_size"] = 4;
    // Zeroes the whole set first; read_total and read_hit are in it too, so their real figures
    // have to be set after the loop or they would be lost.
    for (const char* counter : {"read_total", "read_seq_skip", "read_hit", "write_total", "write_seq_skip",
                                "write_hit", "write_miss_ssd"})
      minutely[counter] = 0;
    minutely["read_total"] = 50;
    minutely["read_hit"] = 30;
    // Replacing the history with an empty object drops whatever periods the cache had, so
    // Minutely, added next, is the only one left.
    SetCache(0, "history", Json::Value(Json::objectValue));
    nas.Mutate([&](Json::Value& w) { w["caches"][0]["history"]["Minutely"] = minutely; });
  }
  // Replaces the whole value under key and merges nothing: a nested object such as stat or
  // counters loses the members the new value leaves out. The index is the order of attachment, 0
  // for the fixture's cache and 1 for the next one a test attaches.
  void SetCache(int index, const char* key, const Json::Value& value) const {
    nas.Mutate([&](Json::Value& w) { w["caches"][index][key] = value; });
  }

  // The order of these members matters, since C++ initialises them as declared: pool, cache and
  // service all use nas. They are destroyed in reverse, so the service ends before the NAS it was
  // given.
  SimNas nas;
  BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 2);
  BuiltSpace cache = nas.AddSsdCache(2);
  StatService service{nas};
};

TEST_F(CacheListTest, APresentLoadedCacheShowsItsConfigurationUsageAndHitRates) {
  const Json::Value list = List();
  ASSERT_EQ(list.size(), 1u);
  const Json::Value& c = list[0];
  EXPECT_EQ(c["SSDPath"], cache.path);
  EXPECT_EQ(c["SSDUUID"], cache.uuid);
  EXPECT_EQ(c["id"], "cache_1");
  EXPECT_EQ(c["mode"], "write");
  EXPECT_EQ(c["loaded"], true);
  EXPECT_EQ(c["version"], 2);
  EXPECT_EQ(c["version_status"], "vol_latest_version");
  EXPECT_EQ(c["hash_mapping"], true);
  EXPECT_EQ(c["mountSpaceId"], "volume_1");
  EXPECT_EQ(c["path"], "/volume1");
  EXPECT_EQ(c["skipSeqIO"], false);
  // With the volume present and no flush running, the field is there and holds -1. When the volume
  // is gone it is left out altogether, as ACacheWhoseVolumeIsGoneShowsNoPathNorUsage checks.
  EXPECT_EQ(c["protectProgress"], -1);
  EXPECT_FALSE(c["can_do"].isMember("cancelDelete"));  // neither missing nor in a removal flush
  EXPECT_EQ(c["metadataCacheOptionShow"], true);
  EXPECT_EQ(c["metadataCache"], false);
  EXPECT_EQ(c["task"], "none");
  EXPECT_EQ(c["size"]["total"], std::to_string(8 * kGiB));
  // 10 used blocks of 65536 bytes make 655360. Byte figures are listed as text, and a Json string
  // does not equal a Json number, so an entry that turned numeric would fail here.
  EXPECT_EQ(c["size"]["used"], std::to_string(10 * 65536));
  // The memory figure counts per GiB of cache: 100 KiB for each of 8 GiB is 100 * 8 * 1024 =
  // 819200 bytes.
  EXPECT_EQ(c["memory"], std::to_string(100ULL * 8 * 1024));
  EXPECT_EQ(c["hit_rate"], 55);
  EXPECT_EQ(c["hit_rate_write"], 20);
  EXPECT_EQ(c["hit_rates"]["Current"]["success"], true);
  // No counters file exists before this first listing, so Current shows the full totals and not a
  // difference.
  EXPECT_EQ(c["hit_rates"]["Current"]["io_hit"], Json::UInt64(400));
  EXPECT_EQ(c["hit_rates"]["Minutely"]["data_size"], 4);  // what the service keeps
  EXPECT_EQ(c["hit_rates"]["Minutely"]["io_hit"], Json::UInt64(30));
  EXPECT_EQ(c["dev_count"], 2);
  EXPECT_EQ(c["is_missing"], false);
}

// Each row sets size, memory figure and version anew, because SetCache changes last into the next
// row. The used blocks stay at the 10 that SetUp gave.
TEST_F(CacheListTest, UsageFiguresOfTheCacheItself) {
  struct Case {
    const char* name;
    Json::Value size, memory, version;
    const char* total;
    const char* used;
    const char* shownMemory;
  };
  // The rows hold plain pointers into eight and ssd, so both strings must outlive the table.
  const std::string eight = std::to_string(8 * kGiB);
  const std::string ssd = std::to_string(zelo::test::PlatformSpace(cache.path)->size);
  // The block size follows the version: 10 blocks are 40960 bytes at version 0 (4096 each) and
  // 655360 at version 2 (65536 each). Memory counts whole GiB only, so half a GiB gives 0, and a
  // negative figure gives 0 as well. A recorded size of 0 falls back to the size of the SSD space;
  // that row leaves the memory unchecked with a null pointer.
  const std::vector<Case> cases = {
      {"version 0 blocks", Json::UInt64(8 * kGiB), 100, 0, eight.c_str(), "40960", "819200"},
      {"half a GiB", Json::UInt64(kGiB / 2), 100, 2, "536870912", "655360", "0"},
      {"a negative memory figure", Json::UInt64(8 * kGiB), -5, 2, eight.c_str(), "655360", "0"},
      {"size from the platform", Json::UInt64(0), 1, 2, ssd.c_str(), "655360", nullptr},
  };
  for (const Case& c : cases) {
    SetCache(0, "size", c.size);
    SetCache(0, "memory_kb", c.memory);
    SetCache(0, "version", c.version);
    // Copied, not bound by reference: the element belongs to the temporary that List returns and
    // is gone at the end of this statement.
    const Json::Value entry = List()[0];
    EXPECT_EQ(entry["size"]["total"], c.total) << c.name;
    EXPECT_EQ(entry["size"]["used"], c.used) << c.name;
    if (c.shownMemory) {
      EXPECT_EQ(entry["memory"], c.shownMemory) << c.name;
    }
  }
}

TEST_F(CacheListTest, AMissingCacheIsListedAfterThePresentOnes) {
  // The second cache goes before the pool's second volume, which is why its path reads /volume2
  // below. Pulling its drives leaves its configuration in place, and the list builds the missing
  // entry from that.
  const BuiltSpace gone = nas.AddSsdCache(2);
  nas.AttachSsdCache(gone, pool.volumes[1], FLASHCACHE_MODE_WRITE_AROUND);
  nas.PullDrives(gone);
  const Json::Value list = List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["SSDUUID"], cache.uuid);
  const Json::Value& m = list[1];
  EXPECT_EQ(m["is_missing"], true);
  EXPECT_EQ(m["uuid"], gone.uuid);
  EXPECT_EQ(m["SSDUUID"], gone.uuid);
  EXPECT_EQ(m["task"], "none");
  // A lost write-around cache: what it served reads on, so the cache is missing but safe.
  EXPECT_EQ(m["space_status"]["status"], "cache_ro_missing");
  EXPECT_EQ(m["status"], m["space_status"]["summary_status"]);
  EXPECT_NE(m["status"], "normal");
  // The whole object is compared, so an additional action offered for a missing cache fails the
  // test, even one set to false.
  Json::Value onlyDelete;
  onlyDelete["delete"] = true;
  EXPECT_EQ(m["can_do"], onlyDelete);
  EXPECT_EQ(m["device_type"], "-");  // the space table has no record of it
  EXPECT_EQ(m["designedDiskCount"], -1);
  EXPECT_EQ(m["mode"], "read");
  EXPECT_EQ(m["loaded"], false);
  EXPECT_EQ(m["path"], "/volume2");
  for (const char* key : {"total", "used"}) EXPECT_EQ(m["size"][key], "0");
  EXPECT_EQ(m["hit_rate"], "0");  // the blank usage is text
  EXPECT_EQ(m["hit_rates"]["Current"]["success"], false);
}

// A write-through or no-write cache whose SSDs are gone is missing too: in the cache list, in
// the status and advice of the volume it served, and in the overview of the unit.
TEST(CacheListMissingCache, ALostCacheReadsMissingInEveryMode) {
  for (const int mode : {FLASHCACHE_MODE_WRITE_THROUGH, FLASHCACHE_MODE_NONE}) {
    SCOPED_TRACE(mode);
    // Each mode gets a NAS of its own, so the cache lost in the first round cannot colour the
    // statuses of the second.
    SimNas nas;
    const BuiltSpace pool = nas.AddRaidPool(2, RAID_TYPE_1, 1);
    const BuiltSpace gone = nas.AddSsdCache(2);
    nas.AttachSsdCache(gone, pool.volumes[0], mode);
    nas.PullDrives(gone);
    const Json::Value list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["is_missing"], true);
    EXPECT_EQ(list[0]["space_status"]["status"], "cache_ro_missing");
    EXPECT_EQ(list[0]["status"], "attention");

    Space spaces(kEverySpace);
    Json::Value volume, poolObject;
    // Every space that is not a volume is dumped into poolObject, and a later one would overwrite
    // an earlier. That works because the unit has one pool and the lost cache's SSDs are gone.
    for (spaces.GoBegin(static_cast<_space_reference_type_>(kEverySpace)); spaces.GoCur(); spaces.GoNext()) {
      const _space_info_* r = spaces.GetCurrent();
      Json::Value& object = r->ref_type == SPACE_REF_VOLUME ? volume : poolObject;
      object = Json::Value(Json::objectValue);
      // dumpVol is an input that travels in the output object, so it has to be set before
      // DumpSpace and after the object is emptied.
      object["dumpVol"] = r->ref_type == SPACE_REF_VOLUME;
      ASSERT_TRUE(spaces.DumpSpace(r, object));
    }
    spaces.GoEnd();
    EXPECT_EQ(volume["space_status"]["summary_status"], "attention") << volume["space_status"];
    EXPECT_EQ(poolObject["space_status"]["summary_status"], "attention") << poolObject["space_status"];
    std::set<std::string> advice;  // the pool gives the advice about its volumes
    for (const Json::Value& s : poolObject["suggestions"]) advice.insert(s["str"].asString());
    EXPECT_EQ(advice.count("cache_ro_safe_missing"), 1u) << poolObject["suggestions"];

    // The overview is a static call that takes no Space, so it does not depend on the walk above.
    // It answers with one word for the unit and fills the two sets.
    std::set<std::string> abnormal, danger;
    EXPECT_EQ(Space::GetOverviewStatus(abnormal, danger), "abnormal");
    EXPECT_FALSE(abnormal.empty());
  }
}

// A listing stores the hit figures of all its caches in one replacement of the counters file:
// each cache's section, beside what the file held of others, and the next listing tells each
// cache's figures since.
TEST_F(CacheListTest, TheCountersFileKeepsEveryListedCache) {
  const BuiltSpace second = nas.AddSsdCache(2);
  nas.AttachSsdCache(second, pool.volumes[1], FLASHCACHE_MODE_WRITE_AROUND);
  Json::Value counters;
  counters["read_total"] = 60;
  counters["read_hit"] = 6;
  SetCache(1, "counters", counters);
  const char* file = "/run/zelostorage/flashcache_curr_stat";
  // The section of a cache that is not in the unit shows that the listing merges into the file: it
  // must come through unchanged and stay ahead of the new sections.
  nas.WriteFile(file, "[gone-cache]\n\tio_hit = 1\n\tio_need_acceleration = 2\n");
  Json::Value list = List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["hit_rates"]["Current"]["io_hit"], Json::UInt64(6));
  // io_need_acceleration equals read_total here, as no skipped reads or writes are set: 1000 for
  // the first cache and 60 for the second.
  EXPECT_EQ(nas.ReadFile(file), "[gone-cache]\n\tio_hit = 1\n\tio_need_acceleration = 2\n[" + cache.uuid +
                                    "]\n\tio_hit = 400\n\tio_need_acceleration = 1000\n[" + second.uuid +
                                    "]\n\tio_hit = 6\n\tio_need_acceleration = 60\n");
  // The second listing subtracts what the first one stored: 16 - 6 = 10 hits and 100 - 60 = 40
  // requests. The first cache's counters did not move, so it shows 1000 - 1000 = 0.
  counters["read_total"] = 100;
  counters["read_hit"] = 16;
  SetCache(1, "counters", counters);
  list = List();
  EXPECT_EQ(list[0]["hit_rates"]["Current"]["io_need_acceleration"], Json::UInt64(0));
  EXPECT_EQ(list[1]["hit_rates"]["Current"]["io_hit"], Json::UInt64(10));
  EXPECT_EQ(list[1]["hit_rates"]["Current"]["io_need_acceleration"], Json::UInt64(40));
}

TEST_F(CacheListTest, ACacheWhoseVolumeIsGoneShowsNoPathNorUsage) {
  // Pulls the pool and not the cache, so the SSDs are still there but the volume they serve is
  // not. Names that cannot be resolved become "-", and the usage is blank although stat and
  // counters are still set in the world.
  nas.PullDrives(pool);
  const Json::Value list = List();
  ASSERT_EQ(list.size(), 1u);
  const Json::Value& c = list[0];
  EXPECT_EQ(c["mountSpaceId"], "-");
  EXPECT_EQ(c["path"], "-");
  EXPECT_FALSE(c.isMember("protectProgress"));
  EXPECT_FALSE(c["can_do"].isMember("cancelDelete"));
  EXPECT_EQ(c["memory"], "0");
  EXPECT_EQ(c["hit_rate"], "0");
  EXPECT_EQ(c["hit_rates"]["Current"]["success"], false);
}

TEST_F(CacheListTest, FlushStatesOfACache) {
  SetCache(0, "flush_progress", 42.5);
  SetCache(0, "remove_flush", true);
  Json::Value c = List()[0];
  EXPECT_EQ(c["protectProgress"], 42.5);
  EXPECT_EQ(c["can_do"]["cancelDelete"], true);
  // For a missing cache cancelDelete stays in can_do but turns false, even with the removal flush
  // still marked. An absent key and a false one therefore mean different things, and other tests
  // here check for the absent key.
  SetCache(0, "missing", 1);
  c = List()[0];
  EXPECT_EQ(c["can_do"]["cancelDelete"], false);
}

// A configuration whose paths name no device never hands a null name to the flush query.
TEST_F(CacheListTest, PathsWithoutADeviceNameAskNoFlushProgress) {
  FlashCacheConfig config{};
  std::snprintf(config.ssd_uuid, sizeof(config.ssd_uuid), "%s", cache.uuid.c_str());
  // The two ways a path can lack a device name: no slash at all, and nothing after the last slash.
  std::snprintf(config.cache_path, sizeof(config.cache_path), "md9");
  std::snprintf(config.space_path, sizeof(config.space_path), "/dev/vg1/");
  std::snprintf(config.reference_path, sizeof(config.reference_path), "/volume1");
  config.loaded = 1;
  Space spaces(kEverySpace);
  // The cache's space object asks its status of the platform's own configuration; what the
  // list adds to that is counted.
  spaces.GoBegin(SPACE_REF_SSD_CACHE);
  // GoBegin runs before the reset, so the baseline counts only what DumpSpace itself asks.
  Json::Value object(Json::objectValue);
  zelo::sim::ResetCallCounts();
  ASSERT_TRUE(spaces.DumpSpace(spaces.GetCurrent(), object));
  const long byTheSpaceObject = zelo::sim::CallCount("ZELOFlashCacheGetFlushProgress");
  spaces.GoEnd();
  zelo::sim::ResetCallCounts();
  Json::Value out(Json::arrayValue);
  // Dumps the same cache space again, so the baseline is contained in this count; an equal count
  // means the list asked nothing of its own.
  Flashcache::DumpNormalFLashcaches(spaces, &config, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["protectProgress"], -1);
  EXPECT_EQ(zelo::sim::CallCount("ZELOFlashCacheGetFlushProgress"), byTheSpaceObject);
}

TEST_F(CacheListTest, ACacheSpaceBeingBuiltIsListedFromItsBuildRecordOnly) {
  // With no configuration left the SSD space still exists, and the empty listing shows that the
  // space alone is not enough to be listed. The entry below can then come from the build record
  // alone.
  nas.Mutate([](Json::Value& w) { w["caches"] = Json::Value(Json::arrayValue); });
  EXPECT_EQ(List().size(), 0u);  // neither configured nor being built

  _space_build_obj_* record = ZELOSpaceBuildFileObjAlloc();
  // The record is tied to the SSD space by its path. reuse_id comes back as the entry's id, and
  // reference_path is resolved to volume_1 for mountSpaceId.
  std::snprintf(record->path, sizeof(record->path), "%s", cache.path.c_str());
  std::snprintf(record->reference_path, sizeof(record->reference_path), "/volume1");
  std::snprintf(record->reuse_id, sizeof(record->reuse_id), "ssd_1");
  record->ref_type = SPACE_REF_SSD_CACHE;
  ASSERT_EQ(ZELOSpaceBuildFileSet(record), 0);
  ZELOSpaceBuildFileObjFree(record);
  const Json::Value list = List();
  ASSERT_EQ(list.size(), 1u);
  const Json::Value& c = list[0];
  EXPECT_EQ(c["id"], "ssd_1");
  EXPECT_EQ(c["SSDPath"], cache.path);
  // The same text that ConvertCacheModeToString gives for FLASHCACHE_MODE_UNKNOWN: a build record
  // carries no write mode the list could show.
  EXPECT_EQ(c["mode"], "unknow");
  EXPECT_EQ(c["policy"], 0);
  EXPECT_EQ(c["mountSpaceId"], "volume_1");
  for (const char* key : {"skipSeqIO", "maxDegradeFlush", "metadataCache", "metadataCacheOptionShow"})
    EXPECT_EQ(c[key], false) << key;
  EXPECT_EQ(c["hit_rate"], "0");
  EXPECT_EQ(c["hit_rates"]["Minutely"]["success"], false);
  EXPECT_EQ(c["is_missing"], false);
}

TEST_F(CacheListTest, OnThePassiveNodeNoMetadataCacheIsOffered) {
  // Running but not active makes this unit the passive node. The cache and its counters are as in
  // the first test, yet the metadata option is hidden and Current reports no success.
  nas.Mutate([](Json::Value& w) {
    w["unit"]["ha"]["running"] = true;
    w["unit"]["ha"]["active"] = false;
  });
  const Json::Value c = List()[0];
  EXPECT_EQ(c["metadataCache"], false);
  EXPECT_EQ(c["metadataCacheOptionShow"], false);
  EXPECT_EQ(c["hit_rates"]["Current"]["success"], false);
}

TEST(CacheListFailure, AnUnreadableConfigurationListsNothing) {
  SimNas nas;
  // The Space is built before the failure is armed, so the error strikes the listing and not the
  // setup.
  Space spaces(kEverySpace);
  nas.FailEvery("ZELOFlashCacheConfigGet", QLIBC_ERR_IO);
  Json::Value out(Json::arrayValue);
  // An element already in the array shows that a failed listing neither clears the caller's array
  // nor adds to it.
  out.append("kept");
  EXPECT_FALSE(Flashcache::DumpFlashcaches(spaces, out));
  EXPECT_EQ(out.size(), 1u);
  EXPECT_TRUE(nas.LogContains("Failed to get flashcache config. [0x0500"));
}

TEST(CacheModeTexts, ListTextsAndEnableWords) {
  SimNas nas;
  EXPECT_EQ(Flashcache::ConvertCacheModeToString(static_cast<FlashCacheWriteType>(7)), "unknon_mode");
  EXPECT_EQ(Flashcache::ConvertCacheModeToString(FLASHCACHE_MODE_UNKNOWN), "unknow");
  // Only the write-back and write-around modes have an enable word. For another mode the call
  // returns false, logs the number and leaves the caller's string as it was.
  std::string word = "kept";
  EXPECT_FALSE(Flashcache::CacheModeToWebapiEnableString(FLASHCACHE_MODE_WRITE_THROUGH, word));
  EXPECT_EQ(word, "kept");
  EXPECT_TRUE(nas.LogContains("Invalid enable cache mode: 0"));
  EXPECT_TRUE(Flashcache::CacheModeToWebapiEnableString(FLASHCACHE_MODE_WRITE_BACK, word));
  EXPECT_EQ(word, "writeCache");
  EXPECT_TRUE(Flashcache::CacheModeToWebapiEnableString(FLASHCACHE_MODE_WRITE_AROUND, word));
  EXPECT_EQ(word, "readCache");
}

}  // namespace
