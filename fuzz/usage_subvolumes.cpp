// The classification of a new subvolume from the path its creator hands over: any bytes, as
// a whole path and below a volume's mount path.
#include <set>
#include <string>

#include "fuzz_world.h"
#include "volume_space_usage/volume_space_usage.h"

using ZELO::QMX::STORAGE_MANAGER::VolumeSpaceUsage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelo::fuzz::EnsureWorld();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& path : {bytes, "/volume1/" + bytes}) {
    std::string volume, name, category;
    int version = 0, type = 0;
    (void)VolumeSpaceUsage::classifyNewSubvol(path, volume, name, version, type, category);
  }
  VsuCategory category = VSU_CATEGORY_OTHERS;
  (void)VolumeSpaceUsage::getTypeNum(1, bytes, {bytes}, category);
  return 0;
}
