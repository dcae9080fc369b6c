// Suggestion records and the getter bases on the simulated NAS: the JSON a record gives, the
// arguments the volume and cache forms append (and what stands in for an id the platform cannot
// give), which key a cache getter chooses for a volume and a LUN, and the plural forms.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "space_status/suggestion_getter.h"
#include "support/sim_nas.h"

using namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition;
using zelo::test::BuiltSpace;
using zelo::test::PlatformSpace;
using zelo::test::SimNas;

namespace {

// Each text becomes a JSON string, so Args({"7"}) differs from an array holding the number 7.
// Starting from arrayValue makes an empty list an empty array rather than null.
Json::Value Args(const std::vector<std::string>& texts) {
  Json::Value args(Json::arrayValue);
  for (const std::string& text : texts) args.append(text);
  return args;
}

// A RAID 5 pool with "/volume1" served by an SSD cache numbered 7, and an iSCSI LUN.
struct CachedPool {
  // The order matters: the cache is attached to a volume that must already exist, and its number
  // is set through the path it got when it was added. The number 7 differs from the volume's 1, so
  // swapped arguments show up in the tests.
  CachedPool() {
    pool = nas.AddRaidPool(4, RAID_TYPE_5);
    cache = nas.AddSsdCache(2, RAID_TYPE_1);
    nas.AttachSsdCache(cache, "/volume1", 1);
    Json::Value number;
    number["cache_id"] = 7;
    nas.SetSpace(cache.path, number);
    lunPath = nas.AddIscsiLun(pool);
  }
  SimNas nas;
  BuiltSpace pool, cache;
  std::string lunPath;
  // Appends the first volume's name to the pool's path, so "/dev/vg1" gives "/dev/vg1/volume_1".
  std::string VolumePath() const { return pool.path + "/volume_1"; }
};

// A pool-level advice that says how many arrays the pool has.
class ArrayCountGetter final : public SugPoolGetter {
 public:
  // Appends the number 1 when the condition has a space record and 0 when it has none. This
  // override hides the base's three-argument overloads, and the using declaration below makes them
  // callable again on this type.
  Suggestion GetSuggestion(const PoolCondition& pool) const override {
    Suggestion advice("storage_pool", "pool_arrays", "", true);
    advice.AppendArg(pool.GetSpace() ? 1 : 0);
    return advice;
  }
  using SugPoolGetter::GetSuggestion;
};

}  // namespace

// Covers the four ways a record comes about. The empty one has no value yet counts as exclusive,
// an empty note is left out of the JSON, and a record made from ready JSON is kept as given and is
// exclusive.
TEST(Suggestion, RecordsGiveTheirJsonAndFlags) {
  Json::Value built;
  built["type"] = "warning";
  built["str"] = "pool_missing";
  built["arg"] = Args({"3"});
  struct Case {
    const char* name;
    Suggestion suggestion;
    bool value, exclusive;
    const char* json;
  } cases[] = {
      {"empty", Suggestion(), false, true, "null"},
      {"no note", Suggestion("volume", "fsck", "", false), true, false,
       R"({"section":"volume","str":"fsck","type":"warning"})"},
      {"note", Suggestion("common", "backup", "now", true), true, true,
       R"({"note":"now","section":"common","str":"backup","type":"warning"})"},
      {"built elsewhere", Suggestion(built), true, true, R"({"arg":["3"],"str":"pool_missing","type":"warning"})"},
  };
  Json::StreamWriterBuilder writer;
  // An empty indentation puts the JSON on one line. JsonCpp writes object members sorted by key,
  // which is why the expected texts list "note" before "section" whatever the order of assignment.
  writer["indentation"] = "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.suggestion.HasValue(), c.value);
    EXPECT_EQ(c.suggestion.IsExclusive(), c.exclusive);
    EXPECT_EQ(Json::writeString(writer, c.suggestion.ToJson()), c.json);
  }
}

