#pragma once
// The suggestion getters: one per rule of the suggestion rules, each asked for its advice with
// the pool condition of the top-level space, the cache condition of a child and the child's own
// condition. SugGetter gives a fixed advice; the bases below give the advice of a pool, of the
// SSD cache of a child and of a child volume. Every key and plural map a getter needs is given
// to it when it is built: a getter holds no state that a call changes, so two listings may ask
// the same getter at once.
#include <initializer_list>
#include <map>
#include <utility>
#include <string>

#include "space_status/cache_condition.h"
#include "space_status/pool_condition.h"
#include "space_status/suggestion.h"
#include "space_status/volume_condition.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

class SugGetter {
 public:
  SugGetter() = default;
  explicit SugGetter(Suggestion preset) : preset_(std::move(preset)) {}
  virtual ~SugGetter() = default;

  // Both give the preset.
  virtual Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                                   const VolumeCondition& volume) const;
  virtual Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                                   const BlkLunCondition& blkLun) const;

 protected:
  const Suggestion& Preset() const { return preset_; }

 private:
  Suggestion preset_;
};

// Advice about the pool itself, whatever the child: exclusive whenever it has a value.
class SugPoolGetter : public SugGetter {
 public:
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const VolumeCondition& volume) const override;
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const BlkLunCondition& blkLun) const override;
  virtual Suggestion GetSuggestion(const PoolCondition& pool) const = 0;
};

// Advice about the SSD cache of a child, in the "volume" section under the volume key for a
// volume and the LUN key for anything else, with the cache id and the child's UI id.
class SugCacheGetter : public SugGetter {
 public:
  SugCacheGetter() = default;
  SugCacheGetter(std::string volumeKey, std::string lunKey)
      : volume_key_(std::move(volumeKey)), lun_key_(std::move(lunKey)) {}

  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const VolumeCondition& volume) const override;
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const BlkLunCondition& blkLun) const override;
  virtual Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                                   const _space_info_* child) const;

 protected:
  const std::string& KeyFor(const _space_info_* child) const;

 private:
  std::string volume_key_;
  std::string lun_key_;
};

// The preset about a child volume, with the volume's UI id; a LUN gets the preset itself.
class SugVolumeGetter : public SugGetter {
 public:
  explicit SugVolumeGetter(Suggestion preset) : SugGetter(std::move(preset)) {}
  using SugGetter::GetSuggestion;
  Suggestion GetSuggestion(const PoolCondition& pool, const CacheCondition& cache,
                           const VolumeCondition& volume) const override;
};

// The plural form of a suggestion key (for more than one drive), where the key has one.
class PluralMap {
 public:
  PluralMap() = default;
  explicit PluralMap(std::map<std::string, std::string> plurals) : plurals_(std::move(plurals)) {}
  // Each key with its plural form, the key followed by "_multiple".
  static PluralMap WithMultipleForms(std::initializer_list<std::string> keys);

  std::string Get(const std::string& key, bool plural) const;

 private:
  std::map<std::string, std::string> plurals_;
};

// A condition's count of drives (its data) asks for the plural form: an integer above 1. Data
// that is missing or of another type counts as one drive.
bool CountsMoreThanOne(const Json::Value& count);

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
