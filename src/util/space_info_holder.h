#pragma once
// Owns a platform space record or list and frees it with the platform's own call.
#include <memory>

#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER {

using SpaceInfoHolder = std::unique_ptr<_space_info_, decltype(&ZELOSpaceInfoFree)>;

}  // namespace ZELO::QMX::STORAGE_MANAGER
