// The detected-pool model: its JSON form and reading it back, validity, equality and the order
// in which new pools are numbered.
#include "detected_pool/detected_pool.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/sim_nas.h"
#include "zelo/json_ext.h"

using ZELO::QMX::STORAGE_MANAGER::DetectedPool;
using namespace zelo::test;

namespace {

// Builds one entry of "raids" or "cache_raids". Passing a larger designed count than there are
// devices makes an array with members missing. Status 1 is a healthy array; the tests below use 2
// for a degraded and 4 for a crashed one.
Json::Value Raid(const std::string& uuid, const std::string& md, std::vector<std::string> devices, int designed,
                 int status = 1) {
  Json::Value raid;
  raid["raidUUID"] = uuid;
  raid["raidPath"] = md;
  raid["raid_level"] = RAID_TYPE_5;
  raid["raid_status"] = status;
  raid["designedDiskCount"] = designed;
  // Set explicitly so that an array without members has an empty list here and not null.
  raid["devices"] = Json::Value(Json::arrayValue);
  for (const std::string& d : devices) {
    // Only the path is given. The drive's id is left for the model to derive, as in "sdc" from
    // "/dev/sdc5".
    Json::Value device;
    device["path"] = d;
    raid["devices"].append(device);
  }
  return raid;
}

// A two-array pool of another unit with a write-back SSD cache, as the pool file keeps it.
Json::Value TwoArrayPool() {
  Json::Value pool;
  pool["num_id"] = 3;
  pool["dev_type"] = SPACE_DEV_ZQV;
  pool["has_lvm"] = true;
  pool["designed_pv_cnt"] = 2;
  pool["space_ref_type"] = SPACE_REF_STORAGE_POOL;
  pool["reuse_id"] = "reuse_3";
  pool["space_path"] = "/dev/vg1";
  pool["raid_group_limit"] = "ZELO_12";
  // The UUIDs are listed in descending order on purpose: the rendered list is expected as aaaa,
  // bbbb, which shows that it is sorted.
  pool["raid_uuid"].append("bbbb");
  pool["raid_uuid"].append("aaaa");
  // Designed for three members but holding two, so this array accounts for one failed disk, while
  // the next one has 3 of 3 and adds none.
  pool["raids"].append(Raid("aaaa", "/dev/md2", {"/dev/sdc5", "/dev/sdb5"}, 3));
  pool["raids"].append(Raid("bbbb", "/dev/md3", {"/dev/sdb6", "/dev/sdc6", "/dev/sdd6"}, 3));
  Json::Value info;
  // This UUID has to equal the raidUUID of the cache array below. The validity check uses it to
  // find out whether a cache the pool names is really there.
  info["cache_uuid"] = "cccc";
  info["cache_mode"] = FLASHCACHE_MODE_WRITE_BACK;
  pool["cache_info"].append(info);
  Json::Value cache = Raid("cccc", "/dev/md4", {"/dev/sde3"}, 1);
  cache["raid_level"] = RAID_TYPE_1;
  cache["cache_mode"] = FLASHCACHE_MODE_WRITE_BACK;
  pool["cache_raids"].append(cache);
  return pool;
}

Json::Value Parse(const char* text) {
  Json::Value value;
  EXPECT_TRUE(zelo::fromString(value, text)) << text;
  return value;
}

// Fills a default pool from the value alone, without a pool file or a scan, so the tests can feed
// it any JSON.
DetectedPool PoolFrom(const Json::Value& value) {
  DetectedPool pool;
  pool.FromJson(value);
  return pool;
}

}  // namespace

