#pragma once
// Helpers that the files of the Space unit share; not part of the library's interface.
#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER::space_lib_detail {

// The conversion into a pool takes a hybrid-RAID volume; anything else is refused with its log line.
[[nodiscard]] bool IsConvertibleToPool(const _space_info_* space);

}  // namespace ZELO::QMX::STORAGE_MANAGER::space_lib_detail
