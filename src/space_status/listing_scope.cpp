// The per-listing scope of what the listing learned about the unit.
#include "space_status/listing_scope.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

namespace {
thread_local ListingScope* gOpenScope = nullptr;
}  // namespace

ListingScope::ListingScope() {
  if (gOpenScope) return;
  gOpenScope = this;
  owner_ = true;
}

ListingScope::~ListingScope() {
  if (owner_) gOpenScope = nullptr;
}

ListingScope* ListingScope::Open() { return gOpenScope; }

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus
