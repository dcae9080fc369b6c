// The listing of each kind of space, in each state a user meets, against its expected document
// in tests/space_lib/golden/<kind>.json, compared as JSON values.
//
// Normalised before the comparison, in one way for every document: each member named "uuid"
// (at any depth) reads "<uuid>", since the simulated unit makes new UUIDs for every fixture, and
// the listing is read back from its JSON text, so a number compares by its value, not by the
// integer type it was built with; nothing else of the listings varies between runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "missing_space/missing_space.h"
#include "pool_lib/pool_lib.h"
#include "space_lib/space_lib.h"
#include "space_lib/dump_fixture.h"
#include "support/run_tool.h"
#include "support/sim_nas.h"
#include "zelo/clock.h"
#include "zelo/json_ext.h"
#include "zelo/sim_states.h"

using ZELO::QMX::STORAGE_MANAGER::MissingSpace;
using ZELO::QMX::STORAGE_MANAGER::Pool;
using ZELO::QMX::STORAGE_MANAGER::Space;
using zelo::test::BuiltSpace;
using zelo::test::DumpOf;
using zelo::test::SimNas;

namespace {

void Normalise(Json::Value& value) {
  if (value.isObject()) {
    for (const std::string& key : value.getMemberNames()) {
      if (key == "uuid" && value[key].isString())
        value[key] = "<uuid>";
      else
        Normalise(value[key]);
    }
  } else if (value.isArray()) {
    for (Json::Value& element : value) Normalise(element);
  }
}

// The pool list's entry of the pool (its space object with the pool keys).
Json::Value PoolEntry(const std::string& path) {
  Space space(SPACE_REF_ALL);
  Pool pool;
  Json::Value list(Json::arrayValue);
  EXPECT_TRUE(pool.DumpPools(space, list));
  (void)pool.DumpUnDeployed(space, list);
  for (const Json::Value& entry : list) {
    if (entry["space_path"] == path) return entry;
  }
  return Json::Value();
}

// A RAID 1 pool beside a hybrid-RAID pool, known to the space table, whose drives are then pulled.
void LoseRaidPool(SimNas& nas) {
  nas.AddHybridPool(3, 1);
  BuiltSpace gone = nas.AddRaidPool(2, RAID_TYPE_1, 1);
  MissingSpace::DoUpdateAll();
  nas.PullDrives(gone);
  MissingSpace::DoUpdateAll();
}

struct GoldenCase {
  const char* kind;
  // Lays out the unit, puts it into its state and returns the listing.
  std::function<Json::Value(SimNas&)> listing;
};

const std::vector<GoldenCase>& Cases() {
  static const std::vector<GoldenCase> cases = {
      {"hybrid_raid_pool", [](SimNas& nas) { return PoolEntry(nas.AddHybridPool(3, 1).path); }},
      {"raid_pool", [](SimNas& nas) { return PoolEntry(nas.AddRaidPool(2, RAID_TYPE_1, 1).path); }},
      {"volume",
       [](SimNas& nas) { return DumpOf(SPACE_REF_VOLUME, nas.AddHybridPool(3, 1).path + "/volume_1", true); }},
      {"block_lun",
       [](SimNas& nas) { return DumpOf(SPACE_REF_ISCSI, nas.AddIscsiLun(nas.AddHybridPool(3, 0)), true); }},
      {"ssd_cache", [](SimNas& nas) { return DumpOf(SPACE_REF_SSD_CACHE, nas.AddSsdCache(2).path, false); }},
      {"unused_raid", [](SimNas& nas) { return PoolEntry(nas.AddUnusedRaid(2, RAID_TYPE_1).path); }},
      // The space table knows each pool before its drives go, as on a unit that has run a while.
      {"degraded_pool",
       [](SimNas& nas) {
         BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 1);
         MissingSpace::DoUpdateAll();
         nas.PullDrive(pool.drives[2]);
         MissingSpace::DoUpdateAll();
         return PoolEntry(pool.path);
       }},
      {"crashed_pool",
       [](SimNas& nas) {
         BuiltSpace pool = nas.AddRaidPool(3, RAID_TYPE_5, 1);
         MissingSpace::DoUpdateAll();
         nas.PullDrive(pool.drives[1]);
         nas.PullDrive(pool.drives[2]);
         MissingSpace::DoUpdateAll();
         return PoolEntry(pool.path);
       }},
      // Growing by drives: a hybrid-RAID mirror may (a plain RAID 1 pool may not).
      {"expanding_pool",
       [](SimNas& nas) {
         BuiltSpace pool = nas.AddHybridPool(2, 1);
         zelo::sim::BuildSpec spec;
         spec.finishedSteps = 1;
         spec.totalSteps = 3;
         EXPECT_TRUE(zelo::sim::BeginBuild(pool.path, spec));
         return PoolEntry(pool.path);
       }},
      {"read_only_volume",
       [](SimNas& nas) {
         BuiltSpace pool = nas.AddHybridPool(3, 1);
         EXPECT_TRUE(zelo::sim::SetVolumeReadOnly(pool.volumes[0]));
         return DumpOf(SPACE_REF_VOLUME, pool.path + "/volume_1", true);
       }},
      // A missing pool is in no list of live spaces: the unit's overview and the missing-pool
      // list the UI asks for are where it shows.
      {"missing_pool",
       [](SimNas& nas) {
         LoseRaidPool(nas);
         Json::Value overview(Json::objectValue);
         Space::DumpOverview(overview);
         return overview;
       }},
      {"missing_pool_list",
       [](SimNas& nas) {
         LoseRaidPool(nas);
         std::string out;
         EXPECT_EQ(zelo::test::RunTool(zelo::test::ToolPath("zelowebapi"),
                                       {"--exec", "api=ZELO.Storage.CGI.MissingPool", "version=1", "method=list"}, out),
                   0)
             << out;
         Json::Value reply;
         EXPECT_TRUE(zelo::fromString(reply, out)) << out;
         return reply["data"];
       }},
  };
  return cases;
}

TEST(GoldenListings, EachKindOfSpaceListsAsItsDocumentSays) {
  for (const GoldenCase& c : Cases()) {
    SCOPED_TRACE(c.kind);
    SimNas nas;
    // The UI words the listings fill into their texts, so that a text argument shows what it says.
    nas.WriteFile("/usr/zelo/zeloman/webman/texts/enu/strings",
                  "[common]\nsize_gb=GB\n[volume]\nvolume_min_disk_size_note=The new drive needs at least {0}.\n");
    zelo::Sleep(7);  // the status mapping cache's window passes between the fixtures
    Json::Value actual;
    ASSERT_TRUE(zelo::fromString(actual, zelo::toString(c.listing(nas))));
    Normalise(actual);
    Json::Value expected;
    const std::string file = std::string(ZELO_GOLDEN_DIR) + "/" + c.kind + ".json";
    ASSERT_TRUE(zelo::fromFile(expected, file)) << file;
    EXPECT_EQ(actual, expected) << "listed:\n" << actual.toStyledString();
  }
}

}  // namespace
