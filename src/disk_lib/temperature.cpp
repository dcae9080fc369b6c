// Refreshing the drives' temperature cache files, one worker process per drive.
#include <string>
#include <vector>

#include "disk_lib/disk_lib.h"
#include "util/log.h"
#include "zelo/disk_temperature.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

constexpr size_t kMaxPath = 4095;

}  // namespace

void Disk::UpdateTemperature(_tag_disk_info_list_* drives) {
  std::vector<std::string> paths;
  for (const _tag_disk_info_list_* node = drives; node; node = node->next)
    if (node->disk) paths.emplace_back(node->disk->dev_path);
  if (QLIBCProcParallelProcess(static_cast<int>(paths.size()), &Disk::UpdateTempCallback, &paths) < 0)
    ZLOG_PERR(LOG_DEBUG, "Failed to parallel update temperature. ");
}

int Disk::UpdateTempCallback(int index, void* paths) {
  const auto* list = static_cast<const std::vector<std::string>*>(paths);
  if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) return -1;
  const std::string path = (*list)[static_cast<size_t>(index)].substr(0, kMaxPath);
  const int temperature = ZELODiskTemperatureGet(path.c_str());
  if (temperature == -1) return -1;
  // Only a device path loses its prefix: any other text would lose five characters of its name.
  const char* name = ZELODiskDevPrefixSkip(path.c_str());
  return name && ZELODiskUpdateIntValueCacheFile(name, "temperature", temperature) >= 0 ? 0 : -1;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER
