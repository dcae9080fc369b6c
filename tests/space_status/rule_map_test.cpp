// The suggestion rules as one table: each rule's key, its rank (a query of its own condition
// reaches it and no earlier rule), what it silences (a query that also matches a later rule
// still reaches it), and whether its advice is shown alone, merged with its siblings' or not at
// all. The getters are asked on a NAS where each has something to say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "missing_space/missing_space.h"
#include "space_status/rule_map.h"
#include "support/sim_nas.h"
#include "zelo/sim_states.h"

using namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition;
using zelo::test::BuiltSpace;
using zelo::test::PlatformSpace;
using zelo::test::SimNas;

namespace {

using P = _tag_POOL_CONDITION_TYPE_;
using C = _tag_CACHE_CONDITION_TYPE_;
using V = _tag_VOLUME_CONDITION_TYPE_;
using B = _tag_BLKLUN_CONDITION_TYPE_;

constexpr int kAny = -1;  // the field's wildcard
constexpr int kNot = -2;  // the key is not about a volume (or a block LUN)

// Fields left out of a row stay wildcards, so {14} asks for pool condition 14 with anything else,
// and {kAny, 14} for cache condition 14 on any pool.
struct Key {
  int pool = kAny, cache = kAny, volume = kAny, blkLun = kAny;
};

// The wildcard and the "not of this kind" mark are stored as different numbers in each field, so
// the caller passes both: 14 and 13 for a volume, 2 and 1 for a block LUN. No row uses kNot for
// the pool or the cache, which is why 17 is passed twice there.
unsigned int Field(int value, unsigned int any, unsigned int notOfKind) {
  if (value == kAny) return any;
  return value == kNot ? notOfKind : static_cast<unsigned int>(value);
}

// A volume query {pool, cache, volume} or, for a negative volume, a LUN query {pool, cache, lun 0}.
Condition Query(int pool, int cache, int volume) {
  // The type of the third argument picks the constructor, and with it whether the query is about a
  // volume or a block LUN. Without the casts plain ints would not convert to these enums.
  if (volume < 0) return Condition(P(pool), C(cache), BLKLUN_CONDITION_NORMAL);
  return Condition(P(pool), C(cache), V(volume));
}
// It has the same number as kAny but never meets it: this one goes to Query, kAny only to Key and
// Field.
constexpr int kLun = -1;

// Alone means advice that is exclusive, Merged advice that is not. Nothing stands for an empty
// suggestion, which the test below also expects to report itself as exclusive.
enum class Shown { Alone, Merged, Nothing };

// Row 3 shows how the fields work together. Its key is pool 7, it silences rule 6 (cache 14), and
// Query(7, 14, 0) matches both, so the lookup has to stop at 3.
struct Row {
  unsigned int index;
  Key key;
  Condition own;       // the rule's condition with its wildcards normal
  int silenced;        // a later rule that a query of both conditions does not reach; -1 none
  Condition both;      // that query
  Shown shown;
};

// A RAID 5 pool whose volume has a write-back SSD cache, a file-system error and room to grow,
// whose drives have room for the pool to grow, and which the space table knows.
struct AdvisingNas {
  AdvisingNas() {
    pool = nas.AddRaidPool(4, RAID_TYPE_5);
    const BuiltSpace cache = nas.AddSsdCache(2, RAID_TYPE_1);
    nas.AttachSsdCache(cache, "/volume1", 1);
    // The cast comes before the shift because 1 is an int, too narrow to be shifted by 40 bits.
    nas.SetMemberPartitionSize(Json::UInt64(1) << 40);
    zelo::sim::RecordFsError("/volume1");
    // This comes last so that the update sees the finished NAS, with the pool, the cache and the
    // file-system error in place.
    ZELO::QMX::STORAGE_MANAGER::MissingSpace::UpdateAll();
  }
  SimNas nas;
  BuiltSpace pool;
};

}  // namespace