TEST(DetectedPoolJson, RendersThePoolForTheListAndReadsItBackEqual) {
  SimNas nas;
  const DetectedPool pool = PoolFrom(TwoArrayPool());
  ASSERT_TRUE(pool.IsValid());
  const Json::Value json = pool.ToJson();

  EXPECT_EQ(json["id"].asString(), "detected_3");
  EXPECT_EQ(json["pool_path"].asString(), "detected_3");
  EXPECT_EQ(json["limited_disk_number"].asInt(), 12);
  // The word follows the space reference type and not the number of arrays: a storage pool reads
  // "multiple", a volume "single".
  EXPECT_EQ(json["raidType"].asString(), "multiple");
  EXPECT_EQ(json["status"].asString(), "detected");
  EXPECT_EQ(json["summary_status"].asString(), "detected");
  EXPECT_FALSE(json["is_actioning"].asBool());
  EXPECT_EQ(json["suggestions"][0]["str"].asString(), "pool_detected_suggestion");
  EXPECT_EQ(json["suggestions"][0]["note"].asString(), "this pool is able to be assembled");
  // Drives are collected over both arrays, without their partition digits. The members sdc5, sdb5,
  // sdb6, sdc6 and sdd6 give three names, each listed once and in sorted order. The cache's drive
  // is kept apart.
  EXPECT_EQ(zelo::toString(json["disks"]), zelo::toString(Parse(R"(["sdb","sdc","sdd"])")));
  EXPECT_EQ(zelo::toString(json["cache_disks"]), zelo::toString(Parse(R"(["sde"])")));
  EXPECT_EQ(zelo::toString(json["raid_uuid"]), zelo::toString(Parse(R"(["aaaa","bbbb"])")));
  EXPECT_EQ(json["disk_failure_number"].asInt(), 1) << "md2 lacks one of its three members";
  EXPECT_EQ(json["cache_failure_count"].asInt(), 0);
  EXPECT_EQ(json["raids"][0]["raidLevel"].asString(), "raid_5");
  EXPECT_EQ(json["raids"][0]["normalDevCount"].asUInt(), 2u);
  // Members keep the order of the file, unlike the sorted disk list: sdc5 was written before sdb5.
  EXPECT_EQ(json["raids"][0]["devices"][0]["id"].asString(), "sdc");
  EXPECT_EQ(json["cache_raids"][0]["cache_mode"].asInt(), FLASHCACHE_MODE_WRITE_BACK);
  EXPECT_TRUE(json["is_unassembled_pool"].asBool());
  EXPECT_TRUE(json["can_assemble"].asBool());

  // Reads back the rendered form, not the value the pool was made from, so what ToJson writes must
  // hold everything that equality and the getters need.
  const DetectedPool back = PoolFrom(json);
  EXPECT_EQ(back, pool);
  EXPECT_EQ(back.GetPoolID(), 3);
  EXPECT_EQ(back.GetDevType(), SPACE_DEV_ZQV);
  EXPECT_EQ(back.GetSpaceReuseID(), 3);
}

TEST(DetectedPoolJson, PoolWithoutArraysRendersEmpty) {
  SimNas nas;
  const DetectedPool pool;
  const Json::Value json = pool.ToJson();
  // Lists must come out as empty arrays. A null would also count as empty, which is why the type
  // is checked as well.
  EXPECT_TRUE(json["raids"].isArray() && json["raids"].empty());
  EXPECT_TRUE(json["disks"].isArray() && json["disks"].empty());
  EXPECT_EQ(json["device_type"].asString(), "basic");
  EXPECT_EQ(json["hostname"].asString(), "");
  EXPECT_EQ(json["disk_failure_number"].asInt(), 0);
  EXPECT_EQ(json["raidType"].asString(), "single");
  EXPECT_EQ(json["limited_disk_number"].asInt(), -1);
  EXPECT_EQ(pool.GetRaidLevel(), RAID_TYPE_5);
  EXPECT_EQ(pool.GetSpaceReuseID(), -1);
}