// Appending to an empty suggestion must leave it null. Writing "arg" into a null Json::Value would
// turn it into an object, and it could then pass for a suggestion that has a value.
TEST(Suggestion, ArgumentsAppendInOrderAndNeverToTheEmptySuggestion) {
  SimNas nas;
  Suggestion empty;
  empty.AppendArg("x");
  EXPECT_TRUE(empty.ToJson().isNull());
  EXPECT_FALSE(empty.HasValue());
  EXPECT_TRUE(nas.LogContains("Bug: append arg without initialize"));

  Json::Value odd;
  odd["str"] = "k";
  // The text here is not an array, so the first append replaces it with one. The second append
  // then extends that array, and "str" stays as it was.
  odd["arg"] = "not an array";
  Suggestion advice(odd);
  advice.AppendArg("a");
  advice.AppendArg(4096);
  Json::Value expected(Json::arrayValue);
  expected.append("a");
  // A number stays a number in the array and is not turned into text as the ids are.
  expected.append(4096);
  EXPECT_EQ(advice.ToJson()["arg"], expected);
  EXPECT_EQ(advice.ToJson()["str"], "k");
}

TEST(Suggestion, VolumeAndCacheFormsAppendTheirIdsAndAreNotExclusive) {
  CachedPool unit;
  const auto volume = PlatformSpace(unit.VolumePath());
  const auto lun = PlatformSpace(unit.lunPath);
  // Takes what follows the last underscore, so a path ending in "iscsi_3" gives "3". Searching
  // from the end keeps underscores earlier in the path from mattering.
  const std::string lunId = unit.lunPath.substr(unit.lunPath.rfind('_') + 1);  // "<pool>/iscsi_<i>"
  // Exclusive and already holding one argument, so the cases can show that the forms clear the
  // flag in their result and append after what is there.
  Suggestion source("volume", "cache_repair", "", true);
  source.AppendArg("first");
  struct Case {
    const char* name;
    Suggestion suggestion;
    // The cache form adds the cache number first and the space id second. For the LUN without a
    // cache an empty text stands in the first place, so that the id keeps its position for the
    // text that uses it.
    Json::Value args;
  } cases[] = {
      {"volume", VolumeSuggestion(source, volume.get()), Args({"first", "1"})},
      {"lun", VolumeSuggestion(source, lun.get()), Args({"first", lunId})},
      {"cached volume", CacheSuggestion(source, volume.get()), Args({"first", "7", "1"})},
      {"uncached lun", CacheSuggestion("volume", "lun_cache_repair", lun.get()), Args({"", lunId})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.suggestion.HasValue());
    EXPECT_FALSE(c.suggestion.IsExclusive());
    EXPECT_EQ(c.suggestion.ToJson()["arg"], c.args);
  }
  EXPECT_TRUE(unit.nas.LogContains("Failed to get cache id for suggestion"));
}

TEST(Suggestion, AFailedUiIdLeavesAnEmptyArgumentInItsPlace) {
  CachedPool unit;
  const auto volume = PlatformSpace(unit.VolumePath());
  // Set after the record was read, so only the id lookup inside the suggestion fails. The cache
  // number still arrives and just the last argument is empty.
  unit.nas.FailEvery("ZELOSpaceUIVolumeIDGet", QLIBC_ERR_IO);
  const Suggestion advice = CacheSuggestion("volume", "cache_repair", volume.get());
  EXPECT_EQ(advice.ToJson()["arg"], Args({"7", ""}));
  EXPECT_TRUE(unit.nas.LogContains("Failed to get space id for suggestion"));
}