TEST(RuleMap, TheRulesInRankOrder) {
  // The order is what is being tested, since the first match wins. Rules on a pair of conditions
  // stand before the rules on one of them: rule 8 (pool 6 with volume 9) precedes rule 9 (pool 6)
  // and rule 17 (volume 9). In rows 8, 12 and 13 the rule's own query already matches the silenced
  // rule, so both queries are the same. Where silenced is -1, no later rule can match together
  // with this one, and the default Condition is never looked at.
  const std::vector<Row> rows = {
      {0, {14}, Query(14, 0, 0), 6, Query(14, 14, 0), Shown::Alone},
      {1, {15}, Query(15, 0, 0), 7, Query(15, 15, 0), Shown::Alone},
      {2, {10}, Query(10, 0, 0), 10, Query(10, 10, 0), Shown::Alone},
      {3, {7}, Query(7, 0, 0), 6, Query(7, 14, 0), Shown::Alone},
      {4, {12}, Query(12, 0, 0), 11, Query(12, 8, 0), Shown::Alone},
      {5, {8}, Query(8, 0, 0), 15, Query(8, 0, 10), Shown::Alone},
      {6, {kAny, 14}, Query(0, 14, 0), 8, Query(6, 14, 9), Shown::Merged},
      {7, {kAny, 15}, Query(0, 15, 0), 9, Query(6, 15, 0), Shown::Merged},
      {8, {6, kAny, 9, kNot}, Query(6, 0, 9), 17, Query(6, 0, 9), Shown::Alone},
      {9, {6}, Query(6, 0, 0), 10, Query(6, 10, 0), Shown::Alone},
      {10, {kAny, 10}, Query(0, 10, 0), 15, Query(0, 10, 10), Shown::Merged},
      {11, {kAny, 8}, Query(0, 8, 0), 17, Query(0, 8, 9), Shown::Merged},
      {12, {kAny, 9, 9, kNot}, Query(0, 9, 9), 17, Query(0, 9, 9), Shown::Merged},
      {13, {kAny, 9, 8, kNot}, Query(0, 9, 8), 18, Query(0, 9, 8), Shown::Merged},
      {14, {kAny, 9, kNot, 0}, Query(0, 9, kLun), 19, Query(5, 9, kLun), Shown::Merged},
      {15, {kAny, kAny, 10, kNot}, Query(0, 0, 10), 19, Query(5, 0, 10), Shown::Merged},
      {16, {kAny, kAny, 11, kNot}, Query(0, 0, 11), 19, Query(5, 0, 11), Shown::Merged},
      {17, {kAny, kAny, 9, kNot}, Query(0, 0, 9), 19, Query(5, 0, 9), Shown::Merged},
      {18, {kAny, kAny, 8, kNot}, Query(0, 0, 8), 19, Query(5, 0, 8), Shown::Merged},
      {19, {5}, Query(5, 0, 0), 20, Query(5, 2, 0), Shown::Alone},
      {20, {kAny, 2}, Query(0, 2, 0), 28, Query(0, 2, 4), Shown::Merged},
      {21, {kAny, 4}, Query(0, 4, 0), 28, Query(0, 4, 4), Shown::Merged},
      {22, {kAny, 11}, Query(0, 11, 0), 28, Query(0, 11, 4), Shown::Merged},
      {23, {kAny, 7}, Query(0, 7, 0), 28, Query(0, 7, 4), Shown::Merged},
      {24, {kAny, 12}, Query(0, 12, 0), 28, Query(0, 12, 4), Shown::Merged},
      {25, {kAny, 6}, Query(0, 6, 0), 28, Query(0, 6, 4), Shown::Merged},
      {26, {kAny, 3}, Query(0, 3, 0), 28, Query(0, 3, 4), Shown::Merged},
      {27, {kAny, 5}, Query(0, 5, 0), 28, Query(0, 5, 4), Shown::Merged},
      {28, {kAny, kAny, 4, kNot}, Query(0, 0, 4), 31, Query(13, 0, 4), Shown::Merged},
      {29, {kAny, kAny, 5, kNot}, Query(0, 0, 5), 31, Query(13, 0, 5), Shown::Merged},
      {30, {kAny, kAny, 6, kNot}, Query(0, 0, 6), 31, Query(13, 0, 6), Shown::Merged},
      {31, {13}, Query(13, 0, 0), 32, Query(13, 13, 0), Shown::Alone},
      {32, {kAny, 13}, Query(0, 13, 0), 33, Query(1, 13, 0), Shown::Merged},
      {33, {1}, Query(1, 0, 0), 34, Query(1, 0, 7), Shown::Alone},
      {34, {kAny, kAny, 7, kNot}, Query(0, 0, 7), 36, Query(0, 16, 7), Shown::Merged},
      {35, {16, 0, 0, kNot}, Query(16, 0, 0), -1, Condition(), Shown::Nothing},
      {36, {kAny, 16}, Query(0, 16, 0), 37, Query(0, 16, 12), Shown::Nothing},
      {37, {kAny, kAny, 12, kNot}, Query(0, 0, 12), 38, Query(4, 0, 12), Shown::Nothing},
      {38, {4}, Query(4, 0, 0), 39, Query(4, 1, 0), Shown::Alone},
      {39, {kAny, 1}, Query(0, 1, 0), 40, Query(2, 1, 0), Shown::Merged},
      {40, {2}, Query(2, 0, 0), 42, Query(2, 0, 1), Shown::Alone},
      {41, {3}, Query(3, 0, 0), 42, Query(3, 0, 1), Shown::Alone},
      {42, {kAny, kAny, 1, kNot}, Query(0, 0, 1), -1, Condition(), Shown::Merged},
      {43, {kAny, kAny, 2, kNot}, Query(0, 0, 2), -1, Condition(), Shown::Merged},
      {44, {kAny, kAny, 3, kNot}, Query(0, 0, 3), -1, Condition(), Shown::Merged},
  };
  // The loop indexes ruleMap by row, so a difference in size has to end the test here and not
  // merely be noted.
  ASSERT_EQ(RuleMap::ruleMap.size(), rows.size());

  AdvisingNas world;
  const auto poolRecord = PlatformSpace(world.pool.path);
  const auto volumeRecord = PlatformSpace(world.pool.path + "/volume_1");
  // The conditions are built from raw record pointers, so the two records are kept in scope until
  // the loop is done.
  const PoolCondition pool(poolRecord.get());
  const CacheCondition cache(volumeRecord->uuid);
  VolumeCondition volume(volumeRecord.get());
  volume.SetData(Json::UInt64(1) << 30);  // the size its file system could still grow by

  for (const Row& row : rows) {
    SCOPED_TRACE("rule " + std::to_string(row.index));
    const Rule& rule = RuleMap::ruleMap[row.index];
    // The stored key is compared field by field because == on conditions honours wildcards: a key
    // that is too wide would still compare equal.
    EXPECT_EQ(rule.condition.GetPoolCond(), Field(row.key.pool, 17, 17));
    EXPECT_EQ(rule.condition.GetCacheCond(), Field(row.key.cache, 17, 17));
    EXPECT_EQ(rule.condition.GetVolumeCond(), Field(row.key.volume, 14, 13));
    EXPECT_EQ(rule.condition.GetBlkLunCond(), Field(row.key.blkLun, 2, 1));

    Rule found;
    // The 45 rules end at 44, so 99 cannot pass for an answer if the lookup leaves the index
    // unset.
    unsigned int index = 99;
    ASSERT_TRUE(RuleMap::GetFirstMatchingRule(row.own, found, index));
    EXPECT_EQ(index, row.index) << "its own condition reaches it first";
    EXPECT_EQ(found.getter, rule.getter);
    if (row.silenced >= 0) {
      // This proves that the query really matches the silenced rule. Without it the lookup below
      // could succeed just because the two rules never compete.
      EXPECT_TRUE(row.both == RuleMap::ruleMap[static_cast<size_t>(row.silenced)].condition);
      ASSERT_TRUE(RuleMap::GetFirstMatchingRule(row.both, found, index));
      EXPECT_EQ(index, row.index) << "silences rule " << row.silenced;
    }

    ASSERT_TRUE(rule.getter);
    // Every getter is asked about the same three spaces, not about the row's conditions, so the
    // expected answer depends only on the getter and on the NAS built above.
    const Suggestion advice = rule.getter->GetSuggestion(pool, cache, volume);
    EXPECT_EQ(advice.HasValue(), row.shown != Shown::Nothing) << advice.ToJson();
    EXPECT_EQ(advice.IsExclusive(), row.shown != Shown::Merged) << advice.ToJson();
    // Each getter is compared with those of the earlier rules, which over the whole loop covers
    // every pair once.
    for (size_t other = 0; other < row.index; ++other)
      EXPECT_NE(RuleMap::ruleMap[other].getter, rule.getter) << "each rule owns its getter";
  }
}

