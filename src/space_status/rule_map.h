#pragma once
// The suggestion rules: a fixed, ordered table from a key of four conditions (pool, SSD cache,
// volume, block LUN) to the getter that words the advice. A listing asks the table once per
// volume or LUN of a top-level space, with the pool's condition, the child's cache condition and
// the child's own; the first matching rule wins, and the best-ranked (lowest) match over the
// children decides what the space shows.
#include <memory>
#include <vector>

#include "space_status/suggestion.h"
#include "space_status/suggestion_getter.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

// A rule key or a query: pool and cache conditions take 17 for any; the volume field takes 14
// for any and 13 for a key that is not about a volume, the block-LUN field 2 for any and 1 for
// a key that is not about a block LUN.
class Condition {
 public:
  // Matches every query.
  Condition() = default;
  explicit Condition(_tag_POOL_CONDITION_TYPE_ pool) : pool_(pool) {}
  explicit Condition(_tag_CACHE_CONDITION_TYPE_ cache) : cache_(cache) {}
  explicit Condition(_tag_VOLUME_CONDITION_TYPE_ volume) : volume_(volume), blk_lun_(BLKLUN_CONDITION_NOT_BLKLUN) {}
  explicit Condition(_tag_BLKLUN_CONDITION_TYPE_ blkLun) : volume_(VOLUME_CONDITION_NOT_VOLUME), blk_lun_(blkLun) {}
  Condition(_tag_POOL_CONDITION_TYPE_ pool, _tag_CACHE_CONDITION_TYPE_ cache, _tag_VOLUME_CONDITION_TYPE_ volume)
      : pool_(pool), cache_(cache), volume_(volume), blk_lun_(BLKLUN_CONDITION_NOT_BLKLUN) {}
  Condition(_tag_POOL_CONDITION_TYPE_ pool, _tag_CACHE_CONDITION_TYPE_ cache, _tag_BLKLUN_CONDITION_TYPE_ blkLun)
      : pool_(pool), cache_(cache), volume_(VOLUME_CONDITION_NOT_VOLUME), blk_lun_(blkLun) {}

  _tag_POOL_CONDITION_TYPE_ GetPoolCond() const { return pool_; }
  _tag_CACHE_CONDITION_TYPE_ GetCacheCond() const { return cache_; }
  _tag_VOLUME_CONDITION_TYPE_ GetVolumeCond() const { return volume_; }
  _tag_BLKLUN_CONDITION_TYPE_ GetBlkLunCond() const { return blk_lun_; }

  // The rule match, symmetric: pool and cache fields match, and the volume fields or else the
  // block-LUN fields match.
  bool operator==(const Condition& other) const;

 private:
  _tag_POOL_CONDITION_TYPE_ pool_ = POOL_CONDITION_NONE;
  _tag_CACHE_CONDITION_TYPE_ cache_ = CACHE_CONDITION_NONE;
  _tag_VOLUME_CONDITION_TYPE_ volume_ = VOLUME_CONDITION_NONE;
  _tag_BLKLUN_CONDITION_TYPE_ blk_lun_ = BLKLUN_CONDITION_NONE;
};

struct Rule {
  Condition condition;
  std::shared_ptr<SugGetter> getter;  // shared between copies of the rule
};

class RuleMap {
 public:
  // The 45 rules in rank order, built when the library is loaded; each owns its getter.
  static const std::vector<Rule> ruleMap;

  // The first rule the condition matches: copies it and its index out and answers true; false
  // with rule and index untouched when none matches.
  static bool GetFirstMatchingRule(const Condition& condition, Rule& rule, unsigned int& index);
  // Appends the chosen suggestions of a top-level space; any other space gets none. The best
  // result over the children decides: when it is exclusive it is shown alone, when it has no
  // value nothing is shown, otherwise every non-exclusive result is shown in child order.
  static void GetSuggestions(const _space_info_* space, std::vector<Suggestion>& suggestions);
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