// Each getter is called with the same pool and cache and with different children; what varies is
// which of the three it listens to.
TEST(SugGetter, EachBaseAnswersForItsKindOfChild) {
  CachedPool unit;
  const auto poolSpace = PlatformSpace(unit.pool.path);
  const auto volumeSpace = PlatformSpace(unit.VolumePath());
  const auto lunSpace = PlatformSpace(unit.lunPath);
  const PoolCondition pool(poolSpace.get());
  // This condition has no cache record. The cache getter below still reports number 7, so it finds
  // the cache through the volume and not through this argument.
  const CacheCondition cache(nullptr);
  const VolumeCondition volume(volumeSpace.get());
  const BlkLunCondition lun(lunSpace.get());

  const Suggestion preset("volume", "fsck", "", false);
  const SugGetter fixed(preset);
  EXPECT_EQ(fixed.GetSuggestion(pool, cache, volume).ToJson(), preset.ToJson());
  EXPECT_EQ(fixed.GetSuggestion(pool, cache, lun).ToJson(), preset.ToJson());

  const ArrayCountGetter poolGetter;
  // The pool getter ignores the child: volume and LUN give the same exclusive advice.
  for (const Suggestion& s : {poolGetter.GetSuggestion(pool, cache, volume), poolGetter.GetSuggestion(pool, cache, lun)}) {
    EXPECT_TRUE(s.IsExclusive());
    EXPECT_EQ(s.ToJson()["arg"][0], 1);
  }

  const SugCacheGetter cacheGetter("cache_repair", "lun_cache_repair");
  EXPECT_EQ(cacheGetter.GetSuggestion(pool, cache, volume).ToJson()["str"], "cache_repair");
  EXPECT_EQ(cacheGetter.GetSuggestion(pool, cache, volume).ToJson()["arg"], Args({"7", "1"}));
  EXPECT_EQ(cacheGetter.GetSuggestion(pool, cache, lun).ToJson()["str"], "lun_cache_repair");
  // A null child is treated as a LUN when the key is chosen, so only a volume condition selects
  // the first key.
  EXPECT_EQ(cacheGetter.GetSuggestion(pool, cache, nullptr).ToJson()["str"], "lun_cache_repair");

  const SugVolumeGetter volumeGetter(Suggestion("volume", "fsck", "", true));
  const Suggestion aboutVolume = volumeGetter.GetSuggestion(pool, cache, volume);
  EXPECT_FALSE(aboutVolume.IsExclusive());
  EXPECT_EQ(aboutVolume.ToJson()["arg"], Args({"1"}));
  // For a LUN the preset comes back untouched: it is still exclusive and no id is appended. The
  // volume call above had cleared the flag and added "1".
  EXPECT_TRUE(volumeGetter.GetSuggestion(pool, cache, lun).IsExclusive());
  EXPECT_FALSE(volumeGetter.GetSuggestion(pool, cache, lun).ToJson().isMember("arg"));

  // An empty preset must stay empty. Adding the volume's id would make an advice without a key out
  // of it.
  const Suggestion nothing = SugVolumeGetter(Suggestion()).GetSuggestion(pool, cache, volume);
  EXPECT_FALSE(nothing.HasValue());
  EXPECT_TRUE(nothing.IsExclusive());  // the merge never appends an advice without a value
}

// An unknown key, the empty one included, comes back unchanged, so callers can pass any key
// without checking it first.
TEST(PluralMap, GivesThePluralFormOnlyWhenAskedAndKnown) {
  const PluralMap plurals(std::map<std::string, std::string>{{"pool_replace_disk", "pool_replace_disk_multiple"}});
  struct Case {
    const char* key;
    bool plural;
    const char* expected;
  } cases[] = {
      {"pool_replace_disk", true, "pool_replace_disk_multiple"},
      {"pool_replace_disk", false, "pool_replace_disk"},
      {"pool_expand", true, "pool_expand"},
      {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(plurals.Get(c.key, c.plural), c.expected) << c.key << " " << c.plural;
  // A default-made map knows no plurals and answers with the key itself, even when the plural is
  // asked for.
  EXPECT_EQ(PluralMap().Get("pool_replace_disk", true), "pool_replace_disk");
}
