// The per-listing memo of pool status mappings.
#include "space_status/pool_memo.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

namespace {
// One pointer per thread, so listings on different threads do not see each other's mappings.
thread_local PoolMappingScope* gOpenScope = nullptr;
}  // namespace

// A joining scope leaves its own mappings_ empty: Find and Remember go through gOpenScope to the
// outer one.
PoolMappingScope::PoolMappingScope() {
  if (gOpenScope) return;
  gOpenScope = this;
  owner_ = true;
}

PoolMappingScope::~PoolMappingScope() {
  // A nested scope that ends must not close the outer one.
  if (owner_) gOpenScope = nullptr;
}

std::optional<SpaceCondition::StatusMapping> PoolMappingScope::Find(const std::string& poolPath) {
  if (!gOpenScope) return std::nullopt;
  const auto found = gOpenScope->mappings_.find(poolPath);
  if (found == gOpenScope->mappings_.end()) return std::nullopt;
  // Returns a copy, which stays valid after the scope closes.
  return found->second;
}

void PoolMappingScope::Remember(const std::string& poolPath, const SpaceCondition::StatusMapping& mapping) {
  if (gOpenScope) gOpenScope->mappings_[poolPath] = mapping;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus
