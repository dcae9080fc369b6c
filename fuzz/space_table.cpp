// The space table's reader: any bytes in the table file give an empty or partial table, never a
// crash, and every entry read answers its queries.
#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz_world.h"
#include "missing_space/missing_space.h"
#include "missing_space/exports.h"
#include "zelo/sysroot.h"

using namespace ZELO::QMX::STORAGE_MANAGER;

namespace {

void ReadEveryEntry() {
  for (const MissingSpace& entry : MissingSpace::Enum()) {
    MissingSpace(entry.ToJson());
    entry.GetDeviceTypeStr();
    entry.GetPoolAllocationStr();
    entry.GetMaxContainerId();
    std::vector<std::string> locations;
    entry.GetAbnormalDiskLocations(locations);
    std::string md;
    entry.HasDiskLocation("0-1", md);
    entry.IsDiskStatusMatched("/dev/sda", true, RaidDevStatus{1, -1, 0});
    entry.IsDiskFaulty("/dev/sda");
    for (const RaidInfoRecord& raid : entry.GetPoolRaidInfo()) raid.GetEstimatedStatus();
  }
  ZELOSpaceTableCheckDiskIdle("/dev/sda");
  ZELOSpaceTableHasMissingPool();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelo::fuzz::EnsureWorld();
  std::remove(zelo::SysPath(MissingSpace::kTableFile).c_str());
  std::ofstream(zelo::SysPath(MissingSpace::kRunTableFile), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  ReadEveryEntry();
  return 0;
}
