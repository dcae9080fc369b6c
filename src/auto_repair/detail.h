#pragma once
// What the files of the auto_repair unit share; nothing outside the unit uses it.
#include <string>

#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER::auto_repair_detail {

// Finds the space to repair and checks the drive; on true, *space receives that space's
// record (the caller frees it with ZELOSpaceInfoFree) and raidPath the md device path of the
// array to repair.
[[nodiscard]] bool FindRepairableMissingSpace(const char* drivePath, _space_info_** space, std::string& raidPath);
// Run the repair requests; started receives what ZELOStgCoreSpaceExecl returned (the program's
// process id).
[[nodiscard]] bool RunPoolRepair(const _space_info_* space, const char* drivePath, const std::string& raidPath,
                                 int& started);
[[nodiscard]] bool RunCacheRepair(const _space_info_* space, const char* drivePath, int& started);

}  // namespace ZELO::QMX::STORAGE_MANAGER::auto_repair_detail
