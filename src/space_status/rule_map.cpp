// The suggestion rules and the choice of what a top-level space shows.
#include "space_status/rule_map.h"

#include <syslog.h>

#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "space_status/cache_getters.h"
#include "space_status/pool_children.h"
#include "space_status/pool_getters.h"
#include "space_status/volume_getters.h"
#include "util/log.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

namespace {

// The NONE values serve as wildcards in a key. They are spelled out only in rules 8 and 12 to 14,
// whose three-field constructors cannot leave a pool or cache field at its default.
constexpr auto kAnyPool = POOL_CONDITION_NONE;
constexpr auto kAnyCache = CACHE_CONDITION_NONE;
constexpr auto kCrashedRo = CACHE_CONDITION_RW_UNSAFE_CRASHED_RO;  // crashed, its volume read-only

// Builds the getter with make_shared and stores it as a shared_ptr to SugGetter, so Getter has to
// derive from SugGetter. The extra arguments go to the getter's constructor, while the key always
// comes first.
template <class Getter, class... Args>
Rule RuleOf(const Condition& condition, Args&&... args) {
  return {condition, std::make_shared<Getter>(std::forward<Args>(args)...)};
}

// A fixed advice about the pool, shown alone.
Rule PoolPreset(_tag_POOL_CONDITION_TYPE_ pool, const char* key, const char* note = "") {
  // The one-argument key leaves cache, volume and LUN at any, so a pool in this condition matches
  // whatever its children are like. The last argument, true, makes the advice exclusive.
  return RuleOf<SugGetter>(Condition(pool), Suggestion("storage_pool", key, note, true));
}

// A fixed advice about one volume, with its UI id.
Rule VolumePreset(_tag_VOLUME_CONDITION_TYPE_ volume, const char* key) {
  // Keyed by volume alone, this leaves pool and cache at any and marks the key as not about a
  // block LUN. Being non-exclusive, the advice can stand beside that of sibling volumes.
  return RuleOf<SugVolumeGetter>(Condition(volume), Suggestion("volume", key, "", false));
}

std::vector<Rule> BuildRules() {
  // Position is rank, used both to pick a child's first match and to compare children. With a
  // normal cache, a degraded pool holding an almost full volume gets rule 19, and 34 is not
  // reached. A new rule shifts the rank of all below it, so the trailing numbers must be adjusted
  // too. A narrow key has to precede a wider one that covers it, as 8 does 9.
  return {
      RuleOf<SugPoolIncompatible>(Condition(POOL_CONDITION_INCOMPATIBLE)),                          // 0
      RuleOf<SugPoolUnverified>(Condition(POOL_CONDITION_UNVERIFIED)),                              // 1
      RuleOf<SugPoolMissing>(Condition(POOL_CONDITION_MISSING)),                                    // 2
      PoolPreset(POOL_CONDITION_CRASHED, "pool_crashed_call_support"),                              // 3
      RuleOf<SugPoolMissing>(Condition(POOL_CONDITION_ASSEMBLE_FAIL)),                              // 4
      RuleOf<SugPoolMissing>(Condition(POOL_CONDITION_CRASHED_DISK_LOST)),                          // 5
      RuleOf<SugCacheIncompatible>(Condition(CACHE_CONDITION_INCOMPATIBLE)),                        // 6
      RuleOf<SugCacheUnverified>(Condition(CACHE_CONDITION_UNVERIFIED)),                            // 7
      RuleOf<SugPoolError>(Condition(POOL_CONDITION_ERROR, kAnyCache, VOLUME_CONDITION_NO_MOUNT)),  // 8
      RuleOf<SugPoolError>(Condition(POOL_CONDITION_ERROR)),                                        // 9
      RuleOf<SugCacheCrashedOrMissing>(Condition(CACHE_CONDITION_RW_UNSAFE_MISSING)),               // 10
      RuleOf<SugCacheCrashedOrMissing>(Condition(CACHE_CONDITION_RW_UNSAFE_CRASHED)),               // 11
      RuleOf<SugCacheGetter>(Condition(kAnyPool, kCrashedRo, VOLUME_CONDITION_NO_MOUNT),
                             "volume_cache_unsafe_crash_desc", "lun_cache_unsafe_crash_desc"),  // 12
      RuleOf<SugCacheError>(Condition(kAnyPool, kCrashedRo, VOLUME_CONDITION_READ_ONLY)),       // 13
      RuleOf<SugCacheError>(Condition(kAnyPool, kCrashedRo, BLKLUN_CONDITION_NORMAL)),          // 14
      RuleOf<SugVolumeFsNotSupport>(Condition(VOLUME_CONDITION_NOT_SUPPORT)),                   // 15
      VolumePreset(VOLUME_CONDITION_ORLA_NOT_SUPPORT, "volume_orla_not_support"),               // 16
      VolumePreset(VOLUME_CONDITION_NO_MOUNT, "volume_suggestion_crashed_no_mount"),            // 17
      VolumePreset(VOLUME_CONDITION_READ_ONLY, "volume_status_crashed_bkp"),                    // 18
      RuleOf<SugPoolDegraded>(Condition(POOL_CONDITION_DEGRADE)),                               // 19
      RuleOf<SugCacheDegraded>(Condition(CACHE_CONDITION_RW_DEGRADE_WITH_APM)),                 // 20
      RuleOf<SugCacheDegraded>(Condition(CACHE_CONDITION_RW_DEGRADE)),                          // 21
      RuleOf<SugCacheSafeCrashed>(Condition(CACHE_CONDITION_RW_SAFE_MISSING)),                  // 22
      RuleOf<SugCacheSafeCrashed>(Condition(CACHE_CONDITION_RW_SAFE_CRASHED)),                  // 23
      RuleOf<SugCacheGetter>(Condition(CACHE_CONDITION_RO_MISSING), "cache_ro_safe_missing",
                             "lun_cache_ro_safe_missing"),  // 24
      RuleOf<SugCacheGetter>(Condition(CACHE_CONDITION_RO_CRASHED), "cache_cached_read_only_desc",
                             "lun_cache_cached_read_only_desc"),                            // 25
      RuleOf<SugCacheDegraded>(Condition(CACHE_CONDITION_RW_DEGRADE_WITH_APM_DONE)),        // 26
      RuleOf<SugCacheDegraded>(Condition(CACHE_CONDITION_RO_DEGRADE)),                      // 27
      VolumePreset(VOLUME_CONDITION_FS_ERROR, "volume_fs_error_fsck"),                      // 28
      RuleOf<SugVolumeDiskPowerAbnormal>(Condition(VOLUME_CONDITION_DISK_POWER_ABNORMAL)),  // 29
      RuleOf<SugVolumeBadSector>(Condition(VOLUME_CONDITION_BAD_SECTOR)),                   // 30
      RuleOf<SugPoolUnhealthy>(Condition(POOL_CONDITION_DRIVE_UNHEALTHY)),                  // 31
      RuleOf<SugCacheUnhealthy>(Condition(CACHE_CONDITION_DRIVE_UNHEALTHY)),                // 32
      RuleOf<SugGetter>(Condition(POOL_CONDITION_NOT_OPTIMIZED),
                        Suggestion("volume", "not_optimized_suggestion", "space is not optimized", true)),  // 33
      RuleOf<SugVolumeFull>(Condition(VOLUME_CONDITION_ALMOST_FULL)),                                       // 34
      // 35 to 37: nothing to say while the pool, the cache or the volume acts.
      RuleOf<SugGetter>(Condition(POOL_CONDITION_ACTING, CACHE_CONDITION_NORMAL, VOLUME_CONDITION_NORMAL)),  // 35
      RuleOf<SugGetter>(Condition(CACHE_CONDITION_ACTING)),                                                  // 36
      RuleOf<SugGetter>(Condition(VOLUME_CONDITION_ACTING)),                                                 // 37
      RuleOf<SugPoolRemoveUnusedDisk>(Condition(POOL_CONDITION_REMOVE_UNUSED)),                              // 38
      RuleOf<SugCacheRemoveUnusedDisk>(Condition(CACHE_CONDITION_REMOVE_UNUSED)),                            // 39
      PoolPreset(POOL_CONDITION_UNFINISHED_ZQV, "pool_suggestion_unfinished_action_link"),                   // 40
      RuleOf<SugPoolExpand>(Condition(POOL_CONDITION_EXPANSIBLE)),                                           // 41
      RuleOf<SugVolumeExpand>(Condition(VOLUME_CONDITION_CAN_EXPAND)),                                       // 42
      RuleOf<SugInodeFull>(Condition(VOLUME_CONDITION_INODE_RUN_OUT)),                                       // 43
      RuleOf<SugVolumeFrag>(Condition(VOLUME_CONDITION_FREE_SPACE_FRAG)),                                    // 44
  };
}

bool IsTopLevel(const _space_info_& space) {
  // The kinds are tested as bits of one mask. A volume or LUN passes only when it is its own pool;
  // one carved from a storage pool has a path different from pool_path and gets no suggestions
  // itself, since its pool's call covers it.
  constexpr unsigned int kTopLevelKinds =
      SPACE_REF_VOLUME | SPACE_REF_ISCSI | SPACE_REF_STORAGE_POOL | SPACE_REF_UNUSED;
  return (space.ref_type & kTopLevelKinds) != 0 && std::strcmp(space.space_path, space.pool_path) == 0;
}

// An unused RAID array, or a storage pool without volumes or LUNs, is judged by its own condition.
bool IsPoolOnly(const _space_info_& space) {
  if (space.ref_type == SPACE_REF_UNUSED) return true;
  // vg is tested before lv_list is read, so a storage pool without a vg counts as empty. A volume
  // or LUN that is its own pool yields false here and is judged through its children.
  return space.ref_type == SPACE_REF_STORAGE_POOL && (!space.vg || !space.vg->lv_list);
}

// The advice of the first rule the query matches, through the getter's overload for the child's
// condition; false when no rule matches.
template <class ChildCondition>
bool AdviceOf(const Condition& query, const PoolCondition& pool, const CacheCondition& cache,
              const ChildCondition& child, Suggestion& advice, unsigned int& index) {
  Rule rule;
  if (!RuleMap::GetFirstMatchingRule(query, rule, index)) return false;
  // RuleOf gives each table entry a getter, so this guards against a Rule filled in by other
  // means. It still answers true with index set, so such a rule keeps its rank among the children.
  if (!rule.getter) {
    ZLOG(LOG_ERR, "Bug: uninitialized rule");
    advice = Suggestion();
    return true;
  }
  advice = rule.getter->GetSuggestion(pool, cache, child);
  return true;
}

void PoolOnlySuggestions(const PoolCondition& pool, std::vector<Suggestion>& out) {
  const CacheCondition cache(nullptr);
  const VolumeCondition volume;
  Suggestion advice;
  unsigned int index = 0;
  // Normal, rather than any, keeps wildcards out of the query: an any field would match cache and
  // volume rules as well. An acting pool thus reaches rule 35, whose key asks for exactly these
  // two normals, and says nothing.
  if (!AdviceOf(Condition(pool.GetCondition(), CACHE_CONDITION_NORMAL, VOLUME_CONDITION_NORMAL), pool, cache, volume,
                advice, index))
    return;
  if (advice.HasValue()) out.push_back(advice);
}

// index and advice have meaning only when matched is true; the default index 0 would otherwise
// read as the top rank.
struct ChildAdvice {
  bool matched = false;
  unsigned int index = 0;
  Suggestion advice;
};

ChildAdvice AdviceForChild(const PoolCondition& pool, const _space_info_* child) {
  // Held until the function returns, because cache, volume and lun below are references obtained
  // from it. The child pointer must not be null.
  const std::shared_ptr<const SpaceStatus::ChildJudgement> judged = SpaceStatus::JudgeChild(*child);
  const CacheCondition& cache = judged->Cache();
  ChildAdvice result;
  // The branches look alike, but the type of the child's condition selects both the Condition
  // constructor, which marks the other kind as not applicable, and the GetSuggestion overload.
  if (judged->IsVolume()) {
    const VolumeCondition& volume = judged->Volume();
    result.matched = AdviceOf(Condition(pool.GetCondition(), cache.GetCondition(), volume.GetCondition()), pool, cache,
                              volume, result.advice, result.index);
  } else {
    const BlkLunCondition& lun = judged->Lun();
    result.matched = AdviceOf(Condition(pool.GetCondition(), cache.GetCondition(), lun.GetCondition()), pool, cache,
                              lun, result.advice, result.index);
  }
  return result;
}

void ChildrenSuggestions(const _space_info_& space, const PoolCondition& pool, std::vector<Suggestion>& out) {
  const SpaceStatus::PoolChildren children(space.pool_path);
  // A failed enumeration ends with a log entry and no advice, not even the pool's own.
  if (!children.Enumerated()) {
    ZLOG(LOG_ERR, "Failed to enum all volumes");
    return;
  }
  Suggestion best;
  // Starts above every real index, so the first matched child always becomes best. The strict
  // comparison below keeps the earlier child on a tie.
  unsigned int bestIndex = std::numeric_limits<unsigned int>::max();
  std::vector<Suggestion> results;
  for (const _space_info_* child : children.Records()) {
    ChildAdvice advice = AdviceForChild(pool, child);
    if (!advice.matched) continue;
    if (advice.index < bestIndex) {
      best = advice.advice;
      bestIndex = advice.index;
    }
    // The move must stay after the copy into best, since it may leave advice.advice emptied.
    results.push_back(std::move(advice.advice));
  }
  // An acting child ranked above every advice silences the space: its advice has no value.
  if (!best.HasValue()) return;
  // In a pool that is not optimized, if the best child matches rule 33, that advice is shown once,
  // however many children repeat it.
  if (best.IsExclusive()) {
    out.push_back(best);
    return;
  }
  for (const Suggestion& result : results) {
    // An exclusive result that lost on rank is dropped. If one volume has a file system error
    // (rule 28) and its sibling matches the exclusive rule 33, only the first is shown.
    if (!result.IsExclusive()) out.push_back(result);
  }
}

}  // namespace