TEST(DetectedPoolJson, DerivedTextsFollowTheirFields) {
  SimNas nas;
  struct Case {
    const char* key;
    Json::Value value;
    const char* rendered;
    Json::Value expected;
  };
  // The limit is not simply the digits of the text: 06 gives 6 and 24 gives 24, but 48 gives -1,
  // the same as a pool without a limit.
  const Case cases[] = {
      {"raid_group_limit", "ZELO_06", "limited_disk_number", 6},
      {"raid_group_limit", "ZELO_24", "limited_disk_number", 24},
      {"raid_group_limit", "ZELO_48", "limited_disk_number", -1},
      {"space_ref_type", SPACE_REF_UNUSED, "raidType", "single"},
      {"space_ref_type", SPACE_REF_VOLUME, "raidType", "single"},
      {"space_ref_type", SPACE_REF_SSD_CACHE, "raidType", "unknown"},
  };
  for (const Case& c : cases) {
    // Only the one field is set and the rest stay at their defaults, so the rendered text can
    // depend on nothing else.
    Json::Value value;
    value[c.key] = c.value;
    EXPECT_EQ(PoolFrom(value).ToJson()[c.rendered], c.expected) << c.key << " " << zelo::toString(c.value);
  }
}

TEST(DetectedPoolJson, DamagedValuesOfOtherKindsAreIgnored) {
  SimNas nas;
  const Json::Value damaged = Parse(
      R"({"num_id": "3", "dev_type": [], "has_lvm": 1, "designed_pv_cnt": -4, "raid_uuid": {"a": 1},
          "raids": [7, {"raidUUID": 5, "devices": [1, {"path": 3}, {"id": "sdb"}]}],
          "cache_info": [3, {"cache_uuid": "x"}, {"cache_uuid": "", "cache_mode": 1},
                         {"cache_uuid": "y", "cache_mode": -1}, {"cache_uuid": "z", "cache_mode": 2}],
          "cache_raids": "none"})");
  const Json::Value json = PoolFrom(damaged).ToJson();
  // The text "3" is not converted to a number; a value of the wrong kind leaves the field at its
  // default.
  EXPECT_EQ(json["num_id"].asInt(), -1);
  EXPECT_EQ(json["dev_type"].asInt(), SPACE_DEV_RAID);
  EXPECT_FALSE(json["has_lvm"].asBool());
  // The bare 7 still counts as an array, only one without data, so the damaged object after it
  // keeps index 1.
  EXPECT_EQ(json["raids"].size(), 2u);
  EXPECT_EQ(json["raids"][1]["devices"].size(), 1u) << "only the element with a \"path\" is a device";
  // Of the five elements only z is left: 3 is no object, x has no mode, and y has a negative one.
  EXPECT_EQ(json["cache_info"].size(), 1u);
  EXPECT_EQ(json["cache_info"][0]["cache_uuid"].asString(), "z");
  EXPECT_TRUE(nas.LogContains("Invalid cache info"));
}

