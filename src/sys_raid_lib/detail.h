#pragma once
// What the files of the SysRaid unit share; not part of the library's interface.
#include <memory>

#include "util/space_info_holder.h"
#include "zelo/disk.h"
#include "zelo/raid.h"
#include "zelo/space.h"

namespace ZELO::QMX::STORAGE_MANAGER::sys_raid_lib_detail {

using DriveList = std::unique_ptr<_tag_disk_info_list_, decltype(&DiskInfoEnumFree)>;

// The system-array record, freed with the platform's call however the scope ends.
struct SystemRaidRecord {
  _tag_raid_for_system_ raid{};
  SystemRaidRecord() = default;
  ~SystemRaidRecord() { RAIDSystemFree(&raid); }
  SystemRaidRecord(const SystemRaidRecord&) = delete;
  SystemRaidRecord& operator=(const SystemRaidRecord&) = delete;
};

// Whether one of the SSD caches has a member on the drive.
[[nodiscard]] bool IsCacheDrive(_space_info_* caches, const char* drivePath);

}  // namespace ZELO::QMX::STORAGE_MANAGER::sys_raid_lib_detail
