// The condition base and its process-wide cache of status mappings.
#include "space_status/condition_util.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "zelo/clock.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition {

namespace {

// An entry is reused while the clock stands at most this many seconds past its stamp.
constexpr long long kWindowSeconds = 5;

// The space path, the kind of space (4 for a pool condition, else the record's reference
// type) and the condition's own kind: a volume and a block-LUN condition built over one record
// must not share an entry, or the second would read the first's mapping, of the wrong kind.
struct MappingKey {
  std::string path;
  int spaceKind;
  int conditionKind;
  bool operator==(const MappingKey&) const = default;
};

struct hash_pair {
  std::size_t operator()(const MappingKey& key) const {
    return std::hash<std::string>{}(key.path) ^ static_cast<std::size_t>(key.spaceKind) ^
           (static_cast<std::size_t>(key.conditionKind) << 8);
  }
};

struct StampedMapping {
  StatusMapping mapping;
  long long stamp;  // seconds of the monotonic clock just after the evaluation
};

using MappingCache = std::unordered_map<MappingKey, StampedMapping, hash_pair>;

MappingCache& Cache() {
  static MappingCache cache;
  return cache;
}

// The window is measured on the monotonic clock: measured on the wall clock, a clock set back
// by an hour would hand out every stamped mapping for that hour, a pool that fails meanwhile
// reading as it was.
long long Seconds() { return static_cast<long long>(zelo::MonotonicNow()); }

}  // namespace

StatusMapping ConditionUtil::GetStatusMapping() const {
  if (!space_) return GetStatusMappingPrivate();
  const int conditionKind = GetCondtitionType();
  const int spaceKind = conditionKind == CONDITION_KIND_POOL ? static_cast<int>(SPACE_REF_STORAGE_POOL)
                                                             : static_cast<int>(space_->ref_type);
  const MappingKey key{space_->space_path, spaceKind, conditionKind};
  MappingCache& cache = Cache();
  if (auto entry = cache.find(key); entry != cache.end() && Seconds() - entry->second.stamp <= kWindowSeconds)
    return entry->second.mapping;
  StatusMapping mapping = GetStatusMappingPrivate();
  StampedMapping& entry = cache.insert_or_assign(key, StampedMapping{std::move(mapping), Seconds()}).first->second;
  return entry.mapping;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceCondition
