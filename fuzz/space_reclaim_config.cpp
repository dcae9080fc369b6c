// The reclamation settings' readers: any bytes in the run-time copy or the persistent file give
// either a well-formed document or a refusal, never a crash, and a correction always leaves a
// well-formed persistent file.
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz_world.h"
#include "space_reclaim_lib/space_reclaim_lib.h"
#include "zelo/sysroot.h"

using namespace ZELO::QMX::STORAGE_MANAGER;

namespace {

void Place(const char* path, const uint8_t* data, size_t size) {
  std::ofstream(zelo::SysPath(path), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void ReadAndEvaluate() {
  Json::Value document;
  if (!SpaceReclaimConfig().GetConfig(document)) return;
  if (!SpaceReclaimConfig::CheckConfigFormat(document)) std::abort();  // a read gives only well-formed settings
  bool runnable = false;
  int reason = 0;
  (void)ReclaimSchedule(document, 1704585600).GetCurrentRunnable(runnable, reason);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelo::fuzz::EnsureWorld();
  static const bool defaults = SpaceReclaimConfig::InitConfigFile();  // a good persistent file to fall back on
  (void)defaults;
  Place(SpaceReclaimConfig::kConfCacheFile, data, size);
  ReadAndEvaluate();
  Place(SpaceReclaimConfig::kConfigFile, data, size);
  if (SpaceReclaimConfig::InitConfigFile()) {
    Json::Value corrected;
    if (!SpaceReclaimConfig().GetConfig(corrected) || corrected["delay_end_time"].asInt64() != 0) std::abort();
  }
  return 0;
}