TEST(DetectedPoolValidity, RefusesWhatCannotBeAssembledWhole) {
  SimNas nas;
  struct Case {
    const char* name;
    std::function<void(Json::Value&)> change;
    bool valid;
    const char* message;
  };
  // Each case changes the valid pool in as few places as its name needs. A write-back cache may
  // hold data that has not reached the arrays yet, so its loss makes the pool invalid, while a
  // write-around cache can go missing without harm.
  const Case cases[] = {
      {"whole", [](Json::Value&) {}, true, ""},
      {"a crashed array", [](Json::Value& p) { p["raids"][1]["raid_status"] = 4; }, false,
       "Raid (/dev/md3) of (bbbb) is crashed"},
      {"a degraded array", [](Json::Value& p) { p["raids"][1]["raid_status"] = 2; }, true, ""},
      {"a write-back cache gone", [](Json::Value& p) { p["cache_raids"] = Json::Value(Json::arrayValue); }, false,
       "Cache raid of (cccc) is missing"},
      {"a write-around cache gone",
       [](Json::Value& p) {
         p["cache_raids"] = Json::Value(Json::arrayValue);
         p["cache_info"][0]["cache_mode"] = FLASHCACHE_MODE_WRITE_AROUND;
       },
       true, ""},
      {"a crashed write-back cache", [](Json::Value& p) { p["cache_raids"][0]["raid_status"] = 4; }, false,
       "Cache raid (/dev/md4) of (cccc) is crashed"},
      {"more UUIDs than arrays", [](Json::Value& p) { p["raid_uuid"].append("dddd"); }, false,
       "raid count is not consistant"},
      {"groups and PV count differ",
       [](Json::Value& p) {
         p["dev_type"] = SPACE_DEV_MULTI_RAID;
         // The pool has two arrays, so a count of 3 breaks the rule that a multi-array device has
         // one physical volume for each array.
         p["designed_pv_cnt"] = 3;
       },
       false, "Inconsistant pv count (3) and raid count  (2)"},
      {"an SSD cache", [](Json::Value& p) { p["space_ref_type"] = SPACE_REF_SSD_CACHE; }, false, ""},
  };
  for (const Case& c : cases) {
    Json::Value value = TwoArrayPool();
    c.change(value);
    // All cases share one simulated unit, so a message left by an earlier case could otherwise
    // satisfy this one.
    nas.ClearLogs();
    EXPECT_EQ(PoolFrom(value).IsValid(), c.valid) << c.name;
    if (*c.message) {
      // The text is matched as it stands, spelling and spacing included, so rewording a log
      // message means changing the table too.
      EXPECT_TRUE(nas.LogContains(c.message)) << c.name;
    }
  }
  Json::Value missingCache = TwoArrayPool();
  missingCache["cache_raids"] = Json::Value(Json::arrayValue);
  missingCache["cache_info"][0]["cache_mode"] = FLASHCACHE_MODE_BYPASS;
  // The cache is still named in "cache_info" but has no array, and each such cache counts as one
  // failure whatever its mode.
  EXPECT_EQ(PoolFrom(missingCache).ToJson()["cache_failure_count"].asInt(), 1) << "counted though it is not needed";
}

TEST(DetectedPoolEquality, ComparesTheArraysNotTheirStateOrNumber) {
  SimNas nas;
  const Json::Value base = TwoArrayPool();
  Json::Value other = base;
  other["num_id"] = 9;
  other["raids"][0]["raid_status"] = 2;
  EXPECT_EQ(PoolFrom(base), PoolFrom(other)) << "number and array state are not compared";

  Json::Value fewer = base;
  fewer["raids"][1]["devices"].resize(2);
  // Every member on the left has to be found on the right. Two of three members pass this way
  // round; with the operands swapped the third has no match. Code that compares pools must mind
  // which one stands on the left.
  EXPECT_EQ(PoolFrom(fewer), PoolFrom(base)) << "a subset of the members compares equal one way";
  EXPECT_NE(PoolFrom(base), PoolFrom(fewer)) << "but not the other";

  Json::Value data = base;
  data["desc"] = "renamed";
  EXPECT_NE(PoolFrom(data), PoolFrom(base));
  Json::Value mode = base;
  mode["cache_info"][0]["cache_mode"] = FLASHCACHE_MODE_WRITE_THROUGH;
  EXPECT_NE(PoolFrom(mode), PoolFrom(base));
}

TEST(DetectedPoolOrder, PoolsWithoutUuidsComeFirstThenBySmallestUuid) {
  SimNas nas;
  Json::Value b, a, none;
  // The order looks at the smallest UUID of each pool: bb here, aa for the next, and none for the
  // third. The sorted numbers are 3, 2, 1, the reverse of the order they are put in.
  b["raid_uuid"] = Parse(R"(["zz", "bb"])");
  b["num_id"] = 1;
  a["raid_uuid"] = Parse(R"(["cc", "aa"])");
  a["num_id"] = 2;
  none["num_id"] = 3;
  std::vector<DetectedPool> pools = {PoolFrom(b), PoolFrom(a), PoolFrom(none)};
  std::sort(pools.begin(), pools.end(), DetectedPool::ComparePoolOrder);
  EXPECT_EQ(pools[0].GetPoolID(), 3);
  EXPECT_EQ(pools[1].GetPoolID(), 2);
  EXPECT_EQ(pools[2].GetPoolID(), 1);
  // std::sort requires that no element comes before its equal, also when neither pool has a UUID.
  EXPECT_FALSE(DetectedPool::ComparePoolOrder(PoolFrom(none), PoolFrom(none)));
}