// This is a wildcard match, not equality: two different keys can both equal one query. The final
// "or" depends on how Match treats the not-applicable markers: if two NOT_BLKLUN values matched,
// every volume key would accept every volume query whose pool and cache fit.
bool Condition::operator==(const Condition& other) const {
  if (!PoolCondition::Match(pool_, other.pool_)) return false;
  if (!CacheCondition::Match(cache_, other.cache_)) return false;
  return VolumeCondition::Match(volume_, other.volume_) || BlkLunCondition::Match(blk_lun_, other.blk_lun_);
}

// Initialised dynamically, so code run by static initialisers of other source files may find it
// not yet built.
const std::vector<Rule> RuleMap::ruleMap = BuildRules();

bool RuleMap::GetFirstMatchingRule(const Condition& condition, Rule& rule, unsigned int& index) {
  for (unsigned int i = 0; i < ruleMap.size(); ++i) {
    if (condition == ruleMap[i].condition) {
      // The copy shares the getter with the table, so the caller's rule and the table's use one
      // getter object.
      rule = ruleMap[i];
      index = i;
      return true;
    }
  }
  return false;
}

void RuleMap::GetSuggestions(const _space_info_* space, std::vector<Suggestion>& suggestions) {
  if (!space) {
    ZLOG(LOG_ERR, "Bad parameter");
    return;
  }
  // Not an error, hence no log: callers may pass any space, and suggestions stays as it was.
  if (!IsTopLevel(*space)) return;
  // Judged once here and passed down, so all children are matched against the same pool condition.
  const PoolCondition pool(space);
  if (IsPoolOnly(*space)) {
    PoolOnlySuggestions(pool, suggestions);
    return;
  }
  ChildrenSuggestions(*space, pool, suggestions);
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
