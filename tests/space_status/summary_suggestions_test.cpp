// What a listing shows beside a top-level space, on the simulated NAS: the best-ranked advice
// over its volumes and LUNs, alone when it is about the pool, merged with the siblings' advice
// when it is about one volume, nothing when an acting child ranks first; nothing beside a space
// that is not top-level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "space_status/suggestion_world.h"
#include "zelo/sim_states.h"

using namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition;
using zelo::test::BuiltSpace;
using zelo::test::PlatformSpace;
using zelo::test::SimNas;
using zelo::test::SuggestionsOf;

namespace {

// The keys of the suggestions, in order.
std::vector<std::string> Keys(const Json::Value& suggestions) {
  // Reads only "str", in array order, so comparing the result checks the order and number of
  // suggestions too. An entry without a key shows as an empty text and is not dropped.
  std::vector<std::string> keys;
  for (const Json::Value& s : suggestions) keys.push_back(s["str"].asString());
  return keys;
}

using KeyList = std::vector<std::string>;

// Sets the used bytes to the volume's full size, which leaves nothing free. The lookup falls back
// to the first volume when the mount is unknown, so a misspelled mount would fill the wrong one
// without an error.
void FillUp(SimNas& nas, const std::string& mount) {
  nas.Mutate([&](Json::Value& w) {
    Json::Value& volume = zelo::test::WorldEntry(w, "volumes", "path", mount);
    volume["used"] = volume["size"];
  });
}

// Doubles the device's size and leaves the file system as it is, which makes the volume
// expandable. The size is read as 64 bits because byte counts of this order do not fit in 32.
void LetGrow(SimNas& nas, const std::string& spacePath) {
  nas.Mutate([&](Json::Value& w) {
    Json::Value& space = zelo::test::WorldEntry(w, "spaces", "path", spacePath);
    space["size"] = space["size"].asUInt64() * 2;
  });
}

}  // namespace

TEST(SummarySuggestions, NoSpaceAndSpacesThatAreNotTopLevel) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5);
  const BuiltSpace cache = nas.AddSsdCache(2, RAID_TYPE_1);
  // Gives the pool something to advise. Without it, the empty lists for the volume and the cache
  // would prove nothing.
  zelo::sim::RecordFsError("/volume1");

  // Starts with a text to show that the JSON form discards what it was given and leaves an empty
  // array, even for a null space.
  Json::Value json = "held before";
  GetSummarySuggestions(nullptr, json);
  EXPECT_EQ(json, Json::Value(Json::arrayValue));
  EXPECT_TRUE(nas.LogContains("Bad parameter"));

  for (const std::string& path : {pool.path + "/volume_1", cache.path}) {
    EXPECT_EQ(SuggestionsOf(path), Json::Value(Json::arrayValue)) << path;
  }
  EXPECT_EQ(Keys(SuggestionsOf(pool.path)), KeyList{"volume_fs_error_fsck"}) << "the pool carries its volume's advice";

  // Read before the fault is set, so that only the listing of the children fails and not the read
  // of the pool itself.
  const auto record = PlatformSpace(pool.path);
  nas.FailEvery("ZELOSpaceInfoFilter", QLIBC_ERR_IO);  // the pool's children are asked by pool path
  GetSummarySuggestions(record.get(), json);
  EXPECT_EQ(json, Json::Value(Json::arrayValue)) << "no advice rather than advice about some children";
  EXPECT_TRUE(nas.LogContains("Failed to enum all volumes"));
  nas.ClearFaults();

  // Unlike the JSON form, the vector form keeps what the caller holds and adds the pool's advice
  // behind it.
  std::vector<Suggestion> held(1, Suggestion("volume", "earlier", "", false));
  GetSummarySuggestions(record.get(), held);
  ASSERT_EQ(held.size(), 2u) << "the vector form appends";
  EXPECT_EQ(held[0].ToJson()["str"], "earlier");
}

