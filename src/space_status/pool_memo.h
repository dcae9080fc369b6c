#pragma once
// SpaceStatus::PoolMappingScope: while one is open on this thread, the status mapping of a pool
// that a volume's status fetches by its path is evaluated once and reused by every other volume
// judged in the scope. A listing opens one around its work: its objects see the pool as it was
// when the listing first asked, and nothing outlives the listing to show a stale status later.
#include <map>
#include <optional>
#include <string>

#include "space_status/status_mapping.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

class PoolMappingScope {
 public:
  // Opens a scope, or joins the one already open on this thread (a dump inside a listing).
  PoolMappingScope();
  ~PoolMappingScope();
  PoolMappingScope(const PoolMappingScope&) = delete;
  PoolMappingScope& operator=(const PoolMappingScope&) = delete;

  // The mapping remembered for the pool at this path in the open scope; none outside a scope.
  static std::optional<SpaceCondition::StatusMapping> Find(const std::string& poolPath);
  // Remembers the mapping in the open scope; does nothing outside one.
  static void Remember(const std::string& poolPath, const SpaceCondition::StatusMapping& mapping);

 private:
  bool owner_ = false;
  std::map<std::string, SpaceCondition::StatusMapping> mappings_;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus
