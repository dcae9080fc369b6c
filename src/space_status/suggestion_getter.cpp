// The suggestion getter bases and the plural forms of suggestion keys.
#include "space_status/suggestion_getter.h"

#include <utility>

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

// Chooses the advice for a pool, its cache and one child by virtual dispatch on the kind of child.
// The base returns its preset, and the derived getters narrow the call to what they need: the pool
// alone, or the child's space. Cache and volume advice is then wrapped in a suggestion that
// appends the ids and is not exclusive. PluralMap and CountsMoreThanOne help pick a key that fits
// the number of drives.
Suggestion SugGetter::GetSuggestion(const PoolCondition&, const CacheCondition&, const VolumeCondition&) const {
  return preset_;
}

Suggestion SugGetter::GetSuggestion(const PoolCondition&, const CacheCondition&, const BlkLunCondition&) const {
  return preset_;
}

Suggestion SugPoolGetter::GetSuggestion(const PoolCondition& pool, const CacheCondition&,
                                        const VolumeCondition&) const {
  return GetSuggestion(pool);
}

Suggestion SugPoolGetter::GetSuggestion(const PoolCondition& pool, const CacheCondition&,
                                        const BlkLunCondition&) const {
  return GetSuggestion(pool);
}

Suggestion SugCacheGetter::GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                                         const VolumeCondition& volume) const {
  // Both kinds of child are reduced to their space, so a derived getter can change the advice for
  // both by overriding the space overload alone.
  return GetSuggestion(pool, cache, volume.GetSpace());
}

Suggestion SugCacheGetter::GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                                         const BlkLunCondition& blkLun) const {
  return GetSuggestion(pool, cache, blkLun.GetSpace());
}

Suggestion SugCacheGetter::GetSuggestion(const PoolCondition&, const CacheCondition&,
                                         const _space_info_* child) const {
  return CacheSuggestion("volume", KeyFor(child), child);
}

const std::string& SugCacheGetter::KeyFor(const _space_info_* child) const {
  // A null child falls to the LUN key.
  return child && child->ref_type == SPACE_REF_VOLUME ? volume_key_ : lun_key_;
}

Suggestion SugVolumeGetter::GetSuggestion(const PoolCondition&, const CacheCondition&,
                                          const VolumeCondition& volume) const {
  if (!Preset().HasValue()) return Preset();  // only valued advice is wrapped, so it stays exclusive
  return VolumeSuggestion(Preset(), volume.GetSpace());
}

std::string PluralMap::Get(const std::string& key, bool plural) const {
  if (!plural) return key;
  const auto found = plurals_.find(key);
  // A key without a plural form is returned unchanged, so callers may ask for any key.
  return found == plurals_.end() ? key : found->second;
}

PluralMap PluralMap::WithMultipleForms(std::initializer_list<std::string> keys) {
  std::map<std::string, std::string> plurals;
  // A key "x" maps to "x_multiple"; emplace ignores a key listed twice.
  for (const std::string& key : keys) plurals.emplace(key, key + "_multiple");
  return PluralMap(std::move(plurals));
}

bool CountsMoreThanOne(const Json::Value& count) {
  // JsonCpp stores signed and unsigned integers as separate types, so both are tested. A negative
  // count must be read as signed, since converting it to unsigned throws. A real number such as
  // 2.0 gives false.
  if (count.type() == Json::uintValue) return count.asLargestUInt() > 1;
  if (count.type() == Json::intValue) return count.asLargestInt() > 1;
  return false;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