TEST(SummarySuggestions, APoolWithoutChildrenIsJudgedByItself) {
  struct Case {
    const char* what;
    // An ASSERT inside one of these functions leaves only that function. The case goes on, and its
    // key comparison then runs on an unchanged pool.
    void (*change)(SimNas&, const BuiltSpace&);
    KeyList keys;
  } cases[] = {
      {"normal", [](SimNas&, const BuiltSpace&) {}, {}},
      {"acting", [](SimNas&, const BuiltSpace& p) { ASSERT_TRUE(zelo::sim::BeginBuild(p.path)); }, {}},
      {"an interrupted expansion",
       [](SimNas&, const BuiltSpace& p) { ASSERT_TRUE(zelo::sim::LeaveExpansionUnfinished(p.path, 1ULL << 40)); },
       {"pool_suggestion_unfinished_action_link"}},
      {"degraded", [](SimNas& n, const BuiltSpace& p) { n.PullDrive(p.drives[0]); }, {"volume_status_repair_note"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimNas nas;
    // The second argument asks for no volumes, so any advice has to come from the pool itself.
    const BuiltSpace pool = nas.AddHybridPool(4, 0);
    c.change(nas, pool);
    const Json::Value suggestions = SuggestionsOf(pool.path);
    EXPECT_EQ(Keys(suggestions), c.keys);
    // Guards the index: with no keys expected, there is no first suggestion to look into.
    if (!c.keys.empty()) {
      EXPECT_EQ(suggestions[0]["type"], "warning");
    }
  }
}

// Both volumes sit on the degraded pool and lead to the same repair advice. It is exclusive, so it
// stands alone: one entry instead of one for each volume, and the file-system check is left out.
TEST(SummarySuggestions, ADegradedPoolWhoseVolumeNeedsACheckShowsTheRepairAdviceOnce) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5, 2);
  ASSERT_TRUE(zelo::sim::RecordFsError("/volume1"));
  EXPECT_EQ(Keys(SuggestionsOf(pool.path)), KeyList{"volume_fs_error_fsck"});
  nas.PullDrive(pool.drives[1]);
  const Json::Value suggestions = SuggestionsOf(pool.path);
  ASSERT_EQ(Keys(suggestions), KeyList{"volume_status_repair_note"}) << "the pool's repair outranks the volume's check";
  EXPECT_EQ(suggestions[0]["section"], "volume");
  EXPECT_EQ(suggestions[0]["arg"].size(), 1u);
}

TEST(SummarySuggestions, VolumeAdviceMergesInChildOrder) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5, 2);
  ASSERT_TRUE(zelo::sim::RecordFsError("/volume1"));
  ASSERT_TRUE(zelo::sim::SetVolumeReadOnly("/volume2"));
  const Json::Value suggestions = SuggestionsOf(pool.path);
  // Both advices are about a single volume and therefore merge. They follow the order of the
  // volumes and not their rank: the read-only volume ranks higher (3004 against 1006) but comes
  // second.
  ASSERT_EQ(Keys(suggestions), (KeyList{"volume_fs_error_fsck", "volume_status_crashed_bkp"}));
  EXPECT_EQ(suggestions[0]["arg"][0], "1");
  EXPECT_EQ(suggestions[1]["arg"][0], "2");
  EXPECT_FALSE(suggestions[0].isMember("note"));
}

// Whether the pool stays silent depends on who ranks first. Resizing has code 100: it beats an
// expandable volume (0), so nothing is shown, but loses to an almost full one (1003), whose advice
// appears.
TEST(SummarySuggestions, AnActingVolumeRankedFirstSilencesThePool) {
  struct Case {
    const char* what;
    void (*second)(SimNas&, const BuiltSpace&);
    KeyList keys;
  } cases[] = {
      {"beside an expandable volume", [](SimNas& n, const BuiltSpace& p) { LetGrow(n, p.path + "/volume_2"); }, {}},
      {"beside an almost full one", [](SimNas& n, const BuiltSpace&) { FillUp(n, "/volume2"); },
       {"volume_usage_suggestion"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimNas nas;
    const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5, 2);
    zelo::sim::BuildSpec resize;
    resize.task = 32;  // the file system is being resized
    resize.arraySteps = 0;
    ASSERT_TRUE(zelo::sim::BeginBuild(pool.path + "/volume_1", resize));
    // Runs after the resize has begun, so the second volume's state is changed while the first is
    // already acting.
    c.second(nas, pool);
    EXPECT_EQ(Keys(SuggestionsOf(pool.path)), c.keys);
  }
}

// The first volume has two reasons at once and must settle on the check. The second has only the
// drive's bad sectors. Both reach the same status code, 1004, so their advices merge.
TEST(SummarySuggestions, BadSectorsWithACheckAndAScrubbingAdviseTheCheck) {
  SimNas nas;
  const BuiltSpace pool = nas.AddRaidPool(4, RAID_TYPE_5, 2);
  // Bad blocks in the file system ask for a check, bad sectors on a drive for a scrubbing.
  nas.Mutate([](Json::Value& w) { zelo::test::WorldEntry(w, "volumes", "path", "/volume1")["bad_blocks"] = 3; });
  // The drive serves both volumes: the second is told to scrub, at the same rank as the first.
  ASSERT_TRUE(zelo::sim::MarkBadSectors(pool.drives[0], 8));
  const Json::Value suggestions = SuggestionsOf(pool.path);
  EXPECT_EQ(Keys(suggestions), (KeyList{"volume_bad_sector_fsck", "volume_bad_sector_scrubbing"}))
      << "an empty advice of the first would hide the second's";
  // The log line would mean that no key was found for a volume's combination of reasons, which the
  // key comparison alone would not explain.
  EXPECT_FALSE(nas.LogContains("Failed to get fsck/scrubbing suggestion string key"));
}
