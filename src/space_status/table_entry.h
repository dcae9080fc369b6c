#pragma once
// The space table's entry of one space as the listings read it: inside a listing scope the
// table is read once for all the listing's objects, outside one once for every state of its
// run-time copy.
#include <string>

#include "missing_space/missing_space.h"

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

// The entry with this UUID; an invalid one when the table has none or cannot be read.
MissingSpace TableEntryOf(const std::string& uuid);

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus
