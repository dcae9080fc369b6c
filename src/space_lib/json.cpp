// The JSON views of Space.
#include <cstdio>
#include <cstring>

#include "space_lib/space_lib.h"

namespace ZELO::QMX::STORAGE_MANAGER {

std::string Space::ToJsonSkipDev(const char* path) {
  if (!path) return std::string();
  constexpr const char* kDev = "/dev/";
  const char* found = std::strstr(path, kDev);
  return found ? std::string(found + std::strlen(kDev)) : std::string(path);
}

std::string Space::ToJsonPercent(unsigned long long part, unsigned long long total) {
  if (total == 0) return "-1";
  // Counts of a platform record need not keep part below total: a buffer for any double's
  // "%.2f" (up to 309 digits) keeps the text whole.
  char text[320];
  std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(part) / static_cast<double>(total) * 100);
  return text;
}

unsigned long long Space::ToJsonSpaceSizeUnalloc(const _space_info_* space, std::string& text) {
  if (!space || space->condition > 0 || !space->raid_list || space->state != SPACE_STATE_IDLE) return 0;
  _space_estimate_size_params_ params{};
  std::snprintf(params.target_path, sizeof(params.target_path), "%s", space->space_path);
  params.building_task = SPACE_TASK_EXPAND_UNALLOC;
  unsigned long long size = 0;
  int result = 0;
  if (ZELOSpaceSizeEstimate(&params, &size, &result) < 0) return 0;
  char digits[24];
  std::snprintf(digits, sizeof(digits), "%llu", size);
  text = digits;
  return size;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