TEST(RuleMap, ConditionsNoRuleNames) {
  Rule found;
  unsigned int index = 7;
  // Conditions 9 and 11 of a pool are in no key. Cache condition 9 is in three, but each of them
  // also wants volume condition 9 or 8 or a block LUN, so with a normal volume it matches none. A
  // miss returns false and must leave both output arguments as they were.
  for (const Condition& query : {Query(0, 0, 0), Query(9, 0, 0), Query(11, 0, 0), Query(0, 9, 0), Query(0, 0, kLun)}) {
    EXPECT_FALSE(RuleMap::GetFirstMatchingRule(query, found, index));
    EXPECT_EQ(index, 7u);
    EXPECT_FALSE(found.getter);
  }
}

// Equality with wildcards is not transitive: the default key equals a volume query and a LUN
// query, though those differ in kind. Such conditions therefore suit a search in rank order, but
// not a sorted or hashed container that relies on ordinary equality.
TEST(RuleMap, KeysMatchSymmetricallyAndByKind) {
  struct Case {
    const char* what;
    Condition a, b;
    bool match;
  } cases[] = {
      {"the default key matches a volume query", Condition(), Query(5, 3, 7), true},
      {"the default key matches a LUN query", Condition(), Query(5, 3, kLun), true},
      {"a volume key never matches a LUN query", Condition(VOLUME_CONDITION_NORMAL), Query(0, 0, kLun), false},
      {"a LUN key never matches a volume query", Condition(BLKLUN_CONDITION_NORMAL), Query(0, 0, 0), false},
      {"a pool key matches either", Condition(POOL_CONDITION_DEGRADE), Query(5, 0, kLun), true},
      {"another pool condition", Condition(POOL_CONDITION_DEGRADE), Query(6, 0, 0), false},
      {"another cache condition", Condition(CACHE_CONDITION_RO_DEGRADE), Query(0, 4, 0), false},
      {"two queries of equal fields", Query(5, 4, 3), Query(5, 4, 3), true},
  };
  // Both orders are checked because the wildcard may stand on either side of the comparison.
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.match) << c.what;
    EXPECT_EQ(c.b == c.a, c.match) << c.what << ", the other way round";
  }
}
